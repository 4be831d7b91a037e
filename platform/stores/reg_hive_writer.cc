#include <keepwise/platform/stores/reg_hive.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keepwise/platform/core/case_fold.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_text.h>
#include <keepwise/platform/stores/reg_types.h>
#include <keepwise/platform/stores/store_file.h>

namespace keepwise::platform {

namespace {

// The registry editor keeps hex lines within 80 columns; so do we, so that a
// long value stays readable in an editor.
constexpr size_t kHexLineWidth = 80;

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // Runs without a quote or backslash go in whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' && text[i] != '"') continue;
    out.append(text, run, i - run);
    out += '\\';
    run = i;
  }
  out.append(text, run);
  out += '"';
}

// True when REG_SZ data can be written as a quoted text and read back the
// same: one terminating zero and none before it, no control characters
// (a line break would end the line), no unpaired surrogates.
bool FitsQuotedText(std::string_view data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const size_t count = data.size() / 2 - 1;  // the units before the terminating zero
  if (Utf16LeUnit(data, count) != u'\0') return false;
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = Utf16LeUnit(data, i);
    if (unit < 0x20) return false;
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= count || !IsLowSurrogate(Utf16LeUnit(data, i + 1))) return false;
      ++i;
    } else if (IsLowSurrogate(unit)) {
      return false;
    }
  }
  return true;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void AppendHexData(std::string& out, size_t lineStart, uint32_t type, std::string_view data) {
  if (type == REG_BINARY) {
    out += "hex:";
  } else {
    out += "hex(";
    std::string number;
    AppendHex(number, type, 8);
    size_t first = number.find_first_not_of('0');
    out += first == std::string::npos ? "0" : number.substr(first);
    out += "):";
  }
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) {
      out += ',';
      // Room for the next byte, its comma and the continuation mark.
      if (out.size() - lineStart + 4 > kHexLineWidth) {
        out += "\\\r\n  ";
        lineStart = out.size() - 2;
      }
    }
    AppendHex(out, static_cast<unsigned char>(data[i]), 2);
  }
}

void AppendValue(std::string& out, const TRegValue& value) {
  size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, value.name);
  }
  out += '=';
  if (value.type == REG_SZ && FitsQuotedText(value.data)) {
    AppendQuoted(out, RegDataToText(value.data));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
    out += "dword:";
    AppendHex(out, number, 8);
  } else {
    AppendHexData(out, lineStart, value.type, value.data);
  }
  out += "\r\n";
}

// Writes a REG_SZ value of printable ASCII text as AppendValue would write
// its data, without going through UTF-16; false, writing nothing, for any
// other text.
bool AppendPlainText(std::string& out, std::string_view name, std::string_view text) {
  if (!reg_text::IsPrintableAscii(text)) return false;
  if (name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, name);
  }
  out += '=';
  AppendQuoted(out, text);
  out += "\r\n";
  return true;
}

void AppendRemoval(std::string& out, std::string_view name) {
  if (name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, name);
  }
  out += "=-\r\n";
}

// How many bytes `a` and `b` start with alike; compared a block at a time,
// as long paths share long beginnings.
size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 64;
  const size_t length = std::min(a.size(), b.size());
  size_t same = 0;
  while (same + kBlock <= length && std::memcmp(a.data() + same, b.data() + same, kBlock) == 0) same += kBlock;
  while (same < length && a[same] == b[same]) ++same;
  return same;
}

// Writing goes to the sink in pieces of about this size.
constexpr size_t kWritePiece = 1 << 16;

}  // namespace

// Writes a hive in tree order: each key after its parent, the sub keys of a
// key in the order they first appear in the text (keys made anew last, in the
// order made). The keys to write are the headers not opened and the opened
// keys; they are sorted by their paths in any letter case (compared in place,
// without copies), so that every key's headers and every sub tree lie
// together, and each level is then put in the order of first appearance.
class TRegHiveWriter {
 public:
  TRegHiveWriter(const TRegHive& hive, TContentSink& sink) : hive_(hive), sink_(sink) {}

  void Write() {
    out_ = reg_text::kHeaderVersion5;
    out_ += "\r\n";
    std::vector<uint32_t> entries;
    entries.reserve(CountHeadersLeft() + CountKeys(hive_.top_));
    for (uint32_t i = 0; i < hive_.headers_.size(); ++i) {
      if (!hive_.headers_[i].empty()) entries.push_back(i);
    }
    std::string path;
    AddKeys(hive_.top_, path, entries);
    std::sort(entries.begin(), entries.end(), [this](uint32_t a, uint32_t b) { return Before(a, b); });
    nameStart_.assign(hive_.headers_.size() + keys_.size(), 0);
    WriteChildren(entries.data(), entries.data() + entries.size(), 0);
    sink_.Put(out_);
  }

