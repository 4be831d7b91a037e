#include <keepwise/persistence/stored_props.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <keepwise/persistence/component_store.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/locale_settings.h>
#include <keepwise/platform/core/strings.h>
#include <keepwise/platform/core/text.h>

namespace keepwise {

TPropertyPath::TPropertyPath(std::string_view path) {
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    property = path;
  } else {
    object = path.substr(0, dot);
    property = path.substr(dot + 1);
  }
}

std::string TPropertyPath::StoredName() const { return object.empty() ? property : object + "." + property; }

TObjectModel::~TObjectModel() = default;
TStoredLines::~TStoredLines() = default;

namespace {

// Why `path` names nothing a save can write and a load can assign back;
// empty when it names such a property. A path that finds its object but
// names no property after the "." is the same mistake in every object model.
std::string ProblemOf(const TPropertyPath& path, const TObjectModel& owner) {
  if (path.property.empty() && owner.Find(path)) return "the path names no property after the \".\"";
  return owner.ProblemOf(path);
}

// The trace that a developer turns on with KEEPWISE_TRACE: each line on
// standard error, whole, so lines from one call stay apart from others.
class TTrace {
 public:
  TTrace(const char* operation, const TComponentDesign& design, const TObjectModel* owner) : on_(Wanted()) {
    if (!on_) return;
    prefix_ = std::string("keepwise: ") + operation;
    if (!owner) return;
    const std::string name = owner->OwnerName();
    prefix_ += " of " + (name.empty() ? "a " + owner->OwnerClassName() + " without " + design.aOwnerNameWord : name);
  }
  bool On() const { return on_; }
  void Say(std::string_view text) const {
    if (!on_) return;
    std::string line = prefix_ + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  void PassOver(std::string_view entry, std::string_view why) const {
    if (on_) Say("passes over " + std::string(entry) + ": " + std::string(why));
  }
  // Why an entry failed: what is wrong with its path when something is,
  // otherwise what the failure said (a text that does not convert).
  void PassOver(const TPropertyPath& path, const TObjectModel& owner, const std::exception& failure) const {
    if (!on_) return;
    std::string why = ProblemOf(path, owner);
    PassOver(path.StoredName(), why.empty() ? FailureText(failure) : why);
  }

 private:
  static bool Wanted() {
    const char* value = std::getenv("KEEPWISE_TRACE");
    return value && *value && std::string_view(value) != "0";
  }

  bool on_;
  std::string prefix_;
};

// The paths the list names, found by their stored names as the stores find
// entries: without regard to ASCII letter case. The index is made at the
// first lookup, so that a load that never asks (a component that assigns
// every stored entry, with no entry that needs its line) never pays for it.
class TListedPaths {
 public:
  explicit TListedPaths(const TStoredLines& lines) : lines_(lines) {}
  // The listed path stored under `storedName`; null when the list names none.
  const TPropertyPath* Find(const std::string& storedName) const {
    if (!paths_) Index();
    auto found = paths_->find(storedName);
    return found == paths_->end() ? nullptr : &found->second;
  }

 private:
  void Index() const {
    paths_.emplace();
    paths_->reserve(lines_.Count());
    for (size_t i = 0; i < lines_.Count(); ++i) {
      const std::string trimmed = platform::Trim(lines_.Line(i));
      if (trimmed.empty()) continue;
      TPropertyPath path(trimmed);
      std::string name = path.StoredName();
      paths_->emplace(std::move(name), std::move(path));
    }
  }

