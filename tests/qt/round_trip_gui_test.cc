// Everything a Qt window remembers through keepwise::qt::Keepwise, as its
// user lives with it under a private X server with openbox: values of every
// type, the widgets' states and the window's place set in one run, the
// window closed through the window manager, and the program started again
// and again: everything comes back equal, the window to the pixel, and the
// file stays text a person can read. The window is
// tests/qt/round_trip_window.cc.
#include <gtest/gtest.h>

#include <string>

#include "tests/qt/qt_window_session.h"

namespace gui_testing {
namespace {

using testing_support::ReadWholeFile;

// The program started with `mode`; its window once it shows, framed.
unsigned long Start(QtWindowSession& session, const std::string& mode) {
  const size_t before = testing_support::FileExists(session.File("program.log")) ? session.Log().size() : 0;
  return session.Start({session.File("Settings.ini"), mode}, "Round trip window", [&](unsigned long window) {
    return session.Log().find("shown\n", before) != std::string::npos && session.x->FrameExtents(window).top > 0;
  });
}

// Closes the window through the window manager; the values the program
// saved as it closed, which it printed after it showed.
std::string CloseAndReport(QtWindowSession& session) {
  EXPECT_EQ(session.CloseAndWait(), 0) << session.Log();
  const std::string log = session.Log();
  const size_t shown = log.rfind("shown\n");
  return shown == std::string::npos ? log : log.substr(shown + 6);
}

// Printable text, valid UTF-8, with no control character but the line ends.
bool IsReadableText(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\r' && c != '\n') return false;
      if (c == 0x7f) return false;
      ++i;
      continue;
    }
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(RoundTripTest, EveryValueAndTheWindowComeBackRunAfterRun) {
  QtWindowSession session(ROUND_TRIP_WINDOW_PROGRAM);
  const TRect placed{140, 90, 820, 560};
  unsigned long window = Start(session, "set");
  ASSERT_NE(window, 0u) << session.Log();
  EXPECT_EQ(session.Log().find("problem"), std::string::npos) << session.Log();
  session.x->MoveResize(window, placed);
  ASSERT_TRUE(WaitFor([&] { return session.x->OuterRect(window) == placed; })) << session.x->OuterRect(window);
  const std::string saved = CloseAndReport(session);
  ASSERT_NE(saved.find("values.text="), std::string::npos) << saved;
  ASSERT_NE(saved.find("\nsaved\n"), std::string::npos) << saved;

  const std::string file = ReadWholeFile(session.File("Settings.ini"));
  EXPECT_EQ(file.find("@Variant("), std::string::npos) << file;
  EXPECT_TRUE(IsReadableText(file)) << file;
  EXPECT_NE(file.find("values.mood=grumpy"), std::string::npos) << file;

  for (int run = 2; run <= 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    window = Start(session, "check");
    ASSERT_NE(window, 0u) << session.Log();
    EXPECT_TRUE(WaitFor([&] { return session.x->OuterRect(window) == placed; }, 5s)) << session.x->OuterRect(window);
    EXPECT_EQ(CloseAndReport(session), saved);
  }
}

}  // namespace
}  // namespace gui_testing
