// A Qt window's state as the window geometry reads it, on a private X server
// with openbox, with the window's own event loop held still while the window
// manager acts: Qt learns of a state change only when it reads the server's
// events, and reads the state then, so two changes it reads late look to it
// like none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <keepwise/qt/window_geometry.h>

#include "tests/support/test_folder.h"
#include "tests/support/x_session.h"

namespace gui_testing {
namespace {

using keepwise::qt::detail::WindowGeometry;

// Qt's own events, handled until `condition` holds or 10 s have passed.
bool ProcessEventsUntil(const std::function<bool()>& condition) {
  return WaitFor([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

TEST(X11WindowStateTest, ARestoreRightAfterTheMaximizeTheWindowAskedForReadsAsNormal) {
  testing_support::TTestFolder folder;
  TXServer server(folder.Path(), "1280x1024");
  TWindowManager windowManager(server.Display(), folder.Path());
  TDisplay x(server.Display());
  const std::string runtime = folder.File("runtime");
  ASSERT_TRUE(std::filesystem::create_directory(runtime));
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "window_state_x11_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  QWidget window;
  window.setWindowTitle("State window");
  window.resize(400, 300);
  std::unique_ptr<WindowGeometry> geometry = WindowGeometry::forOwner(&window);
  ASSERT_TRUE(geometry->find(u"WindowState")->write(window, "wsMaximized"));
  geometry->loadFinished();
  window.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window.isVisible() && !geometry->placing(); }));
  const unsigned long id = window.windowHandle()->winId();
  // The maximize the window asked for goes out; from here on the program
  // reads nothing until the window manager has maximized the window and the
  // user has restored it.
  xcb_flush(application.nativeInterface<QNativeInterface::QX11Application>()->connection());
  // The window manager sets the state and the rectangle in two steps.
  constexpr int kScreenWidth = 1280;
  ASSERT_TRUE(WaitFor([&] { return x.IsMaximized(id) && x.OuterRect(id).width >= kScreenWidth; }))
      << "the window manager maximized the window";
  x.Unmaximize(id);
  ASSERT_TRUE(WaitFor([&] { return !x.IsMaximized(id) && x.OuterRect(id).width < kScreenWidth; }));
  const TRect normal = x.OuterRect(id);

  EXPECT_TRUE(ProcessEventsUntil([&] { return geometry->find(u"WindowState")->read(window) == "wsNormal"; }))
      << "the window still reads as " << geometry->find(u"WindowState")->read(window).toStdString();
  geometry->saveStarting();
  EXPECT_EQ(geometry->find(u"WindowState")->read(window), "wsNormal");
  EXPECT_EQ(geometry->find(u"RestoredWidth")->read(window).toInt(), normal.width);
  EXPECT_EQ(geometry->find(u"RestoredHeight")->read(window).toInt(), normal.height);
}

}  // namespace
}  // namespace gui_testing
