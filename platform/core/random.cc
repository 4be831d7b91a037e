/*
 * Steps a global 32-bit state and scales it down to the requested range.
 */
#include <keepwise/platform/core/random.h>

namespace keepwise::platform {

uint32_t RandSeed = 0;

int32_t Random(int32_t range) {
  RandSeed = RandSeed * 134775813u + 1u;
  // The 64-bit product cannot overflow; its upper half is the result.
  uint64_t scaled = uint64_t{RandSeed} * uint64_t{static_cast<uint32_t>(range)};
  return static_cast<int32_t>(static_cast<uint32_t>(scaled >> 32));
}

}  // namespace keepwise::platform
