#include <gtest/gtest.h>

#include <cstdint>

#include "pacmap/pacmap.hpp"

namespace brenmar_tovask::pacmap {
namespace {

// Every n in [first, last] gets the same counts. From n = 68129116 to 68129195,
// 10 + 15 · (log10 n − 4) evaluated step by step in floats comes to exactly 67.5, so k = 68;
// fused into one multiply-add, the product is not rounded first and k would be 67.
TEST(PairCounts, EvaluatedAsWritten) {
  struct Case {
    std::uint64_t first;
    std::uint64_t last;
    PairCounts expected;
  };
  const Case cases[] = {
      {2, 2, {1, 5, 20}},
      {5, 5, {4, 5, 20}},
      {10, 10, {9, 5, 20}},
      {11, 10000, {10, 5, 20}},
      {10001, 10001, {10, 5, 20}},
      {20000, 20000, {15, 8, 30}},
      {70000, 70000, {23, 12, 46}},
      {100000, 100000, {25, 13, 50}},
      {1000000, 1000000, {40, 20, 80}},
      {68129100, 68129115, {67, 34, 134}},
      {68129116, 68129195, {68, 34, 136}},
  };
  for (const auto& c : cases) {
    for (std::uint64_t n = c.first; n <= c.last; ++n) {
      const PairCounts got = pair_counts(n, Config{});
      ASSERT_EQ(got.neighbours, c.expected.neighbours) << "n=" << n;
      ASSERT_EQ(got.mid_near, c.expected.mid_near) << "n=" << n;
      ASSERT_EQ(got.far, c.expected.far) << "n=" << n;
    }
  }
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
