/*
 * Maintains the ownership tree of components and each owner's index of their names. A component
 * joins its owner's list when constructed and, when destroyed, first frees what it owns and then
 * leaves that list. Renaming passes through the owner, which checks for a clash and moves the
 * index entry. The index asks components for their names while probing, so its entries and name_
 * must change in step.
 */
#include <keepwise/platform/core/component.h>

#include <algorithm>

#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

KEEPWISE_PUBLISH_CLASS(TComponent, TPersistent,
              // Components are found by name, so stored text renaming one would
              // send later saves to a section or key that is never loaded.
              NotLoadable(Prop("Name", &TComponent::Name, &TComponent::SetName)),
              Prop("Tag", &TComponent::Tag, &TComponent::SetTag))

namespace {

bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool IsIdentifier(std::string_view name) {
  if (name.empty() || !IsIdentifierStart(name[0])) return false;
  return std::all_of(name.begin(), name.end(), IsIdentifierChar);
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->Insert(this);
}

TComponent::~TComponent() {
  // Owned components call back into this object as they go, so they are freed while its list and
  // index still exist. A derived class's ComponentLeaving is no longer reached from here.
  DestroyComponents();
  if (owner_) {
    owner_->Remove(this);
    owner_->ComponentLeaving(this);
  }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    delete last;  // its destructor removes it from components_
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsIdentifier(name)) {
    throw EComponentError(Format("Component name \"%s\" is not a valid identifier", {name}));
  }
  // Changing only the case, as from "edit1" to "Edit1", finds this component itself and is
  // allowed. Both checks throw before anything changes.
  if (owner_ && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this) throw EComponentError(Format("A component named %s already exists", {name}));
  }
  // The entry is looked up by the old name, so this must precede the assignment.
  if (owner_) owner_->UnindexName(this);
  name_ = name;
  if (owner_) owner_->IndexName(this);
}

namespace {

std::string_view NameOf(const TComponent* component) { return component->Name(); }

}  // namespace

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  return byName_.Find(name, NameOf).value_or(nullptr);
}

void TComponent::Insert(TComponent* component) {
  component->indexInOwner_ = components_.size();
  components_.push_back(component);
  IndexName(component);
}

void TComponent::Remove(TComponent* component) {
  UnindexName(component);
  size_t index = component->indexInOwner_;
  if (index >= components_.size() || components_[index] != component) return;
  // Later components move down one place: removing index 0 of three leaves the others at 0 and 1.
  components_.erase(components_.begin() + static_cast<std::ptrdiff_t>(index));
  // Owners free their components last first, so this loop is usually empty.
  for (size_t i = index; i < components_.size(); ++i) components_[i]->indexInOwner_ = i;
}

void TComponent::IndexName(TComponent* component) {
  if (!component->Name().empty()) byName_.Insert(component, component->Name(), NameOf);
}

void TComponent::UnindexName(TComponent* component) {
  if (component->Name().empty()) return;
  // The identity test keeps the entry if the name leads to another component.
  byName_.Erase(component->Name(), NameOf, [component](const TComponent* indexed) { return indexed == component; });
}

}  // namespace keepwise::platform