 private:
  // An opened or made key, with its full path.
  struct TKeyEntry {
    std::string path;
    const TRegKey* key;
  };

  size_t CountHeadersLeft() const {
    return static_cast<size_t>(std::count_if(hive_.headers_.begin(), hive_.headers_.end(),
                                             [](std::string_view header) { return !header.empty(); }));
  }

  static size_t CountKeys(const TRegKey& parent) {
    size_t count = 0;
    for (const TRegKey& key : parent.SubKeys()) count += 1 + CountKeys(key);
    return count;
  }

  void AddKeys(const TRegKey& parent, std::string& path, std::vector<uint32_t>& entries) {
    for (const TRegKey& key : parent.SubKeys()) {
      const size_t length = path.size();
      if (!path.empty()) path += '\\';
      path += key.Name();
      entries.push_back(static_cast<uint32_t>(hive_.headers_.size() + keys_.size()));
      keys_.push_back(TKeyEntry{path, &key});
      AddKeys(key, path, entries);
      path.resize(length);
    }
  }

  bool IsKey(uint32_t entry) const { return entry >= hive_.headers_.size(); }
  const TKeyEntry& KeyOf(uint32_t entry) const { return keys_[entry - hive_.headers_.size()]; }

  std::string_view PathOf(uint32_t entry) const {
    return IsKey(entry) ? std::string_view(KeyOf(entry).path) : hive_.headers_[entry];
  }

  size_t OrderOf(uint32_t entry) const { return IsKey(entry) ? KeyOf(entry).key->order_ : entry; }

  // Paths name by name in any letter case, a parent before its sub keys;
  // one key's entries in the order they came. The names the two paths spell
  // alike byte for byte are passed over at once: keys deep in one branch
  // share most of their paths, and comparing those name by name would cost
  // each comparison the whole depth.
  bool Before(uint32_t a, uint32_t b) const {
    const std::string_view pathA = PathOf(a);
    const std::string_view pathB = PathOf(b);
    const size_t same = CommonPrefixLength(pathA, pathB);
    const size_t cut = pathA.substr(0, same).rfind('\\');
    const size_t start = cut == std::string_view::npos ? 0 : cut + 1;  // where the first name that differs starts
    reg_text::TPathNames namesA(pathA.substr(start));
    reg_text::TPathNames namesB(pathB.substr(start));
    std::string_view nameA;
    std::string_view nameB;
    for (;;) {
      const bool moreA = namesA.Next(nameA);
      const bool moreB = namesB.Next(nameB);
      if (!moreA || !moreB) {
        if (moreA != moreB) return moreB;
        break;
      }
      if (nameA == nameB) continue;
      if (const int order = CompareTextAnyCase(nameA, nameB); order != 0) return order < 0;
    }
    const size_t orderA = OrderOf(a);
    const size_t orderB = OrderOf(b);
    return orderA != orderB ? orderA < orderB : a < b;
  }

  // The keys one level below a key: entries [begin, end) share their first
  // `depth` names and have more than that. A group is one such key, its
  // entries and those of its sub keys; kept small, as a key may have
  // millions of sub keys.
  struct TGroup {
    uint32_t begin;  // places in the entries of WriteChildren
    uint32_t end;
    uint32_t first;  // the entry that appeared first, which gives the spelling and the place
  };

  void WriteChildren(uint32_t* begin, uint32_t* end, size_t depth) {
    auto sameKey = [&](const uint32_t* a, const uint32_t* b) { return SameTextAnyCase(NameHere(*a), NameHere(*b)); };
    size_t count = 0;
    for (uint32_t* at = begin; at != end; ++at) count += (at == begin || !sameKey(at - 1, at)) ? 1 : 0;
    std::vector<TGroup> groups;
    groups.reserve(count);  // sized once: growing it would hold up to three times the groups
    for (uint32_t* at = begin; at != end; ++at) {
      const uint32_t place = static_cast<uint32_t>(at - begin);
      if (at == begin || !sameKey(at - 1, at)) groups.push_back(TGroup{place, place, *at});
      TGroup& group = groups.back();
      group.end = place + 1;
      if (OrderOf(*at) < OrderOf(group.first)) group.first = *at;
    }
    std::sort(groups.begin(), groups.end(),
              [this](const TGroup& a, const TGroup& b) { return OrderOf(a.first) < OrderOf(b.first); });
    for (const TGroup& group : groups) WriteGroup(begin + group.begin, begin + group.end, group.first, depth);
  }

