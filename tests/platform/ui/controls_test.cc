// The standard controls through their published properties, as a stored
// value reaches them, and through what each adds to its base.
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/ui/application.h>
#include <keepwise/platform/ui/button.h>
#include <keepwise/platform/ui/check_box.h>
#include <keepwise/platform/ui/edit.h>
#include <keepwise/platform/ui/form.h>
#include <keepwise/platform/ui/label.h>
#include <keepwise/platform/ui/memo.h>
#include <keepwise/platform/ui/ui_colors.h>
#include "tests/support/x_session.h"
#include "tests/support/test_folder.h"

namespace {

using namespace keepwise::platform;

// A form with one control of each kind, named as a designed window names them.
class ControlsTest : public ::testing::Test {
 protected:
  // The member initializers below run before this body, so the server and all the controls already
  // exist when DISPLAY is set. DISPLAY must point at this test's own server before a test shows or
  // draws anything.
  ControlsTest() {
    setenv("DISPLAY", server.Display().c_str(), 1);
    form->SetName("Form1");
    label->SetName("Label1");
    edit->SetName("Edit1");
    memo->SetName("Memo1");
    checkBox->SetName("CheckBox1");
    button->SetName("Button1");
    // Parents are assigned in the same order as the controls were created. The tab order test
    // counts on it: edit, memo, checkBox and button start at 0, 1, 2 and 3.
    for (TControl* c : std::vector<TControl*>{label, edit, memo, checkBox, button}) c->SetParent(form.get());
  }

  // Finds a control by the name the constructor gave it. The name has to be one of those five: an
  // unknown one makes the lookup, and so the dereferenced pointer, null.
  TControl& Control(const std::string& name) { return *dynamic_cast<TControl*>(form->FindComponent(name)); }

