// Checks for the fuzz targets: a broken promise prints what was expected and
// aborts, which libFuzzer reports as a crash and keeps the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

[[noreturn]] inline void Broken(const char* promise, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, promise);
  std::abort();
}

// Shows a text with its control bytes escaped, for the report of a failure.
inline void PrintEscaped(const char* label, std::string_view text) {
  std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      std::fprintf(stderr, "\\%c", c);
    } else if (c >= 0x20 && c < 0x7f) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\n");
}

}  // namespace fuzzing

#define KEEPWISE_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzzing::Broken(#condition, __FILE__, __LINE__))
