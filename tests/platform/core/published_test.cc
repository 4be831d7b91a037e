/*
 * Reads and writes published properties by name, as text, on small classes declared here. Each
 * class lists its properties in KEEPWISE_PUBLISH_CLASS; GetPropText, SetPropText and LoadPropText
 * then look a name up in the object's dynamic class first and in its ancestors after that. The
 * entry found decides the rest: a field is accessed directly, a property goes through its
 * accessors, and a read-only or not loadable entry refuses certain writes with EPropertyError. The
 * tests build their own objects, so they share no state and can run in any order.
 */
#include <keepwise/platform/core/published.h>

#include <gtest/gtest.h>

#include <string>

#include <keepwise/platform/core/errors.h>

namespace published_test {

// Has one property for each kind of entry: a plain field, a field that stored text may not set, a
// getter with a setter, and a getter alone.
class TBase : public keepwise::platform::TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TBase)
 public:
  std::string caption = "base caption";
  int32_t width = 10;
  int32_t Height() const { return height_; }
  // Clamping makes the accessor visible from outside: writing -4 and reading back 0 proves that
  // the setter ran.
  void SetHeight(int32_t height) { height_ = height < 0 ? 0 : height; }
  int32_t Area() const { return width * height_; }

 private:
  int32_t height_ = 5;
};

KEEPWISE_PUBLISH_CLASS(TBase, keepwise::platform::TPersistent,
              Field("Caption", &TBase::caption),
              NotLoadable(Field("Width", &TBase::width)),
              Prop("Height", &TBase::Height, &TBase::SetHeight),
              ReadOnlyProp("Area", &TBase::Area))

// Re-publishes Caption under another field and adds a property of its own.
class TDerived : public TBase {
  KEEPWISE_PUBLISHED_CLASS(TDerived)
 public:
  std::string title = "derived title";
  bool visible = false;
};

// "CAPTION" differs from the ancestor's "Caption" only in letter case, so to the lookup they are
// one name and the search order decides which field is meant.
KEEPWISE_PUBLISH_CLASS(TDerived, TBase,
              Field("CAPTION", &TDerived::title),
              Field("Visible", &TDerived::visible))

// A node that publishes a reference to another node of its own class.
class TNode : public keepwise::platform::TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TNode)
 public:
  TNode* next = nullptr;
  int32_t value = 0;
};

// The type of Next is the very class being published here, so its type information refers back to
// itself.
KEEPWISE_PUBLISH_CLASS(TNode, keepwise::platform::TPersistent,
              Field("Next", &TNode::next),
              Field("Value", &TNode::value))

}  // namespace published_test

