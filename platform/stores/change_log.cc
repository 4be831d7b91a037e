#include <keepwise/platform/stores/change_log.h>

#include <unordered_set>

#include <keepwise/platform/core/text.h>
#include <keepwise/platform/stores/ini_document.h>
#include <keepwise/platform/stores/reg_hive.h>

namespace keepwise::platform {

namespace {

void PutLength(std::string& rep, size_t length) {
  // Seven bits a byte, the high bit set on all but the last.
  for (; length >= 0x80; length >>= 7) rep += static_cast<char>(length | 0x80);
  rep += static_cast<char>(length);
}

std::string_view TakeText(std::string_view& rep) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(rep.front());
    rep.remove_prefix(1);
    length |= static_cast<size_t>(byte & 0x7f) << shift;
    if (byte < 0x80) break;
  }
  const std::string_view text = rep.substr(0, length);
  rep.remove_prefix(length);
  return text;
}

// A scope and a name as one text, for finding them in any ASCII case.
std::string KeyOf(std::string_view scope, std::string_view name) {
  std::string key;
  key.reserve(scope.size() + 1 + name.size());
  key.append(scope).append(1, '\0').append(name);
  return key;
}

// The forms of a logged registry value (see LoggedRegValue).
constexpr char kLoggedData = 'D';
constexpr char kLoggedText = 'T';

using TTextSet = std::unordered_set<std::string, TSameTextHash, TSameTextEqual>;

}  // namespace

void TChangeLog::Set(std::string_view scope, std::string_view name, std::string_view value) {
  if (!rep_.empty()) {
    std::string_view rest = std::string_view(rep_).substr(lastStart_);
    const TRecord last = TakeRecord(rest);
    if (last.kind == TKind::Set && last.scope == scope && last.name == name) rep_.resize(lastStart_);
  }
  Append(TKind::Set, scope, name, value);
}

void TChangeLog::Delete(std::string_view scope, std::string_view name) { Append(TKind::Delete, scope, name, {}); }
void TChangeLog::Erase(std::string_view scope) { Append(TKind::Erase, scope, {}, {}); }
void TChangeLog::Add(std::string_view scope) { Append(TKind::Add, scope, {}, {}); }

void TChangeLog::Append(TKind kind, std::string_view scope, std::string_view name, std::string_view value) {
  lastStart_ = rep_.size();
  rep_ += static_cast<char>(kind);
  for (const std::string_view text : {scope, name, value}) {
    PutLength(rep_, text.size());
    rep_.append(text);
  }
}

TChangeLog::TRecord TChangeLog::TakeRecord(std::string_view& rep) {
  const auto kind = static_cast<TKind>(rep.front());
  rep.remove_prefix(1);
  const std::string_view scope = TakeText(rep), name = TakeText(rep);
  return TRecord{kind, scope, name, TakeText(rep)};
}

std::vector<TChangeLog::TRecord> TChangeLog::Records() const {
  std::vector<TRecord> records;
  for (std::string_view rep = rep_; !rep.empty();) records.push_back(TakeRecord(rep));
  return records;
}

std::vector<bool> TChangeLog::Undone(const std::vector<TRecord>& records) {
  // Walked from the end, each record learns what later ones undo.
  std::vector<bool> undone(records.size());
  TTextSet deletedLater, erasedLater;
  for (size_t i = records.size(); i-- > 0;) {
    const TRecord& record = records[i];
    undone[i] = erasedLater.contains(std::string(record.scope)) ||
                (record.kind == TKind::Set && deletedLater.contains(KeyOf(record.scope, record.name)));
    if (record.kind == TKind::Delete) deletedLater.insert(KeyOf(record.scope, record.name));
    if (record.kind == TKind::Erase) erasedLater.emplace(record.scope);
  }
  return undone;
}

void TChangeLog::Iterate(THandler& handler) const {
  const std::vector<TRecord> records = Records();
  const std::vector<bool> undone = Undone(records);
  for (size_t i = 0; i < records.size(); ++i) {
    const TRecord& record = records[i];
    if (undone[i]) continue;
    switch (record.kind) {
      case TKind::Set:
        handler.Set(record.scope, record.name, record.value);
        break;
      case TKind::Delete:
        handler.Delete(record.scope, record.name);
        break;
      case TKind::Erase:
        handler.Erase(record.scope);
        break;
      case TKind::Add:
        handler.Add(record.scope);
        break;
    }
  }
}

void TChangeLog::Clear() {
  rep_.clear();
  lastStart_ = 0;
}

namespace {

// Makes the changes of a log on another document, and records them as made
// there (names spelled as that document spells them), for the log that
// stands in for the first once the document does.
class TIniReplay final : public TChangeLog::THandler {
 public:
  TIniReplay(TIniDocument& target, TChangeLog& made, TIniDocument* madeAnewIn)
      : target_(target), made_(made), madeAnewIn_(madeAnewIn) {}

  void Set(std::string_view section, std::string_view key, std::string_view value) override {
    made_.Set(section, target_.KeyAt(section, target_.Write(section, key, value)), value);
  }
  void Delete(std::string_view section, std::string_view key) override {
    if (target_.DeleteKey(section, key)) made_.Delete(section, key);
  }
  void Erase(std::string_view section) override {
    target_.EraseSection(section);
    made_.Erase(section);
  }
  // The section written anew after its erase, copied whole where its first
  // write would have put it.
  void Add(std::string_view section) override {
    if (!madeAnewIn_) return;
    madeAnewIn_->VisitEntries(section, [&](std::string_view key, std::string_view raw) {
      target_.Write(section, key, TIniDocument::DecodeValue(raw));
    });
    made_.Add(section);
  }

 private:
  TIniDocument& target_;
  TChangeLog& made_;
  TIniDocument* madeAnewIn_;
};

// Makes the changes logged on the open key (the log's scope is always that
// key) on the key at `path` in another hive.
class TRegReplay final : public TChangeLog::THandler {
 public:
  TRegReplay(TRegHive& target, const std::vector<std::string>& path) : target_(target), path_(path) {}

  void Set(std::string_view, std::string_view name, std::string_view value) override {
    TRegKey& key = target_.AddKey(path_);
    if (value.front() == kLoggedText) {
      key.SetText(name, value.substr(1));
      return;
    }
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i) type |= static_cast<uint32_t>(static_cast<unsigned char>(value[1 + i])) << (8 * i);
    key.SetValue(name, type, value.substr(5));
  }
  void Delete(std::string_view, std::string_view name) override {
    if (TRegKey* key = target_.FindKey(path_)) key->DeleteValue(name);
  }
  // Only a whole key is erased, and not through the open one.
  void Erase(std::string_view) override {}
  void Add(std::string_view) override { target_.AddKey(path_); }

 private:
  TRegHive& target_;
  const std::vector<std::string>& path_;
};

}  // namespace

TChangeLog ReplayOn(const TChangeLog& log, TIniDocument& target, TIniDocument* madeAnewIn) {
  TChangeLog made;
  TIniReplay replay(target, made, madeAnewIn);
  log.Iterate(replay);
  return made;
}

std::string LoggedRegValue(uint32_t type, std::string_view data) {
  std::string value(5, kLoggedData);
  for (int i = 0; i < 4; ++i) value[1 + i] = static_cast<char>(type >> (8 * i));
  return value.append(data);
}

std::string LoggedRegText(std::string_view text) {
  std::string value(1, kLoggedText);
  return value.append(text);
}

void ReplayOn(const TChangeLog& log, TRegHive& target, const std::vector<std::string>& path) {
  TRegReplay replay(target, path);
  log.Iterate(replay);
}

}  // namespace keepwise::platform
