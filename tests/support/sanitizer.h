// Whether this build runs under AddressSanitizer. Its own bookkeeping counts
// in the process's memory and it reserves terabytes of address space, so
// tests that measure memory or limit the address space skip themselves.
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace testing_support
