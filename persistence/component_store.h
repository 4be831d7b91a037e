// One call's view of the store a component chose, opened for its owner: the
// owner's section of the INI file or the owner's registry key.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/persistence/store_target.h>

namespace keepwise {

class TComponentStore {
 public:
  virtual ~TComponentStore() = default;

  // Calls `visit(name, text, refusal)` with each stored entry, in the
  // store's order: its name and its text, or, for an entry held in a form
  // that reads as no text (a registry value of another type), "" with the
  // store's exception for it as `refusal` (null for an entry that reads as
  // text). The views last for the call; the store must not change until the
  // visit returns.
  using TVisit =
      std::function<void(std::string_view name, std::string_view text, const std::exception_ptr& refusal)>;
  virtual void VisitEntries(const TVisit& visit) = 0;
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
