// Components: objects with a name and an owner. An owner keeps the
// components it owns in creation order, finds them by name, and frees them
// when it is freed itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/name_index.h>
#include <keepwise/platform/core/published.h>
#include <keepwise/platform/core/text.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TComponent : public TPersistent {
  KEEPWISE_PUBLISHED_CLASS(TComponent)
 public:
  // Joins `owner`'s list of owned components (at its end) unless null.
  explicit TComponent(TComponent* owner);
  // Frees the owned components, last created first, then leaves the owner.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  // An empty name or an identifier (a letter or "_", then letters, digits and
  // "_"), unique among the owner's components ignoring ASCII letter case.
  // Throws EComponentError otherwise and keeps the old name.
  void SetName(const std::string& name);

  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }

  // The owned component named `name` (ASCII letter case ignored), or null.
  // Only components owned directly are searched.
  TComponent* FindComponent(std::string_view name) const;

  // Called once the design has given the component its values.
  virtual void Loaded() {}

  // Frees the owned components, last created first. The destructor does it
  // too; a class whose components must go before its own parts calls it first.
  void DestroyComponents();

 protected:
  // Called on the owner while `component`, one it owns, is being freed, after
  // it has left the owner's list. Only its address may be used: all but its
  // TComponent part is already destroyed.
  virtual void ComponentLeaving(TComponent* component) { (void)component; }

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void IndexName(TComponent* component);
  void UnindexName(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  int32_t tag_ = 0;
  std::vector<TComponent*> components_;
  // Owned components by name, ASCII letter case ignored (a component leaves
  // the index before its name changes): an owner with many components is
  // searched once per remembered property, so a scan would make a load or
  // save grow with the square of the entries.
  TNameIndex<TComponent*, TSameTextHash, TSameTextEqual> byName_;
  size_t indexInOwner_ = 0;  // position in the owner's components_
};

}  // namespace keepwise::platform
