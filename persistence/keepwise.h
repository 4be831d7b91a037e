// TKeepwise remembers chosen published properties of its owner and of the
// components its owner owns. Each line of StoredProps is a property path:
// "Caption" names a property of the owner, "Edit1.Text" a property of the
// owned component Edit1. SaveProps writes each listed property's value text
// to the store chosen by StoreTarget; LoadProps assigns every stored value
// back. The owner decides when either runs.
//
// With the environment variable KEEPWISE_TRACE set to anything but "" or "0"
// (read once per call), LoadProps and SaveProps write to standard error one
// line saying where the store is and one line for each entry they pass over
// and why. Otherwise they never print.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <keepwise/platform/core/component.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/persistence/store_target.h>

namespace keepwise {

class KEEPWISE_EXPORT TKeepwise : public platform::TComponent {
  KEEPWISE_PUBLISHED_CLASS(TKeepwise)
 public:
  explicit TKeepwise(platform::TComponent* owner);
  ~TKeepwise() override;

  // The component's own list of property paths, in order, duplicates kept.
  platform::TStrings* StoredProps() const { return storedProps_.get(); }
  // Copies the lines of `value`; the caller keeps its object. A null list
  // fails with EStringListError and leaves the list as it was.
  void SetStoredProps(const platform::TStrings* value) { storedProps_->Assign(value); }

  // Registry key below HKEY_CURRENT_USER under which the owner's key lies.
  const std::string& RegKey() const { return regKey_; }
  void SetRegKey(const std::string& value) { regKey_ = value; }
  // INI file name: a relative one is taken from the folder of the running
  // executable, an absolute one ("/" or "\\" first) is used as it stands.
  const std::string& IniFile() const { return iniFile_; }
  void SetIniFile(const std::string& value) { iniFile_ = value; }
  TStoreTarget StoreTarget() const { return storeTarget_; }
  void SetStoreTarget(TStoreTarget value) { storeTarget_ = value; }

  // Assigns every value stored for the owner to its property, in the order of
  // the store; entries that name nothing the owner has, or whose text does
  // not convert, are passed over. Does nothing when StoredProps is empty or
  // there is no owner. No failure leaves it.
  void LoadProps();

  // Replaces what the store holds for the owner by the current value of every
  // property that StoredProps names. Does nothing when StoredProps is empty.
  // A property that cannot be read or written is passed over. Throws
  // EIniFileException "Unable to write to <path>" when the INI file cannot be
  // written (before anything is written, or when the new file cannot replace
  // the old one), ERegistryException naming the key when the registry key
  // cannot be opened or the hive cannot be written, and EComponentError when
  // the component has no owner.
  void SaveProps();

  // What is wrong with StoredProps, for a program's own test to show: one
  // text for each line that does not name a published property, readable,
  // writable and with a text form, of the owner or of a component the owner
  // owns, as "<line>: <reason>", for example
  //   "TitelEdit.Text: the owner has no component named TitelEdit"
  //   "Notes.Lines: an object reference has no text form"
  // and, first, a text for a component without an owner or an owner without
  // a Name. Empty when every line is good. Lines are taken as SaveProps takes
  // them (blanks around a line dropped, blank lines passed over); the check
  // only looks, it changes nothing and opens no store.
  std::vector<std::string> CheckStoredProps() const;

 private:
  // Initialised in this order at construction.
  TStoreTarget storeTarget_;
  std::string iniFile_;
  std::string regKey_;
  std::unique_ptr<platform::TStringList> storedProps_;
};

}  // namespace keepwise
