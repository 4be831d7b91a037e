// Hostile INI bytes and the tools to check what a save did to them: the
// extents of one section, the bytes outside it, and short descriptions of
// where two files of megabytes part. Shared by the tests that feed such files
// to TKeepwise directly and to the demo program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <keepwise/platform/core/strings.h>

namespace testing_support {

// ---------------------------------------------------------------------------
// Hostile bytes

// A string literal with every byte it holds, NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The engine's raw output is fixed by the standard for a given seed, unlike
// the distributions, so these bytes are the same with every library.
inline std::string RandomBytes(uint32_t seed, size_t size, std::string_view excluded = {}) {
  std::mt19937 engine(seed);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    char c = static_cast<char>(engine() & 0xFF);
    if (excluded.find(c) == std::string_view::npos) bytes += c;
  }
  return bytes;
}

// Every byte value from 0 to 255, `times` times over.
inline std::string AllByteValues(int times) {
  std::string bytes;
  for (int t = 0; t < times; ++t) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

// `piece` repeated up to exactly `size` bytes.
inline std::string Repeated(std::string_view piece, size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// A text as Windows writes a Unicode INI file: the mark FF FE, then UTF-16LE.
inline std::string Utf16LeWithMark(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// The ASCII text of a file that Utf16LeWithMark made, as an INI reader sees
// it; `bytes` themselves when they are anything else (a file without the
// mark, or one with an odd byte or a unit beyond ASCII).
inline std::string TextOfUtf16LeWithMark(std::string_view bytes) {
  if (bytes.substr(0, 2) != "\xFF\xFE" || bytes.size() % 2 != 0) return std::string(bytes);
  std::string text;
  for (size_t i = 2; i < bytes.size(); i += 2) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80 || bytes[i + 1] != '\0') return std::string(bytes);
    text += bytes[i];
  }
  return text;
}

// ---------------------------------------------------------------------------
// Sections and the bytes around them

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The name of the section that `line` (without its line end) opens, or
// nothing when it opens none: a line whose first non-blank character is "["
// and that holds a "]" names the text up to its last "]", blanks inside the
// brackets trimmed.
inline std::optional<std::string_view> SectionHeader(std::string_view line) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  auto trim = [&](std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
  };
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// A file cut into the extents of every section of one name (each from its
// header line up to the next header line or the end of the file) and the
// bytes outside them, in their order. A UTF-8 byte-order mark at the start
// belongs to the bytes outside.
struct TSplitFile {
  std::vector<std::string> sections;
  std::string outside;
};

inline TSplitFile SplitOffSection(const std::string& bytes, std::string_view section) {
  TSplitFile split;
  size_t pos = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    split.outside = bytes.substr(0, 3);
    pos = 3;
  }
  bool inSection = false;
  while (pos < bytes.size()) {
    size_t end = pos;
    while (end < bytes.size() && !IsLineEnd(bytes[end])) ++end;
    std::string_view content(bytes.data() + pos, end - pos);
    while (end < bytes.size() && IsLineEnd(bytes[end])) ++end;
    if (auto name = SectionHeader(content)) {
      inSection = keepwise::platform::SameText(*name, section);
      if (inSection) split.sections.emplace_back();
    }
    (inSection ? split.sections.back() : split.outside).append(bytes, pos, end - pos);
    pos = end;
  }
  return split;
}

// The line end that new lines of a file must follow: the first one the file
// uses (CR LF, or a lone CR or LF), CR LF when it has none.
inline std::string LineEndOf(const std::string& bytes) {
  size_t at = bytes.find_first_of("\r\n");
  if (at == std::string::npos) return "\r\n";
  if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') return "\r\n";
  return std::string(1, bytes[at]);
}

// A section as a clean save writes it: the header and one key=value line per
// entry, in order, each ended by `eol`.
inline std::string SectionText(std::string_view name, const std::vector<std::pair<std::string, std::string>>& entries,
                               const std::string& eol) {
  std::string text = "[" + std::string(name) + "]" + eol;
  for (const auto& [key, value] : entries) text += key + "=" + value + eol;
  return text;
}

// The bytes outside a section after a save must be what they were before; the
// one change allowed is a line end after a last line that had none, so that a
// section appended after it starts on a line of its own.
inline bool SameOutside(const std::string& before, const std::string& after, const std::string& eol) {
  if (after == before) return true;
  return !before.empty() && !IsLineEnd(before.back()) && after == before + eol;
}

// ---------------------------------------------------------------------------
// Reports

inline std::string Escaped(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Where two byte strings part, shown briefly: files of megabytes must not be
// printed whole.
inline std::string FirstDifference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t from = at < 40 ? 0 : at - 40;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + "\n  actual:   ..." +
         Escaped(std::string_view(actual).substr(from, 100)) + "\n  expected: ..." +
         Escaped(std::string_view(expected).substr(from, 100));
}

// Texts of megabytes would drown a report; show their size and start.
inline std::string Abbreviated(const std::string& text) {
  if (text.size() <= 60) return "\"" + Escaped(text) + "\"";
  return "<" + std::to_string(text.size()) + " bytes: \"" + Escaped(text.substr(0, 40)) + "\"...>";
}

}  // namespace testing_support
