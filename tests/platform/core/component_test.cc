/*
 * Checks how components own, find, name and free one another. Most tests build a small tree by
 * passing an owner to the constructor, then look at it through the owner's list or FindComponent.
 * Renaming and deleting a component must both show at once in its owner's lookups, and one large
 * test compares those lookups with a plain array of pointers. Components made with new are left to
 * their owner to free, unless a test deletes them itself.
 */
#include <keepwise/platform/core/component.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <keepwise/platform/core/errors.h>

namespace {

using keepwise::platform::TComponent;

// Records its name in `log` when destroyed.
class TLoggedComponent : public TComponent {
 public:
  // The log is kept by reference and written in the destructor, so it must outlive the component.
  TLoggedComponent(TComponent* owner, const std::string& name, std::vector<std::string>& log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  // Runs before the base destructor, while the name can still be read.
  ~TLoggedComponent() override { log_.push_back(Name()); }

 private:
  std::vector<std::string>& log_;
};

TEST(Component, OwnerListsItsComponentsInCreationOrder) {
  TComponent owner(nullptr);
  auto* edit = new TComponent(&owner);
  auto* memo = new TComponent(&owner);
  auto* button = new TComponent(&owner);
  ASSERT_EQ(owner.ComponentCount(), 3);
  EXPECT_EQ(owner.Components(0), edit);
  EXPECT_EQ(owner.Components(1), memo);
  EXPECT_EQ(owner.Components(2), button);
  EXPECT_EQ(memo->Owner(), &owner);
  delete memo;  // leaves its owner's list
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(1), button);
}

TEST(Component, FindComponentIgnoresCaseAndSearchesOnlyDirectChildren) {
  TComponent form(nullptr);
  auto* edit = new TComponent(&form);
  edit->SetName("Edit1");
  auto* panel = new TComponent(&form);
  panel->SetName("Panel1");
  // Owned by the panel and so only a grandchild of the form: the form's lookup must miss it and
  // the panel's must find it.
  auto* inner = new TComponent(panel);
  inner->SetName("Inner1");
  EXPECT_EQ(form.FindComponent("edit1"), edit);
  EXPECT_EQ(form.FindComponent("EDIT1"), edit);
  EXPECT_EQ(form.FindComponent("Panel1"), panel);
  EXPECT_EQ(form.FindComponent("Inner1"), nullptr);
  EXPECT_EQ(panel->FindComponent("inner1"), inner);
  EXPECT_EQ(form.FindComponent("Edit1 "), nullptr);
  EXPECT_EQ(form.FindComponent(""), nullptr);
}

// Enough components that names share probe runs in the index, then every
// third freed and every fifth renamed (some back to a freed one's name): each
// name finds its component or nothing.
TEST(Component, FindComponentKeepsFindingAfterComponentsLeaveAndAreRenamed) {
  TComponent owner(nullptr);
  std::vector<TComponent*> byNumber;
  for (int i = 0; i < 3000; ++i) {
    byNumber.push_back(new TComponent(&owner));
    byNumber.back()->SetName("C" + std::to_string(i));
  }
  // Frees 0, 3, 6 and so on, 1000 of the 3000. The null marks the slot as gone for the loops
  // below.
  for (int i = 0; i < 3000; i += 3) {
    delete byNumber[i];
    byNumber[i] = nullptr;
  }
  // Takes 1, 6, 11, 16 and so on. Number 1 becomes "c0", 6 was freed and is skipped, 11 becomes
  // "Renamed11" and 16 becomes "c15".
  for (int i = 1; i < 3000; i += 5) {
    if (!byNumber[i]) continue;
    // "C<i-1>" belonged to a freed component when i-1 is a multiple of three.
    const std::string name = (i - 1) % 3 == 0 ? "c" + std::to_string(i - 1) : "Renamed" + std::to_string(i);
    byNumber[i]->SetName(name);
    EXPECT_EQ(owner.FindComponent(name), byNumber[i]) << name;
    // The old name must stop matching as soon as the new one is set.
    EXPECT_EQ(owner.FindComponent("C" + std::to_string(i)), nullptr) << i;
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "C" + std::to_string(i);
    // A component still answers to its number only if it was neither freed nor renamed.
    TComponent* expected = byNumber[i] && byNumber[i]->Name() == name ? byNumber[i] : nullptr;
    // A freed number may have passed to its neighbour: "C15" must now find component 16, whose
    // name "c15" differs only in case.
    if (i % 3 == 0 && i + 1 < 3000 && byNumber[i + 1] && byNumber[i + 1]->Name() == "c" + std::to_string(i))
      expected = byNumber[i + 1];
    EXPECT_EQ(owner.FindComponent(name), expected) << name;
  }
  EXPECT_EQ(owner.ComponentCount(), 2000);
}

TEST(Component, OwnerFreesWhatItOwnsLastCreatedFirst) {
  // Declared outside the block so that it is still there when the destructors write to it.
  std::vector<std::string> log;
  {
    auto* form = new TLoggedComponent(nullptr, "Form1", log);
    new TLoggedComponent(form, "Edit1", log);
    auto* panel = new TLoggedComponent(form, "Panel1", log);
    new TLoggedComponent(panel, "Button1", log);
    new TLoggedComponent(form, "Memo1", log);
    delete form;
  }
  // Each logs before its own components go, so an owner's entry comes first.
  EXPECT_EQ(log, (std::vector<std::string>{"Form1", "Memo1", "Panel1", "Button1", "Edit1"}));
}

TEST(Component, SetNameAcceptsIdentifiersOnly) {
  TComponent owner(nullptr);
  auto* component = new TComponent(&owner);
  for (const char* valid : {"Edit1", "_x", "a", ""}) {
    component->SetName(valid);
    EXPECT_EQ(component->Name(), valid);
  }
  component->SetName("Memo1");
  // A leading digit, a blank, a dot and a letter outside ASCII are each refused, and the earlier
  // name stays in place.
  for (const char* invalid : {"1Edit", "Edit 1", "Edit.1", " Edit1", "Ed\xC3\xA4t"}) {
    EXPECT_THROW(component->SetName(invalid), keepwise::platform::EComponentError) << invalid;
    EXPECT_EQ(component->Name(), "Memo1");
  }
}

TEST(Component, SetNameRejectsADuplicateAmongTheOwnersComponents) {
  TComponent owner(nullptr);
  auto* first = new TComponent(&owner);
  first->SetName("Edit1");
  auto* second = new TComponent(&owner);
  second->SetName("Edit2");
  try {
    second->SetName("EDIT1");
    ADD_FAILURE() << "no exception";
  } catch (const keepwise::platform::EComponentError& e) {
    // The message quotes the name asked for, in its own letter case, not the "Edit1" that it
    // clashes with.
    EXPECT_EQ(e.Message(), "A component named EDIT1 already exists");
  }
  EXPECT_EQ(second->Name(), "Edit2");
  first->SetName("EDIT1");  // renaming itself in another case is no clash
  EXPECT_EQ(first->Name(), "EDIT1");
  // Components of another owner may share the name.
  auto* nested = new TComponent(first);
  nested->SetName("Edit2");
  EXPECT_EQ(nested->Name(), "Edit2");
}

TEST(Component, NameAndTagArePublished) {
  TComponent owner(nullptr);
  // Properties are found by name in any letter case.
  keepwise::platform::SetPropText(owner, "name", "Form1");
  keepwise::platform::SetPropText(owner, "TAG", "-3");
  EXPECT_EQ(owner.Name(), "Form1");
  EXPECT_EQ(keepwise::platform::GetPropText(owner, "Tag"), "-3");
  // Setting the name as a property applies the same identifier rule as SetName and likewise leaves
  // the old name on failure.
  EXPECT_THROW(keepwise::platform::SetPropText(owner, "Name", "1x"), keepwise::platform::EComponentError);
  EXPECT_EQ(owner.Name(), "Form1");
}

}  // namespace
