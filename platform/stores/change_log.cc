#include <keepwise/platform/stores/change_log.h>

#include <keepwise/platform/stores/ini_document.h>
#include <keepwise/platform/stores/reg_hive.h>

namespace keepwise::platform {

namespace {

std::string KeyOf(std::string_view scope, std::string_view name) {
  std::string key;
  key.reserve(scope.size() + 1 + name.size());
  key.append(scope).append(1, '\0').append(name);
  return key;
}

}  // namespace

void TChangeLog::Set(std::string_view scope, std::string_view name, std::string_view value) {
  const auto kept = sets_.find(KeyOf(scope, name));
  if (kept != sets_.end()) {
    // Set since its last delete or erase: the earlier record already stands
    // where the name first came, which is where a replay must make it.
    records_[kept->second].value.assign(value);
    return;
  }
  Append(TKind::Set, scope, name, value);
  const TRecord& record = records_.back();
  sets_.emplace(record.key, records_.size() - 1);
}

void TChangeLog::Delete(std::string_view scope, std::string_view name) {
  const auto kept = sets_.find(KeyOf(scope, name));
  if (kept != sets_.end()) {
    TRecord& set = records_[kept->second];
    sets_.erase(kept);
    Drop(set);
  }
  Append(TKind::Delete, scope, name, {});
}

void TChangeLog::Erase(std::string_view scope) {
  for (TRecord& record : records_) {
    if (record.kind == TKind::Dropped || !SameText(record.Scope(), scope)) continue;
    if (record.kind == TKind::Set) sets_.erase(record.key);
    Drop(record);
  }
  Append(TKind::Erase, scope, {}, {});
}

void TChangeLog::Add(std::string_view scope) { Append(TKind::Add, scope, {}, {}); }

void TChangeLog::Append(TKind kind, std::string_view scope, std::string_view name, std::string_view value) {
  records_.push_back(TRecord{kind, KeyOf(scope, name), scope.size(), std::string(value)});
  ++live_;
}

void TChangeLog::Drop(TRecord& record) {
  record = TRecord{TKind::Dropped, {}, 0, {}};
  --live_;
}

void TChangeLog::Iterate(THandler& handler) const {
  for (const TRecord& record : records_) {
    switch (record.kind) {
      case TKind::Set:
        handler.Set(record.Scope(), record.Name(), record.value);
        break;
      case TKind::Delete:
        handler.Delete(record.Scope(), record.Name());
        break;
      case TKind::Erase:
        handler.Erase(record.Scope());
        break;
      case TKind::Add:
        handler.Add(record.Scope());
        break;
      case TKind::Dropped:
        break;
    }
  }
}

void TChangeLog::Clear() {
  sets_.clear();
  records_.clear();
  live_ = 0;
}

namespace {

// Makes the changes of a log on another document, and records them as made
// there (names spelled as that document spells them), for the log that
// stands in for the first once the document does.
class TIniReplay final : public TChangeLog::THandler {
 public:
  TIniReplay(TIniDocument& target, TChangeLog& made) : target_(target), made_(made) {}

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
  // A section comes with its first key; none is made empty.
  void Add(std::string_view) override {}

 private:
  TIniDocument& target_;
  TChangeLog& made_;
};

// Makes the changes logged on the open key (the log's scope is always that
// key) on the key at `path` in another hive.
class TRegReplay final : public TChangeLog::THandler {
 public:
  TRegReplay(TRegHive& target, const std::vector<std::string>& path) : target_(target), path_(path) {}

  void Set(std::string_view, std::string_view name, std::string_view value) override {
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i) type |= static_cast<uint32_t>(static_cast<unsigned char>(value[i])) << (8 * i);
    target_.AddKey(path_).SetValue(name, type, value.substr(4));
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

TChangeLog ReplayOn(const TChangeLog& log, TIniDocument& target) {
  TChangeLog made;
  TIniReplay replay(target, made);
  log.Iterate(replay);
  return made;
}

std::string LoggedRegValue(uint32_t type, std::string_view data) {
  std::string value(4, '\0');
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>(type >> (8 * i));
  return value.append(data);
}

void ReplayOn(const TChangeLog& log, TRegHive& target, const std::vector<std::string>& path) {
  TRegReplay replay(target, path);
  log.Iterate(replay);
}

}  // namespace keepwise::platform
