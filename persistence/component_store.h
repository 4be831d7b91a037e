// One call's view of the store a component chose, opened for its owner: the
// owner's section of the INI file or the owner's registry key.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <keepwise/persistence/keepwise.h>

namespace keepwise {

class TComponentStore {
 public:
  virtual ~TComponentStore() = default;
  // Calls `load(name, text)` for each stored entry, in the store's order,
  // where text() reads the entry's text; the store must not change until
  // the visit returns.
  using TLoad = std::function<void(const std::string& name, const std::function<std::string()>& text)>;
  virtual void VisitEntries(const TLoad& load) = 0;
  // Throws when the store cannot be written (an INI file, a registry key
  // that cannot be opened or created), before anything is removed.
  virtual void Empty() = 0;
  virtual void Write(const std::string& name, const std::string& value) = 0;
  virtual void Close() = 0;
  // Where the store is, in words, for the trace: the file really read or
  // written once the store has chosen it.
  virtual std::string Where() const = 0;
  // What the store did that the user should hear of (a lock gone without, a
  // link not followed), each once.
  virtual std::vector<std::string> TakeNotes() = 0;
};

// The store `target` names for the owner `ownerName`: the section of that
// name in `iniFile` (relative to the program's folder unless absolute), or
// the key of that name below HKEY_CURRENT_USER\`regKey`.
std::unique_ptr<TComponentStore> OpenComponentStore(TStoreTarget target, const std::string& iniFile,
                                                    const std::string& regKey, const std::string& ownerName);

}  // namespace keepwise
