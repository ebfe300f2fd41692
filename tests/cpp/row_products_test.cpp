#include "row_products.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fatal_error.hpp"
#include "test_support.hpp"

namespace brenmar_tovask {
namespace {

// Every product of every tile, for tiles that cut the register blocks and the passes over the
// coordinates at awkward places, equals `row_dot` bit for bit, and so do the half norms: the
// products of two rows do not depend on where they fall. With Entries::upper the entries left
// of the diagonal may be skipped, so only those with j >= i are checked.
TEST(RowProducts, EveryProductFollowsOneSequence) {
  using Entries = RowProducts::Entries;
  std::mt19937 rng(4242);
  const std::uint64_t n = 61;
  const std::uint64_t tiles[][2] = {{61, 61}, {1, 1},  {5, 7},  {13, 50}, {8, 48},
                                    {12, 32}, {61, 3}, {1, 64}, {31, 64}};
  for (std::uint64_t d : {0, 1, 2, 3, 7, 16, 17, 40, 97, 128, 130, 256, 300, 600}) {
    const Matrix x = random_matrix(n, d, rng);
    const Vector h = half_squared_norms(x);
    ASSERT_EQ(h.size(), n);
    for (std::uint64_t j = 0; j < n; ++j) {
      EXPECT_EQ(h[j], 0.5f * row_dot(x.row(j), x.row(j)))
          << "seed 4242, d = " << d << ", j = " << j;
    }
    for (const auto& [max_rows, max_cols] : tiles)
      for (const Entries entries : {Entries::upper, Entries::all}) {
        SCOPED_TRACE("seed 4242, d = " + std::to_string(d) + ", tile " + std::to_string(max_rows) +
                     " x " + std::to_string(max_cols) +
                     (entries == Entries::all ? ", all entries" : ", upper entries"));
        RowProducts products(x, max_rows, max_cols, entries);
        for (std::uint64_t first_col = 0; first_col < n; first_col += max_cols) {
          const std::uint64_t cols = std::min(max_cols, n - first_col);
          products.set_columns(first_col, cols);
          for (std::uint64_t first_row = 0; first_row < n; first_row += max_rows) {
            const std::uint64_t rows = std::min(max_rows, n - first_row);
            products.multiply(first_row, rows);
            for (std::uint64_t r = 0; r < rows; ++r) {
              const std::uint64_t i = first_row + r;
              for (std::uint64_t c = 0; c < cols; ++c) {
                const std::uint64_t j = first_col + c;
                if (j < i && entries == Entries::upper) continue;
                ASSERT_EQ(products.tile()[r * products.tile_stride() + c],
                          row_dot(x.row(i), x.row(j)))
                    << i << ", " << j;
              }
            }
          }
        }
      }
  }
}

TEST(RowProducts, BlocksTooLargeOrPastTheLastRowAreFatal) {
  const Matrix x{3, 2, {1, 0, 0, 1, 2, 2}};
  RowProducts products(x, 2, 2);
  EXPECT_FATAL(products.set_columns(2, 2), messages::row_index_out_of_range(3, 3));
  EXPECT_FATAL(products.set_columns(4, 0), messages::row_index_out_of_range(4, 3));
  EXPECT_FATAL(products.set_columns(0, 3), messages::kIncompatibleShapes);
  products.set_columns(1, 2);
  EXPECT_FATAL(products.multiply(0, 3), messages::kIncompatibleShapes);
  EXPECT_FATAL(products.multiply(2, 2), messages::row_index_out_of_range(3, 3));
  products.multiply(0, 2);
  const float* t = products.tile();
  const std::uint64_t s = products.tile_stride();
  EXPECT_EQ(Vector({t[0], t[1], t[s + 0], t[s + 1]}), Vector({0, 2, 1, 2}));
}

}  // namespace
}  // namespace brenmar_tovask
