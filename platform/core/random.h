// The platform's pseudo-random generator: a 32-bit linear congruential
// generator. Programs that never seed it draw the same sequence on every run,
// which is what makes a run repeatable.
#pragma once

#include <cstdint>

#include <keepwise/platform/core/export.h>

namespace keepwise::platform {

// The generator's state: 0 at program start until a program assigns it.
KEEPWISE_EXPORT extern uint32_t RandSeed;

// Advances RandSeed to RandSeed * 134775813 + 1 (mod 2^32), then returns
// (RandSeed * range) div 2^32: for range >= 1 a number from 0 to range - 1,
// every value equally likely; 0 for range 0. The range is taken as an
// unsigned 32-bit number, as the generator always has.
KEEPWISE_EXPORT int32_t Random(int32_t range);

}  // namespace keepwise::platform
