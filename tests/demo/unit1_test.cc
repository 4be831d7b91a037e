// TForm1 built in the test's own process: its design, what FormCreate puts in
// the memo, and the handlers. Nothing here closes the window, so nothing is
// saved; the real program's tests cover loading and saving.
#include "demo/unit1.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/random.h>
#include "tests/support/x_session.h"
#include "tests/support/test_folder.h"

namespace {

using namespace keepwise::platform;
using unit1::TForm1;

// GoogleTest builds a new fixture for each test, so a caption or memo colour changed in one test
// never reaches the next; each test pays for that with its own server and form.
class Unit1Test : public ::testing::Test {
 protected:
  Unit1Test() { setenv("DISPLAY", server.Display().c_str(), 1); }

  // Declaration order matters here: the server is given the folder's path, so the folder must
  // exist first. Destruction runs in reverse, form, then server, then folder.
  testing_support::TTestFolder folder;
  gui_testing::TXServer server{folder.Path()};
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
};

TEST_F(Unit1Test, TheDesignCreatesTheComponentsInItsOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < form->ComponentCount(); ++i) names.push_back(form->Components(i)->Name());
  // The windowed controls appear here in the same sequence as their tab orders 0 to 4 in the
  // design table below, with the labels ahead of them.
  EXPECT_EQ(names, (std::vector<std::string>{"Label1", "Label2", "Label3", "Edit1", "Button1", "Memo1", "CheckBox1",
                                             "Edit2", "Keepwise1"}));
}

TEST_F(Unit1Test, TheWindowIsDesignedWithItsPositionCaptionColourAndFont) {
  EXPECT_EQ(form->Name(), "Form1");
  // The same four numbers stand in kDesignedOuter in monitors_gui_test.cc, so a changed design has
  // to be changed in both places.
  EXPECT_EQ((std::vector<int32_t>{form->Left(), form->Top(), form->Width(), form->Height()}),
            (std::vector<int32_t>{311, 117, 410, 395}));
  // Edit2 is designed empty and its handler copies its text to the caption, so this also shows
  // that building the form does not leave the caption overwritten.
  EXPECT_EQ(form->Caption(), "Keepwise Demo - example.com");
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Font()->Name(), "MS Sans Serif");
  // A negative height counts pixels of the characters themselves: 11 pixels at 96 per inch are 11
  // * 72 / 96 = 8.25 points, hence size 8 below.
  EXPECT_EQ(form->Font()->Height(), -11);
  EXPECT_EQ(form->Font()->Size(), 8);
  EXPECT_EQ(form->Font()->Color(), clWindowText);
  EXPECT_EQ(form->Font()->FlFace(), FL_HELVETICA);
  EXPECT_EQ(form->Font()->FlSize(), 11);
  EXPECT_FALSE(form->Visible()) << "FormCreate runs before the window is shown";
}

TEST_F(Unit1Test, EveryRememberedPropertyCanBeSavedAndLoadedBack) {
  EXPECT_EQ(form->Keepwise1->CheckStoredProps(), std::vector<std::string>{});
}

struct TControlDesign {
  const char* name;
  int32_t left, top, width, height;
  // A null pointer skips the check, as for Memo1, whose text FormCreate fills; an empty string is
  // still compared, as for Edit2.
  const char* text;  // Caption or Text
  int tabOrder;      // -1: not a win control
  TColor color;
};