namespace {

using keepwise::platform::GetPropText;
using keepwise::platform::SetPropText;
using published_test::TBase;
using published_test::TDerived;

TEST(Published, FindsPropertiesIgnoringAsciiLetterCase) {
  TBase object;
  for (const char* name : {"Caption", "CAPTION", "caption", "cApTiOn"}) {
    EXPECT_EQ(GetPropText(object, name), "base caption") << name;
  }
  SetPropText(object, "wIDTH", "33");
  EXPECT_EQ(object.width, 33);
}

TEST(Published, SearchesTheClassThenItsAncestorsFirstMatchWinning) {
  TDerived object;
  // The derived class's own Caption hides the ancestor's.
  EXPECT_EQ(GetPropText(object, "caption"), "derived title");
  // A write finds the same entry as a read: title changes, while the ancestor's field of that name
  // keeps its value.
  SetPropText(object, "Caption", "new title");
  EXPECT_EQ(object.title, "new title");
  EXPECT_EQ(object.caption, "base caption");
  // Properties only the ancestor publishes are found there.
  SetPropText(object, "Width", "7");
  EXPECT_EQ(object.width, 7);
  SetPropText(object, "Visible", "true");
  EXPECT_TRUE(object.visible);
  // The ancestor knows nothing of what its descendants add.
  TBase base;
  // FindProperty reports a missing name with a null pointer; the text functions turn the same miss
  // into an exception.
  EXPECT_EQ(TBase::StaticClassInfo().FindProperty("Visible"), nullptr);
  EXPECT_THROW(GetPropText(base, "Visible"), keepwise::platform::EPropertyError);
  EXPECT_TRUE(TDerived::StaticClassInfo().InheritsFrom(TBase::StaticClassInfo()));
  EXPECT_FALSE(TBase::StaticClassInfo().InheritsFrom(TDerived::StaticClassInfo()));
}

TEST(Published, ClassInfoFollowsTheDynamicClass) {
  TDerived derived;
  // The static type publishes none of these names, so the answers can only come from the object's
  // own class.
  const keepwise::platform::TObject& object = derived;
  EXPECT_EQ(object.ClassName(), "TDerived");
  EXPECT_EQ(GetPropText(object, "Caption"), "derived title");
}

TEST(Published, AccessorsRunOnReadAndWrite) {
  TBase object;
  SetPropText(object, "Height", "-4");  // the setter clamps
  EXPECT_EQ(GetPropText(object, "Height"), "0");
  SetPropText(object, "Height", "6");
  // Area is computed at the time of reading: width 10 * height 6 = 60.
  EXPECT_EQ(GetPropText(object, "Area"), "60");
}

TEST(Published, AClassMayPublishAReferenceToItsOwnClass) {
  published_test::TNode node;
  SetPropText(node, "Value", "4");
  EXPECT_EQ(GetPropText(node, "Value"), "4");
  // A null reference reads as the text "0".
  EXPECT_EQ(GetPropText(node, "Next"), "0");
  const keepwise::platform::TPropInfo* next = published_test::TNode::StaticClassInfo().FindProperty("next");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->type->kind, keepwise::platform::TTypeKind::tkClass);
  EXPECT_EQ(next->type->name, "TNode");
}

TEST(Published, UnknownPropertyFailsBothWays) {
  TBase object;
  try {
    GetPropText(object, "Colour");
    ADD_FAILURE() << "no exception";
  } catch (const keepwise::platform::EPropertyError& e) {
    // The message repeats the name as the caller spelled it, since there is no published spelling
    // to show.
    EXPECT_EQ(e.Message(), "Property Colour does not exist");
  }
  EXPECT_THROW(SetPropText(object, "Colour", "1"), keepwise::platform::EPropertyError);
  EXPECT_THROW(SetPropText(object, "", "1"), keepwise::platform::EPropertyError);
  // Names are matched whole and untrimmed, so one trailing blank makes another name.
  EXPECT_THROW(SetPropText(object, "Caption ", "x"), keepwise::platform::EPropertyError);
  EXPECT_EQ(object.caption, "base caption");
}

TEST(Published, APropertyNotLoadableIsRefusedToStoredTextOnly) {
  TBase object;
  EXPECT_THROW(keepwise::platform::LoadPropText(object, "width", "3"), keepwise::platform::EPropertyError);
  EXPECT_EQ(object.width, 10);
  keepwise::platform::LoadPropText(object, "Caption", "loaded");
  EXPECT_EQ(object.caption, "loaded");
  SetPropText(object, "Width", "3");  // the program itself may still set it
  EXPECT_EQ(object.width, 3);
  TDerived derived;  // and a descendant inherits the mark
  EXPECT_THROW(keepwise::platform::LoadPropText(derived, "Width", "3"), keepwise::platform::EPropertyError);
}

TEST(Published, ReadOnlyPropertyCannotBeWritten) {
  TBase object;
  try {
    SetPropText(object, "area", "1");
    ADD_FAILURE() << "no exception";
  } catch (const keepwise::platform::EPropertyError& e) {
    // The caller asked for "area"; the message shows the published spelling.
    EXPECT_EQ(e.Message(), "Property Area is read-only");
  }
  EXPECT_EQ(GetPropText(object, "Area"), "50");
}

}  // namespace
