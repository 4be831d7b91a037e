#include <keepwise/platform/stores/change_journal.h>

#include <algorithm>
#include <cstdint>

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

void TIniJournal::RecordDelete(std::string_view section, std::string_view key, size_t place) {
  // The keys after the deleted one moved up by one place; the deleted one's
  // own write needs no replay, the delete undoes it.
  std::vector<Entry> moved;
  moved.reserve(entries_.size() + 2);
  for (Entry& entry : entries_) {
    const bool write = !entry.erase && entry.keyCount > 0;
    if (!write || !SameText(entry.section, section) || entry.firstKey + entry.keyCount <= place) {
      moved.push_back(std::move(entry));
      continue;
    }
    if (entry.firstKey > place) {
      --entry.firstKey;
      moved.push_back(std::move(entry));
      continue;
    }
    // The run holds the deleted place: the part before it stays, the part
    // after it moves up.
    const size_t after = entry.firstKey + entry.keyCount - place - 1;
    if (place > entry.firstKey) moved.push_back(Entry{entry.section, false, entry.firstKey, place - entry.firstKey});
    if (after > 0) moved.push_back(Entry{entry.section, false, place, after});
  }
  moved.push_back(Entry{std::string(section), false, 0, 0, std::string(key)});
  entries_ = std::move(moved);
}

TIniJournal TIniJournal::ReplayOn(TIniDocument& source, TIniDocument& target) const {
  TIniJournal made;
  for (const Entry& entry : entries_) {
    if (entry.erase) {
      target.EraseSection(entry.section);
      made.RecordErase(entry.section);
      continue;
    }
    if (entry.keyCount == 0) {
      if (const std::optional<size_t> place = target.DeleteKey(entry.section, entry.deletedKey)) {
        made.RecordDelete(entry.section, entry.deletedKey, *place);
      }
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
void TRegJournal::RecordDelete(std::string_view name, std::string_view text) {
  // The default value's name is empty and has no quotes to end at.
  const bool inText = !name.empty() && name.data() >= text.data() && name.data() + name.size() < text.data() + text.size();
  const bool quoted = inText && name.data()[name.size()] == '"' && name.data() - text.data() <= UINT32_MAX;
  if (!quoted) return Record(Entry::DeleteValues, name);
  const bool sameRun = !entries_.empty() && entries_.back().kind == Entry::DeleteValues &&
                       (entries_.back().text.empty() || entries_.back().text.data() == text.data());
  if (!sameRun) entries_.push_back(Entry{Entry::DeleteValues, ""});
  entries_.back().text = text;
  entries_.back().inText.push_back(static_cast<uint32_t>(name.data() - text.data()));
}

void TRegJournal::RecordSet(size_t place) {
  if (!entries_.empty() && entries_.back().kind == Entry::SetPlaces) {
    Entry& last = entries_.back();
    if (place >= last.firstPlace && place <= last.firstPlace + last.placeCount) {
      if (place == last.firstPlace + last.placeCount) ++last.placeCount;
      return;  // else set again: the replay takes its value now anyway
    }
  }
  entries_.push_back(Entry{Entry::SetPlaces, "", place, 1});
}

void TRegJournal::NamePlaces(const TRegKey& key) {
  for (Entry& entry : entries_) {
    if (entry.kind != Entry::SetPlaces) continue;
    std::string names;
    for (size_t place = entry.firstPlace; place < entry.firstPlace + entry.placeCount; ++place) {
      names += key.NameAt(place);
      names += '\0';
    }
    entry = Entry{Entry::SetValues, std::move(names)};
  }
}

void TRegJournal::Record(Entry::Kind kind, std::string_view name) {
  if (entries_.empty() || entries_.back().kind != kind) entries_.push_back(Entry{kind, ""});
  entries_.back().names += name;
  entries_.back().names += '\0';
}

namespace {

// Sets the value `name` on the key at `path` in `target` as `source` has it
// now; a value gone from `source` was deleted later, and that delete follows.
void ReplaySet(const TRegKey& source, TRegHive& target, const std::vector<std::string>& path, std::string_view name) {
  if (const TFoundValue value = source.FindValue(name)) target.AddKey(path).SetValue(name, value->type, value->data);
}

}  // namespace

void TRegJournal::ReplayOn(const TRegKey& source, TRegHive& target, const std::vector<std::string>& path) const {
  for (const Entry& entry : entries_) {
    if (entry.kind == Entry::CreateKey) {
      target.AddKey(path);
      continue;
    }
    if (entry.kind == Entry::SetPlaces) {
      for (size_t place = entry.firstPlace; place < entry.firstPlace + entry.placeCount; ++place) {
        ReplaySet(source, target, path, source.NameAt(place));
      }
      continue;
    }
    for (const uint32_t offset : entry.inText) {
      const std::string_view name = entry.text.substr(offset);
      if (TRegKey* key = target.FindKey(path)) key->DeleteValue(name.substr(0, name.find('"')));
    }
    std::string_view names = entry.names;
    for (size_t end; (end = names.find('\0')) != names.npos; names.remove_prefix(end + 1)) {
      const std::string_view name = names.substr(0, end);
      if (entry.kind == Entry::SetValues) {
        ReplaySet(source, target, path, name);
      } else if (TRegKey* key = target.FindKey(path)) {
        key->DeleteValue(name);
      }
    }
  }
}

}  // namespace keepwise::platform