TEST_F(Unit1Test, EachControlStandsWhereTheDesignPutsIt) {
  const TControlDesign design[] = {
      {"Edit1", 32, 48, 193, 21, "Edit1", 0, clWindow},
      {"Label1", 32, 32, 99, 13, "Type something here", -1, clBtnFace},
      {"Label2", 32, 120, 309, 13, "Next time you open this program, it will remember these properties:", -1,
       clBtnFace},
      {"Button1", 104, 320, 209, 25, "Change Memo Color", 1, clBtnFace},
      {"Memo1", 32, 136, 345, 169, nullptr, 2, clWindow},
      {"CheckBox1", 240, 50, 97, 17, "CheckBox1", 3, clBtnFace},
      {"Edit2", 32, 88, 193, 21, "", 4, clWindow},
      {"Label3", 32, 72, 167, 13, "Type here to change form's caption", -1, clBtnFace},
  };
  for (const TControlDesign& d : design) {
    SCOPED_TRACE(d.name);
    // The cast gives null both for a name that is not found and for a component that is no
    // TControl, and the assertion then ends the test before the remaining rows.
    auto* control = dynamic_cast<TControl*>(form->FindComponent(d.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Parent(), form.get());
    EXPECT_EQ((std::vector<int32_t>{control->Left(), control->Top(), control->Width(), control->Height()}),
              (std::vector<int32_t>{d.left, d.top, d.width, d.height}));
    if (d.text) {
      // The class's own property table decides: a control with a Text property is compared by it,
      // any other by its Caption.
      bool hasText = control->ClassInfo().FindProperty("Text") != nullptr;
      EXPECT_EQ(GetPropText(*control, hasText ? "Text" : "Caption"), d.text);
    }
    if (d.tabOrder >= 0) {
      EXPECT_EQ(GetPropText(*control, "TabOrder"), std::to_string(d.tabOrder));
    }
    EXPECT_EQ(control->Color(), d.color);
    EXPECT_TRUE(control->ParentFont());
    EXPECT_EQ(control->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(control->Font()->Height(), -11);
  }
  EXPECT_FALSE(form->CheckBox1->Checked());
}

TEST_F(Unit1Test, Keepwise1IsDesignedWithTheEightPathsAndTheIniFile) {
  EXPECT_EQ(form->Keepwise1->StoredProps()->Text(),
            "Caption\r\nLeft\r\nTop\r\nWidth\r\nHeight\r\nEdit1.Text\r\nMemo1.Color\r\nCheckBox1.Checked\r\n");
  EXPECT_EQ(form->Keepwise1->RegKey(), "Software\\My Company\\My Program");
  EXPECT_EQ(form->Keepwise1->IniFile(), "Settings.ini");
  EXPECT_EQ(form->Keepwise1->StoreTarget(), keepwise::stIniFile);
}

TEST_F(Unit1Test, FormCreateListsThePathsInTheMemoEachLineEndedByCrLf) {
  EXPECT_EQ(form->Memo1->Text(),
            "Caption\r\nLeft\r\nTop\r\nWidth\r\nHeight\r\nEdit1.Text\r\nMemo1.Color\r\nCheckBox1.Checked\r\n");
  // The text ends in a line break, yet that adds no ninth, empty line. Asserting the count first
  // also keeps Get(7) within range.
  ASSERT_EQ(form->Memo1->Lines()->Count(), 8);
  EXPECT_EQ(form->Memo1->Lines()->Get(0), "Caption");
  EXPECT_EQ(form->Memo1->Lines()->Get(7), "CheckBox1.Checked");
}

TEST_F(Unit1Test, MemoColorsHoldsTheFourteenColoursInOrder) {
  const std::array<int32_t, 14> expected = {0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                                            0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(unit1::MemoColors[i], expected[i]) << i;
}

TEST_F(Unit1Test, Button1ClickGivesTheMemoTheColourAtTheDrawnIndex) {
  // The seed is global and outlives the fixture, so it is set here to make the draws repeatable.
  // Every click must use exactly one draw; an extra one anywhere would shift all later indices.
  RandSeed = 0;
  const int indices[] = {0, 0, 12, 2, 3, 9, 4, 2};
  for (int index : indices) {
    form->Button1->Click();
    EXPECT_EQ(form->Memo1->Color(), unit1::MemoColors[static_cast<size_t>(index)]) << "index " << index;
  }
}

TEST_F(Unit1Test, Edit2ChangeSetsTheCaptionOnEveryChange) {
  form->Edit2->SetText("a");
  EXPECT_EQ(form->Caption(), "a");
  form->Edit2->SetText("a new caption");
  EXPECT_EQ(form->Caption(), "a new caption");
  // Emptying the edit empties the caption too; it does not bring the designed one back.
  form->Edit2->SetText("");
  EXPECT_EQ(form->Caption(), "");
}

}  // namespace
