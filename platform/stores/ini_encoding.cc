/*
 * Converts file bytes to UTF-8 and back; Detect notes the mark and any odd last byte, which Decode
 * strips and Encode restores.
 */
#include <keepwise/platform/stores/ini_encoding.h>

#include <keepwise/platform/core/utf.h>

namespace keepwise::platform {

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

}  // namespace

TIniEncoding TIniEncoding::Detect(std::string_view bytes) {
  TIniEncoding encoding;
  // substr clamps its length, so an empty or one-byte file simply compares unequal.
  if (bytes.substr(0, kUtf16LeMark.size()) != kUtf16LeMark) return encoding;
  encoding.utf16_ = true;
  if (bytes.size() % 2 == 1) encoding.oddByte_ = bytes.back();
  return encoding;
}

std::string TIniEncoding::Decode(std::string bytes) const {
  if (!utf16_) return bytes;
  std::string_view units = std::string_view(bytes).substr(kUtf16LeMark.size());
  // For FF FE 41 00 42, Detect kept 42, leaving 41 00 to convert.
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