  // Writes the key of the entries [begin, end) (its own first, then those
  // below it), spelled as `first` spells it, with every key below it.
  void WriteGroup(uint32_t* begin, uint32_t* end, uint32_t first, size_t depth) {
    const size_t length = path_.size();
    if (depth > 0) path_ += '\\';
    path_ += NameHere(first);
    out_ += "\r\n[";
    out_ += path_;
    out_ += "]\r\n";
    PassOn();
    // The entries of this key itself come first: a parent sorts before its sub keys.
    uint32_t* at = begin;
    for (; at != end && IsLastName(*at); ++at) WriteValuesOf(*at);
    for (uint32_t* below = at; below != end; ++below) StepDown(*below);
    if (at != end) WriteChildren(at, end, depth + 1);
    path_.resize(length);
  }

  // Each entry's path is read a name at a time as the writing goes down the
  // tree: where the name of the level being written starts in it. Finding
  // that name again from the root at every level would cost a deep key the
  // square of its depth.
  std::string_view NameHere(uint32_t entry) const {
    const std::string_view rest = PathOf(entry).substr(nameStart_[entry]);
    return rest.substr(0, rest.find('\\'));
  }
  bool IsLastName(uint32_t entry) const {
    return PathOf(entry).find('\\', nameStart_[entry]) == std::string_view::npos;
  }
  // Moves the entry on to its next name; the entry has one.
  void StepDown(uint32_t entry) {
    nameStart_[entry] = static_cast<uint32_t>(PathOf(entry).find('\\', nameStart_[entry]) + 1);
  }

  void WriteValuesOf(uint32_t entry) {
    if (IsKey(entry)) {
      for (const std::optional<TRegKey::TValue>& value : KeyOf(entry).key->values_) {
        if (!value) continue;
        if (!value->isText || !AppendPlainText(out_, value->name, value->data)) AppendValue(out_, value->Decoded());
        PassOn();
      }
      return;
    }
    // A key never opened: its readable value lines, each in its written
    // form; what could not be read is left out, so the new hive is sound.
    hive_.ForEachValueLine(hive_.BodyOf(PathOf(entry)), [this](const reg_text::TValueLine& read) {
      if (read.kind == reg_text::TValueLine::Text &&
          AppendPlainText(out_, reg_text::Unescaped(read.name), reg_text::Unescaped(read.data))) {
        PassOn();
        return;
      }
      const TRegValue value = reg_text::DecodeValue(read, hive_.ansiTexts_);
      if (read.kind == reg_text::TValueLine::Deleted) {
        AppendRemoval(out_, value.name);
      } else {
        AppendValue(out_, value);
      }
      PassOn();
    });
  }

  void PassOn() {
    if (out_.size() < kWritePiece) return;
    sink_.Put(out_);
    out_.clear();
  }

  const TRegHive& hive_;
  TContentSink& sink_;
  std::vector<TKeyEntry> keys_;
  std::vector<uint32_t> nameStart_;  // by entry: see NameHere
  std::string path_;                 // of the key being written, names spelled as first seen
  std::string out_;                  // written, not yet passed on
};

namespace {

// Passes UTF-8 text on as UTF-16LE after its byte order mark. The writer
// passes whole lines, so no character is split between two pieces.
class TUtf16LeSink final : public TContentSink {
 public:
  explicit TUtf16LeSink(TContentSink& sink) : sink_(sink) { sink_.Put(reg_text::kUtf16LeMark); }
  void Put(std::string_view text) override { sink_.Put(AnsiToUtf16Le(text)); }

 private:
  TContentSink& sink_;
};

}  // namespace

void TRegHive::Write(TContentSink& sink) const {
  if (!utf16_) {
    TRegHiveWriter(*this, sink).Write();
    return;
  }
  TUtf16LeSink encoded(sink);
  TRegHiveWriter(*this, encoded).Write();
}

std::string TRegHive::Serialize() const {
  struct TStringSink final : TContentSink {
    std::string text;
    void Put(std::string_view bytes) override { text += bytes; }
  } sink;
  Write(sink);
  return std::move(sink.text);
}

}  // namespace keepwise::platform
