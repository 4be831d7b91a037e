#include <keepwise/platform/stores/change_journal.h>

#include <algorithm>

#include <keepwise/platform/core/text.h>
#include <keepwise/platform/stores/ini_document.h>

namespace keepwise::platform {

void TIniJournal::RecordErase(std::string_view section) {
  // An erase undoes every earlier change of its section, so those need no
  // replay, and its own place among the other sections' changes does not
  // matter: the journal keeps one erase of a section at most.
  std::erase_if(entries_, [&](const Entry& entry) { return SameText(entry.section, section); });
  entries_.push_back(Entry{std::string(section), true});
}

void TIniJournal::RecordWrite(std::string_view section, size_t key) {
  if (!entries_.empty()) {
    Entry& last = entries_.back();
    if (!last.erase && SameText(last.section, section) && key >= last.firstKey && key <= last.firstKey + last.keyCount) {
      if (key == last.firstKey + last.keyCount) ++last.keyCount;
      return;  // else written again: the replay takes its value now anyway
    }
  }
  entries_.push_back(Entry{std::string(section), false, key, 1});
}

TIniJournal TIniJournal::ReplayOn(TIniDocument& source, TIniDocument& target) const {
  TIniJournal made;
  for (const Entry& entry : entries_) {
    if (entry.erase) {
      target.EraseSection(entry.section);
      made.RecordErase(entry.section);
      continue;
    }
    for (size_t key = entry.firstKey; key < entry.firstKey + entry.keyCount; ++key) {
      const std::string name(source.KeyAt(entry.section, key));
      made.RecordWrite(entry.section, target.Write(entry.section, name, source.ReadOr(entry.section, name, "")));
    }
  }
  return made;
}

}  // namespace keepwise::platform
