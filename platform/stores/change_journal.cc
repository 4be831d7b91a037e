#include <keepwise/platform/stores/change_journal.h>

#include <algorithm>

#include <keepwise/platform/core/text.h>
#include <keepwise/platform/stores/ini_document.h>
#include <keepwise/platform/stores/reg_hive.h>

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

void TRegJournal::RecordCreateKey() { entries_.push_back(Entry{Entry::CreateKey, ""}); }
void TRegJournal::RecordSet(std::string_view name) { Record(Entry::SetValues, name); }
void TRegJournal::RecordDelete(std::string_view name) { Record(Entry::DeleteValues, name); }

void TRegJournal::Record(Entry::Kind kind, std::string_view name) {
  if (entries_.empty() || entries_.back().kind != kind) entries_.push_back(Entry{kind, ""});
  entries_.back().names += name;
  entries_.back().names += '\0';
}

void TRegJournal::ReplayOn(const TRegKey& source, TRegHive& target, const std::vector<std::string>& path) const {
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::CreateKey) {
      target.AddKey(path);
      continue;
    }
    std::string_view names = entry.names;
    for (size_t end; (end = names.find('\0')) != names.npos; names.remove_prefix(end + 1)) {
      const std::string_view name = names.substr(0, end);
      if (entry.kind == Entry::DeleteValues) {
        if (TRegKey* key = target.FindKey(path)) key->DeleteValue(name);
      } else if (const TFoundValue value = source.FindValue(name)) {
        // A value gone from `source` was deleted later; that delete follows.
        target.AddKey(path).SetValue(name, value->type, value->data);
      }
    }
  }
}

}  // namespace keepwise::platform