  const TStoredLines& lines_;
  mutable std::optional<
      std::unordered_map<std::string, TPropertyPath, platform::TSameTextHash, platform::TSameTextEqual>>
      paths_;
};

// Loads one stored entry into the property it names; an entry that names
// nothing or does not apply is passed over.
void LoadEntry(const TComponentDesign& design, std::string_view name, std::string_view text,
               const std::exception_ptr& refusal, TObjectModel& owner, const TListedPaths& listed,
               const TTrace& trace) {
  if (name.empty()) {
    trace.PassOver("an entry without a name", "it names no property");
    return;
  }
  const TPropertyPath stored(name);
  const bool listedOnly = design.entries == TComponentDesign::listedEntriesOnly;
  const std::string storedName = stored.StoredName();
  const TPropertyPath* listedPath = listedOnly ? listed.Find(storedName) : nullptr;
  if (listedOnly && !listedPath) {
    trace.PassOver(name, std::string(design.listName) + " does not list it");
    return;
  }
  // A component that loads listed entries only finds the object as its list
  // spells the path: its object model may tell letter case apart where the
  // store does not.
  const TPropertyPath& path = listedOnly ? *listedPath : stored;
  const TObjectRef object = owner.Find(path);
  if (!object) {
    if (trace.On()) trace.PassOver(name, ProblemOf(path, owner));
    return;
  }
  if (std::string why = owner.WhyKept(object, path); !why.empty()) {
    trace.PassOver(name, why);
    return;
  }
  if (!listedOnly) {
    if (std::string why = owner.LoadsOnlyWhenListed(object, path);
        !why.empty() && !listed.Find(storedName)) {
      trace.PassOver(name, why + ", which a stored entry may change only when " + design.listName + " lists " +
                               path.StoredName());
      return;
    }
  }
  try {
    if (refusal) std::rethrow_exception(refusal);
    if (text.empty() && design.emptyText == TComponentDesign::passOverEmptyText) {
      trace.PassOver(name, "the stored text is empty, so nothing is assigned");
    } else {
      owner.WriteText(object, path, text);
    }
  } catch (const std::exception& failure) {
    // One entry that does not apply, or that the store holds as no text,
    // must not keep the others from loading.
    trace.PassOver(path, owner, failure);
  }
}

// The stored texts of the entries whose values the owner cannot know now, by
// stored name, read before a save empties the store so that it can write
// them back as they were. Empty, without a look at the store, when every
// value is known.
using TKeptEntries = std::unordered_map<std::string, std::string, platform::TSameTextHash, platform::TSameTextEqual>;
TKeptEntries KeptEntries(const TStoredLines& lines, const TObjectModel& owner, TComponentStore& store) {
  TKeptEntries kept;
  if (owner.KnowsEveryValue()) return kept;
  for (size_t i = 0; i < lines.Count(); ++i) {
    const TPropertyPath path(platform::Trim(lines.Line(i)));
    if (path.property.empty()) continue;
    if (const TObjectRef object = owner.Find(path); object && !owner.WhyKept(object, path).empty()) {
      kept[path.StoredName()];
    }
  }
  if (kept.empty()) return kept;
  TKeptEntries stored;
  // An entry the store holds as no text fails the save, before the store is
  // emptied: there is nothing to write back in its place.
  store.VisitEntries([&](std::string_view name, std::string_view text, const std::exception_ptr& refusal) {
    if (!kept.count(name) || stored.count(name)) return;
    if (refusal) std::rethrow_exception(refusal);
    stored.emplace(name, text);
  });
  return stored;
}

// Saves the property that one line of the list names; a line that names
// nothing, or a property that cannot be read or written, is passed over.
void SaveLine(const TComponentDesign& design, size_t index, const std::string& line, const TObjectModel& owner,
              const TKeptEntries& kept, TComponentStore& store, const TTrace& trace) {
  const std::string trimmed = platform::Trim(line);
  if (trimmed.empty()) {
    trace.PassOver("line " + std::to_string(index + 1) + " of " + design.listName, "it is blank");
    return;
  }
  const TPropertyPath path(trimmed);
  const TObjectRef object = owner.Find(path);
  if (!object) {
    if (trace.On()) trace.PassOver(trimmed, ProblemOf(path, owner));
    return;
  }
  try {
    if (std::string why = owner.WhyKept(object, path); !why.empty()) {
      auto stored = kept.find(path.StoredName());
      if (stored != kept.end()) store.Write(path.StoredName(), stored->second);
      trace.Say("keeps " + path.StoredName() + " as the store held it: " + why);
      return;
    }
    store.Write(path.StoredName(), owner.ReadText(object, path));
    if (trace.On()) {
      std::string problem = ProblemOf(path, owner);
      if (!problem.empty()) trace.Say("writes " + path.StoredName() + ", which will never load: " + problem);
    }
  } catch (const std::exception& failure) {
    // A property that has no text form, or one entry that cannot be
    // written, must not keep the other entries from being saved.
    trace.PassOver(path, owner, failure);
  }
}

void SayNotes(TComponentStore& store, const TTrace& trace) {
  for (const std::string& note : store.TakeNotes()) trace.Say(note);
}

// Runs one step of a save; when it fails, the trace hears what the store
// noted and, after `onFailure`, why it failed, and the failure goes on.
void TracedStep(TComponentStore& store, const TTrace& trace, const std::string& onFailure,
                const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& failure) {
    SayNotes(store, trace);
    trace.Say(onFailure + FailureText(failure));
    throw;
  }
}

}  // namespace

