// Text converted by the C library's iconv, a converter written apart from
// this library's own: the tests that check an encoding take it as the
// reference.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// `bytes` converted from the encoding `from` to `to` (iconv's names, e.g.
// "UTF-8", "UTF-16LE"); std::nullopt when iconv knows neither or finds the
// bytes no valid text in `from`.
inline std::optional<std::string> ConvertedByIconv(std::string_view bytes, const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  std::string out(bytes.size() * 4 + 16, '\0');  // room for the widest of UTF-8, UTF-16 and UTF-32
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace testing_support
