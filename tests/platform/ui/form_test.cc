// Forms on a real X server: the outer rectangle under a window manager, the
// states it reports, the close request and the end of a design.
#include <keepwise/platform/ui/form.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include <keepwise/platform/ui/edit.h>
#include "tests/support/x_session.h"
#include "tests/support/test_folder.h"

// Last: X11's macros (None, Bool, ...) would break the headers above.
#include <FL/x.H>

namespace {

using namespace keepwise::platform;
using gui_testing::TRect;
using gui_testing::WaitFor;

class FormTest : public ::testing::Test {
 protected:
  explicit FormTest(bool withWindowManager = true) {
    setenv("DISPLAY", server.Display().c_str(), 1);
    if (withWindowManager) windowManager.emplace(server.Display(), folder.Path());
    x.emplace(server.Display());
  }

  unsigned long XidOf(TForm& f) { return static_cast<unsigned long>(fl_xid(static_cast<Fl_Window*>(f.Widget()))); }
  TRect Reported(TForm& f) { return TRect{f.Left(), f.Top(), f.Width(), f.Height()}; }
  // Lets the form's window handle what the server sent it, as the message
  // loop of a program does.
  void Pump() { Fl::wait(0.01); }
  // Waits until the window manager has framed the window, it shows, and
  // its outer rectangle is `wanted`. A minimized window keeps its place
  // while it is unmapped, and openbox brings it back from the bottom of the
  // screen: only the rectangle it has once it shows counts.
  bool Settles(unsigned long xid, const TRect& wanted) {
    return WaitFor([&] {
      Pump();
      return (!windowManager || x->FrameExtents(xid).top > 0) && x->Shows(xid) && x->OuterRect(xid) == wanted;
    });
  }

  testing_support::TTestFolder folder;
  gui_testing::TXServer server{folder.Path()};
  std::optional<gui_testing::TWindowManager> windowManager;
  std::optional<gui_testing::TDisplay> x;
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
};

TEST_F(FormTest, AShownFormsOuterRectangleIsTheOneItWasGiven) {
  for (TRect wanted : {TRect{100, 80, 300, 200}, TRect{311, 117, 410, 395}}) {
    auto f = std::make_unique<TForm>(nullptr);
    f->SetBounds(wanted.left, wanted.top, wanted.width, wanted.height);
    f->Show();
    unsigned long xid = XidOf(*f);
    EXPECT_TRUE(Settles(xid, wanted)) << x->OuterRect(xid);
    EXPECT_GT(x->FrameExtents(xid).top, 0) << "openbox draws a title bar";
    EXPECT_EQ(Reported(*f), wanted);
    gui_testing::TExtents e = x->FrameExtents(xid);
    EXPECT_EQ(f->ClientWidth(), wanted.width - e.left - e.right);
  }
}

TEST_F(FormTest, SettingTheBoundsOfAShownFormMovesItsOuterRectangle) {
  form->SetBounds(50, 60, 300, 250);
  form->Show();
  unsigned long xid = XidOf(*form);
  form->SetLeft(120);
  form->SetHeight(330);
  const TRect wanted{120, 60, 300, 330};
  EXPECT_TRUE(Settles(xid, wanted)) << x->OuterRect(xid);
  EXPECT_EQ(Reported(*form), wanted);
}

// A rectangle beyond what the server can hold, as a damaged settings file
// gives it: the window comes onto the screen, no wider than it and as low as
// the frame allows, never with a size wrapped around.
TEST_F(FormTest, ARectangleBeyondWhatTheServerHoldsComesOntoTheScreenNeverWrappedAround) {
  form->SetBounds(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN);
  form->Show();
  unsigned long xid = XidOf(*form);
  gui_testing::TExtents e = x->FrameExtents(xid);
  ASSERT_GT(e.top, 0);
  const TRect wanted{0, 0, 1280, 1 + e.top + e.bottom};
  EXPECT_TRUE(Settles(xid, wanted)) << x->OuterRect(xid);
  EXPECT_EQ(x->ClientRect(xid).height, 1);
  EXPECT_EQ(Reported(*form), wanted);
}

TEST_F(FormTest, AMoveOrResizeByTheUserIsReported) {
  form->SetBounds(50, 60, 300, 250);
  form->Show();
  const TRect moved{400, 300, 350, 280};
  x->MoveResize(XidOf(*form), moved);
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return Reported(*form) == moved;
  })) << Reported(*form);
}

