/*
 * Pins down the numbers that Random draws from the global RandSeed. A draw first replaces the seed
 * with seed * 134775813 + 1 modulo 2^32, then returns the upper 32 bits of new seed * range. Since
 * the seed is shared state, each test sets it before drawing, which makes the results repeatable.
 */
#include <keepwise/platform/core/random.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using keepwise::platform::Random;
using keepwise::platform::RandSeed;

TEST(RandomTest, AnUnseededGeneratorDrawsTheKnownSequence) {
  RandSeed = 0;
  std::vector<int32_t> drawn;
  // The third draw starts from seed 134775814 and moves it to 3698175007; 3698175007 * 14 / 2^32
  // is about 12.05, hence 12.
  for (int i = 0; i < 8; ++i) drawn.push_back(Random(14));
  EXPECT_EQ(drawn, (std::vector<int32_t>{0, 0, 12, 2, 3, 9, 4, 2}));
}

TEST(RandomTest, EachDrawAdvancesTheSeedBeforeScalingIt) {
  struct TCase {
    uint32_t seed;
    int32_t range;
    uint32_t nextSeed;
    int32_t value;
  };
  const TCase cases[] = {
      {0, 14, 1, 0},                                      // 0 * 134775813 + 1
      {1, 14, 134775814, 0},                              // (134775814 * 14) >> 32 = 0
      {134775814, 14, 3698175007u, 12},                   // wraps modulo 2^32
      {0xFFFFFFFFu, 1000, 0xFFFFFFFFu * 134775813u + 1u, static_cast<int32_t>((uint64_t{0xFFFFFFFFu * 134775813u + 1u} * 1000) >> 32)},
      {12345, 0, 12345u * 134775813u + 1u, 0},            // range 0 still advances the seed
      {12345, 1, 12345u * 134775813u + 1u, 0},
  };
  for (const TCase& c : cases) {
    RandSeed = c.seed;
    EXPECT_EQ(Random(c.range), c.value) << "seed " << c.seed << ", range " << c.range;
    EXPECT_EQ(RandSeed, c.nextSeed) << "seed " << c.seed;
  }
}

TEST(RandomTest, DrawsStayWithinTheRange) {
  RandSeed = 0;
  for (int32_t range : {1, 2, 7, 14, 1000, 2147483647}) {
    for (int i = 0; i < 2000; ++i) {
      int32_t value = Random(range);
      ASSERT_GE(value, 0) << "range " << range;
      ASSERT_LT(value, range) << "range " << range;
    }
  }
}

TEST(RandomTest, SmallRangesReachEveryValue) {
  RandSeed = 0;
  std::vector<int> seen(14, 0);
  for (int i = 0; i < 1400; ++i) ++seen[static_cast<size_t>(Random(14))];
  // 1400 draws over 14 values average 100 each, so 50 leaves room for uneven counts.
  for (size_t v = 0; v < seen.size(); ++v) EXPECT_GT(seen[v], 50) << "value " << v;
}

}  // namespace
