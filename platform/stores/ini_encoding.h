// The text encodings of an INI file, converted at the file's boundary so that
// the document in memory is always UTF-8.
//
// Windows takes a profile file for Unicode (UTF-16LE) when it starts with the
// byte-order mark FF FE, and for ANSI text otherwise; this platform's ANSI
// code page is UTF-8, so a file without the mark is used as it is. A UTF-16LE
// file is decoded to UTF-8 for the document and encoded back when it is
// written, keeping its mark. The conversion loses nothing a file can hold: a
// surrogate that has no partner becomes the three-byte form UTF-8 would give
// its code (generalized UTF-8, see utf.h) and turns back into that same
// unit, and an odd last byte, which is no code unit, is kept aside and
// written back at the end.
#pragma once

#include <string>
#include <string_view>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

class KEEPWISE_EXPORT TIniEncoding {
 public:
  // A file without the mark (also a file that does not exist yet).
  TIniEncoding() = default;

  // The encoding of a file that holds `bytes`.
  static TIniEncoding Detect(std::string_view bytes);
  // The UTF-8 document text held by `bytes`, a file in this encoding.
  std::string Decode(std::string bytes) const;
  // The file's bytes for the UTF-8 document text `text`. Bytes of `text` that
  // start no character (text that was never decoded from such a file) become
  // U+FFFD, as every conversion of ANSI text to UTF-16 here does.
  std::string Encode(std::string text) const;

  bool IsUtf16() const { return utf16_; }

 private:
  bool utf16_ = false;
  std::string oddByte_;  // a UTF-16 file's last byte when its length is odd
};

}  // namespace keepwise::platform