TEST_F(FormTest, AMaximizedFormReportsTheMaximizedRectangleAndAMinimizedOneItsLastNormalRectangle) {
  const TRect normal{50, 60, 300, 250};
  form->SetBounds(normal.left, normal.top, normal.width, normal.height);
  form->Show();
  unsigned long xid = XidOf(*form);
  form->SetWindowState(wsMaximized);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return form->WindowState() == wsMaximized && x->OuterRect(xid).width > normal.width;
  }));
  EXPECT_TRUE(WaitFor([&] { return Reported(*form) == x->OuterRect(xid); })) << Reported(*form);
  EXPECT_GE(form->Width(), 1200);

  form->SetWindowState(wsNormal);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return form->WindowState() == wsNormal && Reported(*form) == normal;
  })) << Reported(*form);
  form->SetWindowState(wsMinimized);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return form->WindowState() == wsMinimized;
  }));
  EXPECT_EQ(Reported(*form), normal);
}

// The normal rectangle reads the same in every state, and one set while the
// window is maximized or minimized is where it returns to.
TEST_F(FormTest, TheRestoredRectangleIsTheNormalOneInEveryStateAndSetsWhereTheWindowReturns) {
  auto restored = [&] {
    return TRect{form->RestoredLeft(), form->RestoredTop(), form->RestoredWidth(), form->RestoredHeight()};
  };
  const TRect normal{50, 60, 300, 250};
  form->SetBounds(normal.left, normal.top, normal.width, normal.height);
  form->Show();
  unsigned long xid = XidOf(*form);
  ASSERT_TRUE(Settles(xid, normal)) << x->OuterRect(xid);
  EXPECT_EQ(restored(), normal);

  form->SetWindowState(wsMaximized);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return form->WindowState() == wsMaximized && x->OuterRect(xid).width > normal.width;
  }));
  EXPECT_EQ(restored(), normal);
  const TRect assigned{200, 150, 350, 280};
  form->SetRestoredBounds(TScreenRect{assigned.left, assigned.top, assigned.width, assigned.height});
  EXPECT_EQ(restored(), assigned);
  EXPECT_EQ(form->WindowState(), wsMaximized) << "setting it leaves the window maximized";
  form->SetWindowState(wsNormal);
  EXPECT_TRUE(Settles(xid, assigned)) << x->OuterRect(xid);
  EXPECT_EQ(Reported(*form), assigned);

  form->SetWindowState(wsMinimized);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return form->WindowState() == wsMinimized;
  }));
  EXPECT_EQ(restored(), assigned);
  form->SetRestoredLeft(400);
  form->SetRestoredHeight(300);
  const TRect second{400, 150, 350, 300};
  EXPECT_EQ(restored(), second);
  form->SetWindowState(wsNormal);
  EXPECT_TRUE(Settles(xid, second)) << x->OuterRect(xid);
  EXPECT_EQ(restored(), second);
}

TEST_F(FormTest, AHiddenFormReportsTheRectangleItHadWhenHidden) {
  form->SetBounds(70, 90, 260, 240);
  EXPECT_EQ(Reported(*form), (TRect{70, 90, 260, 240}));
  form->Show();
  form->SetLeft(200);
  ASSERT_TRUE(Settles(XidOf(*form), TRect{200, 90, 260, 240})) << x->OuterRect(XidOf(*form));
  form->Hide();
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(Reported(*form), (TRect{200, 90, 260, 240}));
}

