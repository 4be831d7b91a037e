#include <keepwise/platform/stores/ini_encoding.h>

namespace keepwise::platform {

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogateUnit(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogateUnit(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

char16_t UnitAt(std::string_view bytes, size_t i) {
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                               static_cast<unsigned char>(bytes[i + 1]) << 8);
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {  // a lone surrogate takes this form too
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendUnit(std::string& out, char16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

void AppendUtf16Le(std::string& out, char32_t code) {
  if (code < 0x10000) {
    AppendUnit(out, static_cast<char16_t>(code));
  } else {
    code -= 0x10000;
    AppendUnit(out, static_cast<char16_t>(0xD800 | (code >> 10)));
    AppendUnit(out, static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
  }
}

// The generalized UTF-8 character at `text[pos]` (well-formed UTF-8, or the
// three-byte form of a surrogate); advances `pos`. False, with `pos`
// unchanged, when the bytes there are none.
bool DecodeCharacter(std::string_view text, size_t& pos, char32_t& code) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return false;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(c)) return false;
    value = (value << 6) | (c & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF) return false;
  code = value;
  pos += length;
  return true;
}

}  // namespace

std::string Utf16LeToGeneralizedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t end = bytes.size() & ~size_t{1};
  for (size_t i = 0; i < end; i += 2) {
    char16_t unit = UnitAt(bytes, i);
    if (IsHighSurrogateUnit(unit) && i + 2 < end && IsLowSurrogateUnit(UnitAt(bytes, i + 2))) {
      char16_t low = UnitAt(bytes, i + 2);
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
      i += 2;
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string GeneralizedUtf8ToUtf16Le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t code = 0;
    if (DecodeCharacter(text, pos, code)) {
      AppendUtf16Le(out, code);
    } else {
      AppendUnit(out, kReplacement);
      ++pos;
    }
  }
  return out;
}

TIniEncoding TIniEncoding::Detect(std::string_view bytes) {
  TIniEncoding encoding;
  if (bytes.substr(0, kUtf16LeMark.size()) != kUtf16LeMark) return encoding;
  encoding.utf16_ = true;
  if (bytes.size() % 2 == 1) encoding.oddByte_ = bytes.back();
  return encoding;
}

std::string TIniEncoding::Decode(std::string bytes) const {
  if (!utf16_) return bytes;
  std::string_view units = std::string_view(bytes).substr(kUtf16LeMark.size());
  units.remove_suffix(oddByte_.size());
  return Utf16LeToGeneralizedUtf8(units);
}

std::string TIniEncoding::Encode(std::string text) const {
  if (!utf16_) return text;
  std::string bytes(kUtf16LeMark);
  bytes += GeneralizedUtf8ToUtf16Le(text);
  bytes += oddByte_;
  return bytes;
}

}  // namespace keepwise::platform
