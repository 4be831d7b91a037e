#include <keepwise/platform/core/name_index.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A hash that sends every name to one of 16 homes in the last 32nd of the
// table, so that entries pile up in long runs that wrap around to its start:
// the runs where inserting, finding and erasing have to step past others.
struct TClusteringHash {
  size_t operator()(std::string_view name) const {
    return 0x7FFFFFFFu - (std::hash<std::string_view>{}(name) % 16) * 0x00400000u;
  }
};
struct TExactEqual {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

using TIndex = keepwise::platform::TNameIndex<uint32_t, TClusteringHash, TExactEqual>;

// The index against a map of the same entries, through random inserts and
// erases, in tables of sizes that are not powers of two (a reservation sizes
// the table to its count).
TEST(NameIndexTest, FindsWhatAMapFindsThroughInsertsAndErasesInRunsThatWrap) {
  for (size_t reserved : {0u, 7u, 50u, 301u}) {
    SCOPED_TRACE("reserved " + std::to_string(reserved));
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("n" + std::string(static_cast<size_t>(i % 5), 'x') + std::to_string(i));
    const auto nameOf = [&](uint32_t entry) -> std::string_view { return names[entry]; };
    TIndex index;
    index.Reserve(reserved);
    std::map<std::string, uint32_t> model;
    std::mt19937 random(static_cast<uint32_t>(reserved) + 1);
    for (int step = 0; step < 3000; ++step) {
      const uint32_t entry = random() % names.size();
      const std::string& name = names[entry];
      if (random() % 3 == 0) {
        const auto removed = index.Remove(name, nameOf);
        ASSERT_EQ(removed.has_value(), model.erase(name) == 1) << name;
      } else {
        const bool added = index.Insert(entry, name, nameOf);
        ASSERT_EQ(added, model.emplace(name, entry).second) << name;
      }
      ASSERT_EQ(index.Count(), model.size());
      for (uint32_t i = 0; i < names.size(); ++i) {
        const auto found = index.Find(names[i], nameOf);
        ASSERT_EQ(found.has_value(), model.count(names[i]) == 1) << names[i] << " at step " << step;
        if (found) {
          ASSERT_EQ(*found, i);
        }
      }
    }
  }
}

}  // namespace