  // Declaration order matters here: the server is given the folder's path, and the form comes
  // after both. Destruction runs the other way, so the form goes while its server still exists,
  // and the server goes before its folder.
  testing_support::TTestFolder folder;
  gui_testing::TXServer server{folder.Path()};
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  // The raw pointers do not own anything. Each control is created with the form as its owner,
  // which frees it, and a test may delete one earlier because a freed control takes itself off the
  // form.
  TLabel* label = new TLabel(form.get());
  TEdit* edit = new TEdit(form.get());
  TMemo* memo = new TMemo(form.get());
  TCheckBox* checkBox = new TCheckBox(form.get());
  TButton* button = new TButton(form.get());
};

// One expected property: the name to look up, and the kind and type name its type information must
// carry.
struct TPublished {
  const char* property;
  TTypeKind kind;
  const char* typeName;
};

// Looks up each expected property in the class information of a live object, the shared ones first
// and then those the class adds. A newly published property is checked only once it has a row
// here.
TEST_F(ControlsTest, EachControlPublishesWhatSuchControlsPublish) {
  const std::vector<TPublished> common = {
      {"Name", TTypeKind::tkLString, "AnsiString"}, {"Tag", TTypeKind::tkInteger, "Integer"},
      {"Left", TTypeKind::tkInteger, "Integer"},    {"Top", TTypeKind::tkInteger, "Integer"},
      {"Width", TTypeKind::tkInteger, "Integer"},   {"Height", TTypeKind::tkInteger, "Integer"},
      {"Color", TTypeKind::tkInteger, "TColor"},    {"Font", TTypeKind::tkClass, "TFont"},
      {"Enabled", TTypeKind::tkEnumeration, "Boolean"}, {"Visible", TTypeKind::tkEnumeration, "Boolean"},
      {"Hint", TTypeKind::tkLString, "AnsiString"}};
  const TPublished tabOrder{"TabOrder", TTypeKind::tkInteger, "TTabOrder"};
  const TPublished caption{"Caption", TTypeKind::tkLString, "AnsiString"};
  const TPublished onClick{"OnClick", TTypeKind::tkMethod, "TNotifyEvent"};
  const TPublished onChange{"OnChange", TTypeKind::tkMethod, "TNotifyEvent"};
  const TPublished readOnly{"ReadOnly", TTypeKind::tkEnumeration, "Boolean"};
  const TPublished maxLength{"MaxLength", TTypeKind::tkInteger, "Integer"};
  const TPublished wordWrap{"WordWrap", TTypeKind::tkEnumeration, "Boolean"};
  struct TClassCase {
    TObject* object;
    std::vector<TPublished> adds;
  };
  // The label has no TabOrder row, unlike the form and the other controls. The memo has both
  // Lines, an object, and Text, a string, over the same content.
  const std::vector<TClassCase> classes = {
      {form.get(),
       {tabOrder, caption, {"OnCreate", TTypeKind::tkMethod, "TNotifyEvent"},
        {"OnClose", TTypeKind::tkMethod, "TCloseEvent"}}},
      {label, {caption, wordWrap}},
      {edit, {tabOrder, {"Text", TTypeKind::tkLString, "AnsiString"}, readOnly, maxLength, onChange}},
      {memo,
       {tabOrder, {"Lines", TTypeKind::tkClass, "TStrings"}, {"Text", TTypeKind::tkLString, "AnsiString"}, readOnly,
        maxLength, wordWrap, onChange}},
      {checkBox,
       {tabOrder, caption, {"Checked", TTypeKind::tkEnumeration, "Boolean"},
        {"State", TTypeKind::tkEnumeration, "TCheckBoxState"}, onClick}},
      {button, {tabOrder, caption, onClick}},
  };
  for (const TClassCase& c : classes) {
    std::vector<TPublished> all = common;
    all.insert(all.end(), c.adds.begin(), c.adds.end());
    for (const TPublished& p : all) {
      // A missing property has to end the test at the assertion below, since the checks after it
      // dereference the pointer.
      const TPropInfo* info = c.object->ClassInfo().FindProperty(p.property);
      ASSERT_NE(info, nullptr) << c.object->ClassName() << "." << p.property;
      EXPECT_EQ(info->type->kind, p.kind) << c.object->ClassName() << "." << p.property;
      EXPECT_EQ(info->type->name, p.typeName) << c.object->ClassName() << "." << p.property;
    }
  }
  EXPECT_EQ(TypeInfoOf<TCheckBoxState>().enumNames, (std::vector<std::string>{"cbUnchecked", "cbChecked", "cbGrayed"}));
}

// A stored text assigned by name, then read back by name.
struct TStoredText {
  // Must be a name set in the fixture's constructor, because Control() looks it up.
  const char* component;
  const char* property;
  const char* text;      // assigned
  const char* readBack;  // nullptr: the assignment fails and the value stays
};

// The rows run in order on the same controls, so a value set by one row is what a later failing
// row must leave in place. Edit1.Color goes to 255, then to -16777201, and the refused "clRed"
// must leave -16777201. Boolean and enumeration texts match in any case but read back in their
// declared spelling: "FALSE" gives "False", "CBGRAYED" gives "cbGrayed".
TEST_F(ControlsTest, StoredTextsReachThePropertiesAsTheirKindsSay) {
  const TStoredText cases[] = {
      {"Label1", "Caption", "Remembered caption", "Remembered caption"},
      {"Label1", "Caption", "", ""},
      {"Edit1", "Text", "some text", "some text"},
      {"Edit1", "Color", "255", "255"},
      {"Edit1", "Color", "-16777201", "-16777201"},  // clBtnFace
      {"Edit1", "Color", "clRed", nullptr},          // colours load only from numbers
      {"Edit1", "Left", "2147483648", nullptr},      // beyond a 32-bit integer
      {"Edit1", "TabOrder", "40000", nullptr},       // beyond TTabOrder
      {"Edit1", "Enabled", "FALSE", "False"},
      {"Edit1", "Visible", "no", nullptr},
      {"Edit1", "MaxLength", "12", "12"},
      {"CheckBox1", "State", "CBGRAYED", "cbGrayed"},
      {"CheckBox1", "State", "cbChecked", "cbChecked"},
      {"CheckBox1", "State", "2", nullptr},  // enumerations load only from identifiers
      {"CheckBox1", "Checked", "true", "True"},
      {"CheckBox1", "Checked", "yes", nullptr},
      {"Memo1", "WordWrap", "False", "False"},
      {"Memo1", "Lines", "94000000", nullptr},  // object references never load
      {"Memo1", "Text", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},  // the whole text, where Lines cannot load
      {"Edit1", "Font", "0", nullptr},
      {"Button1", "OnClick", "TNotifyEvent", nullptr},  // events never load
      {"Edit1", "Font.Color", "255", nullptr},          // no class publishes a dotted name
  };
  for (const TStoredText& c : cases) {
    SCOPED_TRACE(std::string(c.component) + "." + c.property + " = " + c.text);
    TControl& control = Control(c.component);
    // "Font.Color" is not a published property, so there is no earlier value to read for that row.
    // The same lookup guards the comparison after the failed assignment.
    std::string before = control.ClassInfo().FindProperty(c.property) ? GetPropText(control, c.property) : "";
    // Only a null pointer marks a failing row. An empty string is an ordinary expected value, as
    // in the second Caption row.
    if (c.readBack) {
      SetPropText(control, c.property, c.text);
      EXPECT_EQ(GetPropText(control, c.property), c.readBack);
    } else {
      EXPECT_THROW(SetPropText(control, c.property, c.text), Exception);
      if (control.ClassInfo().FindProperty(c.property)) {
        EXPECT_EQ(GetPropText(control, c.property), before);
      }
    }
  }
}

// An object property reads as its address in decimal, which differs from run to run, so the
// expected text is computed from the live pointer. An event reads as the name of its method type,
// even with no handler assigned.
TEST_F(ControlsTest, ObjectsAndEventsAreReadAsAddressesAndMethodTypeNames) {
  EXPECT_EQ(GetPropText(*memo, "Lines"), std::to_string(reinterpret_cast<intptr_t>(memo->Lines())));
  EXPECT_EQ(GetPropText(*edit, "Font"), std::to_string(reinterpret_cast<intptr_t>(edit->Font())));
  // The edit's starting colour as a signed 32-bit number: -16777211 is 0xFF000005, a system colour
  // with its number in the low byte.
  EXPECT_EQ(GetPropText(*edit, "Color"), "-16777211");
  EXPECT_EQ(GetPropText(*button, "OnClick"), "TNotifyEvent");
  EXPECT_EQ(GetPropText(*form, "OnClose"), "TCloseEvent");
  EXPECT_EQ(GetPropText(*checkBox, "State"), "cbUnchecked");
}

TEST_F(ControlsTest, ColoursAreDrawnInTheirRealColours) {
  struct TCase {
    TColor color;
    uint32_t rgb;  // 0x00BBGGRR
  };
  // Red is the low byte, so clHighlight's 0xFF9933 means blue FF, green 99, red 33. A plain colour
  // such as 0x123456 passes through unchanged. The last row has the high byte of a system colour
  // but a number that stands for none, and gives 0, black.
  const TCase cases[] = {{clBtnFace, 0xF0F0F0},   {clWindow, 0xFFFFFF}, {clWindowText, 0x000000},
                         {clHighlight, 0xFF9933}, {clInfoBk, 0xE1FFFF}, {clRed, 0x0000FF},
                         {clTeal, 0x808000},      {static_cast<TColor>(0x123456), 0x123456},
                         {static_cast<TColor>(static_cast<int32_t>(0xFF000040u)), 0}};
  for (const TCase& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << c.color;

  // Setting the colour must reach the FLTK widget at once. fl_rgb_color takes red first, so clRed,
  // 0x0000FF, becomes (255, 0, 0).
  edit->SetColor(clRed);
  EXPECT_EQ(edit->Widget()->color(), fl_rgb_color(255, 0, 0));
  form->SetColor(clBtnFace);
  EXPECT_EQ(form->Widget()->color(), fl_rgb_color(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(memo->Widget()->color(), fl_rgb_color(255, 255, 255)) << "a memo starts in clWindow";
}

TEST_F(ControlsTest, FontHeightAndSizeFollowEachOtherAtNinetySixPixelsPerInch) {
  TFont font;
  EXPECT_EQ(font.Name(), "MS Sans Serif");
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Size(), 8);
  EXPECT_EQ(font.FlSize(), 11);
  // A height is the negated size times 96/72, rounded to the nearest pixel: size 10 gives 13.33
  // and so -13, size 20 gives 26.67 and so -27. The way back must round too: 13 * 72/96 is 9.75,
  // which has to read as 10, not 9.
  const std::pair<int32_t, int32_t> sizeToHeight[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {20, -27}};
  for (auto [size, height] : sizeToHeight) {
    font.SetSize(size);
    EXPECT_EQ(font.Height(), height) << size;
    EXPECT_EQ(font.Size(), size) << size;
  }
}

TEST_F(ControlsTest, FontFacesStandInForTheWindowsFaces) {
  struct TCase {
    const char* name;
    TFontStyles style;
    Fl_Font face;
  };
  // The name picks the family and the style picks its bold or italic variant. A name that is not
  // known falls back to Helvetica.
  const TCase cases[] = {
      {"MS Sans Serif", {}, FL_HELVETICA},
      {"Arial", {}, FL_HELVETICA},
      {"Tahoma", TFontStyles{}.Include(fsBold), FL_HELVETICA_BOLD},
      {"Courier New", {}, FL_COURIER},
      {"Times New Roman", TFontStyles{}.Include(fsItalic), FL_TIMES_ITALIC},
      {"MS Serif", TFontStyles{}.Include(fsBold).Include(fsItalic), FL_TIMES_BOLD_ITALIC},
      {"Some Unknown Face", {}, FL_HELVETICA},
  };
  for (const TCase& c : cases) {
    TFont font;
    font.SetName(c.name);
    font.SetStyle(c.style);
    EXPECT_EQ(font.FlFace(), c.face) << c.name;
  }
}

TEST_F(ControlsTest, ControlsFollowTheirParentsFontUntilGivenTheirOwn) {
  form->Font()->SetHeight(-15);
  EXPECT_EQ(edit->Font()->Height(), -15);
  // The widget gets the height without its sign: -15 becomes 15 pixels.
  EXPECT_EQ(edit->Widget()->labelsize(), 15);
  // Changing one attribute is enough to detach the edit from its parent's font. It keeps the
  // height of -15 it had at that moment, so the form's later -20 reaches the label but not the
  // edit.
  edit->Font()->SetColor(clRed);
  EXPECT_FALSE(edit->ParentFont());
  form->Font()->SetHeight(-20);
  EXPECT_EQ(edit->Font()->Height(), -15);
  EXPECT_EQ(label->Font()->Height(), -20);
  // Following the parent again takes over its whole font: both the height of -15 and the red are
  // dropped.
  edit->SetParentFont(true);
  EXPECT_EQ(edit->Font()->Height(), -20);
  EXPECT_EQ(edit->Font()->Color(), form->Font()->Color());
}

TEST_F(ControlsTest, MemoLinesAndTextShowOneContent) {
  // CR LF, a lone CR and a lone LF each count as one break, and the text reads back with CR LF
  // throughout. The last line has no break, and none is added on reading.
  memo->SetText("first\r\nsecond\rthird\nfourth");
  ASSERT_EQ(memo->Lines()->Count(), 4);
  EXPECT_EQ(memo->Lines()->Get(1), "second");
  EXPECT_EQ(memo->Text(), "first\r\nsecond\r\nthird\r\nfourth");

  memo->SetText("a\r\nb\r\n");
  EXPECT_EQ(memo->Lines()->Count(), 2) << "the empty line after the last break is not a line";
  memo->Lines()->Add("c");
  EXPECT_EQ(memo->Text(), "a\r\nb\r\nc\r\n");
  memo->Lines()->Put(0, "A");
  memo->Lines()->Delete(1);
  EXPECT_EQ(memo->Text(), "A\r\nc\r\n");
  memo->Lines()->Clear();
  EXPECT_EQ(memo->Lines()->Count(), 0);
  EXPECT_THROW(memo->Lines()->Get(0), EStringListError);

  // Assigning a whole list ends every line with a break, the last one included.
  TStringList source{"x", "y"};
  memo->SetLines(&source);
  EXPECT_EQ(memo->Text(), "x\r\ny\r\n");
}

TEST_F(ControlsTest, AMemoLineReadStaysValidWhileOtherLinesAreRead) {
  const std::string longFirst(100, 'a');  // too long to live inside the string object itself
  memo->SetText(longFirst + "\r\nsecond line, also long enough to need memory of its own\r\n");
  // Has to stay a reference: the check below compares the address of the string object itself,
  // which a copy would not share.
  const std::string& first = memo->Lines()->Get(0);
  EXPECT_EQ(memo->Lines()->Get(1), "second line, also long enough to need memory of its own");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(&memo->Lines()->Get(0), &first) << "reading other lines moved the first";
  EXPECT_EQ(first, longFirst);
}

// The edit changes on "one" and on "", while the repeated "one" is silent: 2. The memo changes on
// "line" and on Add, which makes the text "line\r\nmore\r\n". Assigning that same text again is
// silent: also 2.
TEST_F(ControlsTest, TextChangesRaiseOnChangeOnlyWhenTheTextChanges) {
  int editChanges = 0, memoChanges = 0;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit);
    ++editChanges;
  };
  memo->OnChange = [&](TObject*) { ++memoChanges; };
  edit->SetText("one");
  edit->SetText("one");
  edit->SetText("");
  memo->SetText("line");
  memo->Lines()->Add("more");
  memo->SetText("line\r\nmore\r\n");
  EXPECT_EQ(editChanges, 2);
  EXPECT_EQ(memoChanges, 2);
}

TEST_F(ControlsTest, MaxLengthLimitsTypingButNotTheProgram) {
  edit->SetMaxLength(3);
  // The program's 17 characters are kept whole although the limit is 3.
  edit->SetText("longer than three");
  EXPECT_EQ(edit->Text(), "longer than three");
  edit->SetReadOnly(true);
  EXPECT_TRUE(edit->ReadOnly());
  EXPECT_TRUE(GetPropText(*edit, "ReadOnly") == "True");
}

TEST_F(ControlsTest, CheckBoxClicksCycleThroughTheStatesAndRaiseOnClick) {
  std::vector<TCheckBoxState> seen;
  // The handler reads the state itself, so the list also shows that the new state is in place
  // before OnClick is raised.
  checkBox->OnClick = [&](TObject*) { seen.push_back(checkBox->State()); };
  checkBox->Toggle();
  checkBox->Toggle();
  checkBox->SetAllowGrayed(true);
  checkBox->Toggle();
  checkBox->Toggle();
  checkBox->Toggle();
  checkBox->SetChecked(true);  // already checked: no click
  checkBox->SetState(cbGrayed);
  EXPECT_FALSE(checkBox->Checked());
  // The first two toggles give checked and unchecked. With grayed allowed, the next three give
  // checked, grayed and unchecked. SetChecked(true) therefore starts from an unchecked box and
  // adds the sixth entry, and SetState adds the seventh, so changes made by the program raise
  // OnClick as well.
  EXPECT_EQ(seen, (std::vector<TCheckBoxState>{cbChecked, cbUnchecked, cbChecked, cbGrayed, cbUnchecked, cbChecked,
                                               cbGrayed}));
}

TEST_F(ControlsTest, TabOrderFollowsCreationUntilSetAndMovesTheOthers) {
  // Lists positions by control in creation order, not controls by position: {1, 2, 3, 0} means
  // that the button comes first and the checkbox last.
  auto orderOf = [&] {
    std::vector<int> order;
    for (TWinControl* c : std::vector<TWinControl*>{edit, memo, checkBox, button}) order.push_back(c->TabOrder());
    return order;
  };
  EXPECT_EQ(orderOf(), (std::vector<int>{0, 1, 2, 3}));
  button->SetTabOrder(0);
  EXPECT_EQ(orderOf(), (std::vector<int>{1, 2, 3, 0}));
  // Taking the edit out moves memo and checkBox down to 1 and 2, and the edit lands on 3. The 100
  // below is treated the same way, which leaves the order button, checkBox, edit, memo.
  edit->SetTabOrder(-1);  // out of range: last
  EXPECT_EQ(orderOf(), (std::vector<int>{3, 1, 2, 0}));
  memo->SetTabOrder(100);
  EXPECT_EQ(orderOf(), (std::vector<int>{2, 3, 1, 0}));

  // Keyboard focus walks the window's widgets in their order.
  auto* group = static_cast<Fl_Group*>(form->Widget());
  // Gives the widget's index among the window's children. Only relative positions are compared
  // below, as the group may hold widgets that have no tab order.
  auto indexOf = [&](TControl* c) { return group->find(c->Widget()); };
  EXPECT_LT(indexOf(button), indexOf(checkBox));
  EXPECT_LT(indexOf(checkBox), indexOf(edit));
  EXPECT_LT(indexOf(edit), indexOf(memo));

  // Without a parent there is no order to have a place in, hence -1. It has no owner either, so
  // only the end of the scope frees it.
  TEdit unparented(nullptr);
  EXPECT_EQ(unparented.TabOrder(), -1);
}

TEST_F(ControlsTest, ControlsLeaveTheirParentWhenFreed) {
  int before = form->ControlCount();
  // From here on `edit` dangles and must not be used. The form has to forget the control as well,
  // or it would free it a second time when the fixture ends.
  delete edit;
  EXPECT_EQ(form->ControlCount(), before - 1);
  EXPECT_EQ(form->FindComponent("Edit1"), nullptr);
  // The memo moves up from 1 to 0, as the remaining controls close the gap.
  EXPECT_EQ(memo->TabOrder(), 0);
}

TEST(ApplicationTest, TheErrorBoxMessageEndsWithAFullStop) {
  const std::pair<const char*, const char*> cases[] = {
      {"Unable to write to /x/Settings.ini", "Unable to write to /x/Settings.ini."},
      {"Already ended.", "Already ended."},
      {"Shouted!", "Shouted!"},
      {"A question?", "A question?."},
      {"", ""},
  };
  // Only a closing full stop or exclamation mark counts as an end. A question mark still gets a
  // full stop, and an empty message stays empty.
  for (auto [message, shown] : cases) EXPECT_EQ(TApplication::WithFullStop(message), shown) << message;
}

TEST(ApplicationTest, TheTitleIsTheProgramFileNameWithoutExtension) {
  // Holds only while the test program has this file name and no earlier test in the process has
  // set a title.
  EXPECT_EQ(Application->Title(), "platform_ui_tests");
  Application->SetTitle("Other");
  EXPECT_EQ(Application->Title(), "Other");
  // Application is shared by the whole process, so "Other" must not stay behind for tests that run
  // later.
  Application->SetTitle("");
}

}  // namespace
