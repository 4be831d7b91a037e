#include <keepwise/platform/stores/reg_file.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include <keepwise/platform/core/text.h>
#include <keepwise/platform/core/utf.h>
#include <keepwise/platform/stores/reg_hive.h>
#include <keepwise/platform/stores/reg_text.h>

namespace keepwise::platform {

namespace {

// Reads the lines of a .reg file into keys in the file's order. The hive's
// own reader keeps a hive; this one keeps what an import does, deletions
// included, line by line.
class TRegFileReader {
 public:
  TRegFileContent Read(std::string_view text) {
    reg_text::TLineReader lines(text, 0, text.size());
    reg_text::TLogicalLine line;
    bool headerSeen = false;
    while (lines.Next(line)) {
      const std::string_view trimmed = reg_text::TrimBlanks(line.text);
      if (trimmed.empty()) continue;
      if (!headerSeen) {
        headerSeen = true;
        if (ReadHeader(trimmed)) continue;
        Problem(line);
      }
      if (trimmed.front() == ';') continue;
      if (trimmed.front() == '[') {
        inKey_ = false;
        if (!ReadKeyLine(trimmed)) Problem(line);
        continue;
      }
      if (!inKey_ || !ReadValueLine(trimmed)) Problem(line);
    }
    if (!headerSeen) content_.problems.push_back(TRegFileProblem{1, ""});
    return std::move(content_);
  }

 private:
  bool ReadHeader(std::string_view line) {
    if (SameText(line, reg_text::kHeaderVersion5)) return true;
    ansiTexts_ = SameText(line, reg_text::kHeaderVersion4);
    return ansiTexts_;
  }

  bool ReadKeyLine(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view path = line.substr(1, line.size() - 2);
    const bool remove = !path.empty() && path.front() == '-';
    if (remove) path.remove_prefix(1);
    if (!reg_text::IsValidKeyPathText(path)) return false;
    content_.keys.push_back(TRegFileKey{std::string(path), remove, {}});
    // Values after a deleting key line would belong to no key.
    inKey_ = !remove;
    return true;
  }

  bool ReadValueLine(std::string_view line) {
    if (!reg_text::TLineReader::IsValueLine(line)) return false;
    const std::optional<reg_text::TValueLine> read = reg_text::ScanValueLine(line);
    if (!read) return false;
    TRegValue value = reg_text::DecodeValue(*read, ansiTexts_);
    const bool remove = read->kind == reg_text::TValueLine::Deleted;
    content_.keys.back().values.push_back(
        TRegFileValue{std::move(value.name), remove ? 0 : value.type, remove ? "" : std::move(value.data), remove});
    return true;
  }

  void Problem(const reg_text::TLogicalLine& line) {
    if (content_.problems.size() == kMaxUnreadableLines) return;
    content_.problems.push_back(TRegFileProblem{line.number, std::string(line.text.substr(0, kMaxUnreadableText))});
  }

  TRegFileContent content_;
  bool inKey_ = false;
  bool ansiTexts_ = false;
};

}  // namespace

TRegFileContent ReadRegFile(const std::string& bytes) {
  std::string_view text = bytes;
  if (text.substr(0, 2) == "\xFF\xFE") return TRegFileReader().Read(Utf16LeToAnsi(text.substr(2)));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return TRegFileReader().Read(text);
}

std::string WriteRegFile(const std::vector<TRegFileKey>& keys) {
  // The hive writes .reg text; a hive of just these keys writes them.
  TRegHive hive;
  for (const TRegFileKey& key : keys) {
    if (key.remove) continue;
    TRegKey& added = hive.AddKey(SplitKeyPath(key.path));
    for (const TRegFileValue& value : key.values) {
      if (!value.remove) added.SetValue(value.name, value.type, value.data);
    }
  }
  std::string text = hive.Serialize();
  // The hive writes every parent of the first key too, with nothing in it:
  // an export starts at the key it was asked for.
  const auto first = std::find_if(keys.begin(), keys.end(), [](const TRegFileKey& key) { return !key.remove; });
  if (first == keys.end()) return text;
  const size_t headerEnd = text.find("\r\n") + 2;
  const size_t firstKey = text.find("\r\n[" + first->path + "]\r\n", headerEnd);
  if (firstKey != std::string::npos) text.erase(headerEnd, firstKey - headerEnd);
  return text;
}

}  // namespace keepwise::platform
