/*
 * Checks that distances_block, which fills a row-major buffer for a range of rows against a range
 * of columns, matches distances_from on random data of several widths, and that ranges past the
 * last row or buffers of the wrong size end in FatalError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "distance_calculator.hpp"
#include "fatal_error.hpp"

namespace brenmar_tovask {
namespace {

Rows random_rows(std::uint64_t n, std::uint64_t d, std::mt19937& rng) {
  std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
  Rows rows(n, Vector(d));
  for (auto& row : rows)
    for (float& x : row) x = uniform(rng);
  return rows;
}

// Every block of a few shapes against one query per row; the dot products may be summed in
// another order, so entries agree up to rounding relative to the norms involved.
TEST(DistancesBlock, AgreesWithOneQueryPerRow) {
  std::mt19937 rng(31);
  for (std::uint64_t d : {0, 1, 3, 8, 16, 97}) {
    const std::uint64_t n = 23;
    const DistanceCalculator calc = DistanceCalculator::from_rows(random_rows(n, d, rng));
    // The blocks cover the whole matrix, a single row, a single column, an inner block, one corner
    // entry and an empty block of zero rows.
    const std::uint64_t blocks[][4] = {{0, n, 0, n},  {5, 1, 0, n},   {0, n, 22, 1},
                                       {3, 7, 11, 9}, {22, 1, 22, 1}, {4, 0, 2, 5}};
    for (const auto& [first_row, rows, first_col, cols] : blocks) {
      SCOPED_TRACE("d = " + std::to_string(d) + ", rows " + std::to_string(first_row) + "+" +
                   std::to_string(rows) + ", cols " + std::to_string(first_col) + "+" +
                   std::to_string(cols));
      // The buffer starts at -1, so an entry the call leaves unwritten fails the comparison.
      Vector out(rows * cols, -1.0f);
      calc.distances_block(first_row, rows, first_col, cols, out);
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t i = first_row + r;
        const Vector expected = calc.distances_from(i);
        for (std::uint64_t c = 0; c < cols; ++c) {
          const std::uint64_t j = first_col + c;
          const float scale = calc.half_squared_norms[i] + calc.half_squared_norms[j];
          EXPECT_NEAR(out[r * cols + c], expected[j], 1e-6f * (scale + 1.0f)) << i << ", " << j;
        }
      }
    }
  }
}

TEST(DistancesBlock, RangesPastTheLastRowAndWrongSizesAreFatal) {
  const DistanceCalculator calc = DistanceCalculator::from_rows({{1, 0}, {0, 1}, {2, 2}});
  Vector out(4);
  Vector none;
  EXPECT_THROW(calc.distances_block(2, 2, 0, 2, out), FatalError);
  // A first column of 4 is past the 3 rows even with zero columns.
  EXPECT_THROW(calc.distances_block(0, 2, 4, 0, none), FatalError);
  EXPECT_THROW(calc.distances_block(0, 2, 0, 3, out), FatalError);
  calc.distances_block(1, 2, 0, 2, out);
  // Rows 1 and 2 against columns 0 and 1: (0,1)–(1,0) gives 1, (2,2)–(1,0) gives (1 + 4) / 2 =
  // 2.5.
  EXPECT_EQ(out, Vector({1, 0, 2.5f, 2.5f}));
}

}  // namespace
}  // namespace brenmar_tovask