TEST_F(FormTest, CloseDoesWhatTheCloseHandlerAsks) {
  form->Show();
  int calls = 0;
  form->OnClose = [&](TObject* sender, TCloseAction& action) {
    EXPECT_EQ(sender, form.get());
    EXPECT_EQ(action, caHide);
    ++calls;
    action = caNone;
  };
  form->Close();
  EXPECT_TRUE(form->Visible());

  form->OnClose = [&](TObject*, TCloseAction&) { throw std::runtime_error("Unable to write to /x"); };
  EXPECT_THROW(form->Close(), std::runtime_error);
  EXPECT_TRUE(form->Visible()) << "a failed close leaves the window open";

  form->OnClose = [&](TObject*, TCloseAction&) { ++calls; };
  form->Close();
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(calls, 2);
}

TEST_F(FormTest, ShowingAFormFocusesTheFirstControlInTheTabOrder) {
  auto* first = new TEdit(form.get());
  auto* second = new TEdit(form.get());
  first->SetParent(form.get());
  second->SetParent(form.get());
  second->SetTabOrder(0);
  form->Show();
  EXPECT_TRUE(second->Focused());
  EXPECT_FALSE(first->Focused());
}

// A designed form: the end of its design tells each component, then runs
// OnCreate, all before the form is shown.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::vector<std::string>& log, std::string name) : TComponent(owner), log_(log) {
    SetName(name);
  }
  void Loaded() override { log_.push_back("Loaded " + Name()); }

 private:
  std::vector<std::string>& log_;
};

class TDesignedForm : public TForm {
 public:
  // `finished`: whether the constructor ends the design, as it should.
  TDesignedForm(std::vector<std::string>& log, bool finished = true) : TForm(nullptr) {
    new TProbe(this, log, "First");
    new TProbe(this, log, "Second");
    OnCreate = [&log, this](TObject*) { log.push_back(Visible() ? "OnCreate shown" : "OnCreate hidden"); };
    if (finished) DesignComplete();
  }
  using TForm::DesignComplete;
};

TEST_F(FormTest, TheEndOfADesignTellsTheComponentsThenRunsOnCreateBeforeTheFormIsShown) {
  std::vector<std::string> log;
  TDesignedForm designed(log);
  EXPECT_EQ(log, (std::vector<std::string>{"Loaded First", "Loaded Second", "OnCreate hidden"}));
  designed.Show();
  designed.DesignComplete();
  EXPECT_EQ(log.size(), 3u) << "a design ends once";
}

// A constructor that forgets DesignComplete would leave OnCreate, and the
// loading done there, unrun, and a close would then save the designed values
// over the user's: the first Show ends the design before the window appears.
TEST_F(FormTest, ShowingAFormWhoseDesignWasNeverFinishedFinishesItFirst) {
  std::vector<std::string> log;
  TDesignedForm unfinished(log, false);
  EXPECT_TRUE(log.empty());
  unfinished.Show();
  EXPECT_EQ(log, (std::vector<std::string>{"Loaded First", "Loaded Second", "OnCreate hidden"}));
  EXPECT_TRUE(unfinished.Visible());
  unfinished.Hide();
  unfinished.SetVisible(true);
  EXPECT_EQ(log.size(), 3u);
}

class FormWithoutWindowManagerTest : public FormTest {
 protected:
  FormWithoutWindowManagerTest() : FormTest(false) {}
};

TEST_F(FormWithoutWindowManagerTest, WithoutAFrameTheOuterRectangleIsTheClientArea) {
  struct TCase {
    TRect asked;
    TRect placed;
  };
  const TCase cases[] = {
      {{100, 80, 300, 200}, {100, 80, 300, 200}},
      // Partly off the screen: nothing may pull the window back on.
      {{-30, 900, 300, 200}, {-30, 900, 300, 200}},
      // Off every monitor and beyond what the server can hold (a damaged
      // settings file): onto the screen, no wider than it, never wrapped
      // around.
      {{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, {0, 0, 1280, 1}},
      {{-100000, 100000, 0, -5}, {0, 1023, 1, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.asked));
    auto f = std::make_unique<TForm>(nullptr);
    f->SetBounds(c.asked.left, c.asked.top, c.asked.width, c.asked.height);
    f->Show();
    unsigned long xid = XidOf(*f);
    EXPECT_TRUE(WaitFor([&] { return x->ClientRect(xid) == c.placed; })) << x->ClientRect(xid);
    EXPECT_EQ(Reported(*f), c.placed);
  }
}

}  // namespace
