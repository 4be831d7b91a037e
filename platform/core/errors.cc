/*
 * Builds message text in one pass over the pattern; inserted arguments are not scanned again, so
 * "%s: 100%%" with "a%d" gives "a%d: 100%".
 */
#include <keepwise/platform/core/errors.h>

namespace keepwise::platform {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char conversion = pattern[i + 1];
      if (conversion == '%') {
        out += '%';
        ++i;
        continue;
      }
      if ((conversion == 's' || conversion == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    // An unknown conversion, or a "%" ending the pattern, is copied unchanged.
    out += c;
  }
  return out;
}

}  // namespace keepwise::platform