void LoadStoredProps(const TComponentDesign& design, const TStoredPropsSettings& settings, TObjectModel* owner) {
  const TTrace trace(design.loadName, design, owner);
  if (settings.lines.Count() == 0 || !owner) {
    trace.Say(owner ? std::string(design.listName) + " is empty: nothing is loaded"
                    : "the component has no owner: nothing is loaded");
    return;
  }
  // One answer from the user's locale for every value this load converts.
  platform::TFormatSettingsScope formatSettings;
  const TListedPaths listed(settings.lines);
  try {
    std::unique_ptr<TComponentStore> store =
        OpenComponentStore(settings.storeTarget, settings.iniFile, settings.regKey, owner->OwnerName());
    if (trace.On()) trace.Say("reads " + store->Where());
    // The entries are visited where the store keeps them: a list of their
    // names would be the largest block of memory a large load holds.
    store->VisitEntries([&](std::string_view name, std::string_view text, const std::exception_ptr& refusal) {
      LoadEntry(design, name, text, refusal, *owner, listed, trace);
    });
    SayNotes(*store, trace);
    store->Close();
  } catch (const std::exception& failure) {
    // Loading restores what it can; a store that cannot be read or created
    // leaves the owner as designed.
    trace.Say("loads nothing more: " + FailureText(failure));
  }
}

void SaveStoredProps(const TComponentDesign& design, const TStoredPropsSettings& settings, TObjectModel* owner) {
  const TTrace trace(design.saveName, design, owner);
  if (settings.lines.Count() == 0) {
    trace.Say(std::string(design.listName) + " is empty: nothing is saved and the store keeps what it holds");
    return;
  }
  if (!owner) {
    throw platform::EComponentError(
        platform::Format("%s has no owner whose properties it could save", {settings.componentName}));
  }
  std::unique_ptr<TComponentStore> store =
      OpenComponentStore(settings.storeTarget, settings.iniFile, settings.regKey, owner->OwnerName());
  // One answer from the user's locale for every value this save converts.
  platform::TFormatSettingsScope formatSettings;
  const TKeptEntries kept = KeptEntries(settings.lines, *owner, *store);
  TracedStep(*store, trace, "writes nothing: ", [&] { store->Empty(); });
  // Said once the store has chosen the file it writes: the per-user copy,
  // when the program's own file cannot be written.
  if (trace.On()) trace.Say("writes " + store->Where());
  for (size_t i = 0; i < settings.lines.Count(); ++i) {
    SaveLine(design, i, settings.lines.Line(i), *owner, kept, *store, trace);
  }
  TracedStep(*store, trace, "fails: ", [&] { store->Close(); });
  SayNotes(*store, trace);
}

std::vector<std::string> CheckStoredProps(const TComponentDesign& design, const TStoredLines& lines,
                                          const TObjectModel* owner) {
  std::vector<std::string> problems;
  if (!owner) return {"the component has no owner whose properties it could remember"};
  if (owner->OwnerName().empty()) {
    problems.push_back("the owner, a " + owner->OwnerClassName() + ", has no " + design.ownerNameWord +
                       ": its entries would go to a section or key without a name");
  }
  for (size_t i = 0; i < lines.Count(); ++i) {
    const std::string trimmed = platform::Trim(lines.Line(i));
    if (trimmed.empty()) continue;
    if (std::string problem = ProblemOf(TPropertyPath(trimmed), *owner); !problem.empty()) {
      problems.push_back(trimmed + ": " + problem);
    }
  }
  return problems;
}

std::string AccessProblem(TPropertyAccess access, const std::string& property, const std::string& className) {
  const std::string subject = "the property " + property + " of " + className;
  switch (access) {
    case TPropertyAccess::readable: return "";
    case TPropertyAccess::notReadable: return subject + " cannot be read";
    case TPropertyAccess::readOnly: return subject + " is read-only: it would be saved and never loaded";
    case TPropertyAccess::neverLoaded:
      return subject + " is never loaded from a store: it would be saved and never loaded";
  }
  return "";
}

std::string InsideAProperty(const std::string& reason) {
  return "a path cannot reach inside a property (" + reason + ")";
}

std::string FailureText(const std::exception& failure) {
  const auto* platformError = dynamic_cast<const platform::Exception*>(&failure);
  if (!platformError || platformError->Reason().empty()) return failure.what();
  return std::string(failure.what()) + " (" + platformError->Reason() + ")";
}

}  // namespace keepwise
