// The state behind TwoDimEmbedding: rows to matrix, and the routine's errors.
#include "python/two_d_embedding.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace bt = brenmar_tovask;

namespace {

// Rows are copied in index order, each cut to the width of the first row. {1, 2}, {3, 4, 5}
// becomes {1, 2, 3, 4}. An empty first row gives a 3 × 0 matrix.
TEST(TwoDimEmbedding, RowsAreReadByIndexAndCutAtTheFirstRowsWidth) {
  EXPECT_EQ(bt::TwoDimEmbedding({{1, 2}, {3, 4, 5}}).embeddings.values, (bt::Vector{1, 2, 3, 4}));
  EXPECT_EQ(bt::TwoDimEmbedding({{1, 2}, {3, 4, 5, 6}, {7, 8}, {9, 10, 11}}).embeddings.values,
            (bt::Vector{1, 2, 3, 4, 7, 8, 9, 10}));
  const bt::TwoDimEmbedding empty_first({{}, {1, 2}, {3, 4}});
  EXPECT_EQ(empty_first.embeddings.rows, 3u);
  EXPECT_EQ(empty_first.embeddings.cols, 0u);
  // The row {3} is shorter than the width 2, so reading its second value fails with the message
  // for length 1 and index 1.
  EXPECT_FATAL(bt::TwoDimEmbedding({{1, 2}, {1, 2, 3}, {3}, {}}),
               "index out of bounds: the len is 1 but the index is 1");
}

// Fewer than two rows fails with the sample-size message. Two empty rows pass that check but then
// fail while taking the min or max of an empty array.
TEST(TwoDimEmbedding, ErrorsCarryTheRoutinesMessage) {
  const struct {
    const char* name;
    bt::Rows rows;
    const char* message;
  } cases[] = {
      {"no rows", {}, "PaCMap error: Sample size must be larger than one"},
      {"one row", {{1.0f}}, "PaCMap error: Sample size must be larger than one"},
      {"two empty rows",
       {{}, {}},
       "PaCMap error: Failed to compute min or max of X: the array is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bt::Rows rows = c.rows;
    const bt::TwoDimEmbedding embedding(std::move(rows));
    const auto result = embedding.calculate_2d_embedding();
    ASSERT_TRUE(std::holds_alternative<bt::EmbeddingError>(result));
    EXPECT_EQ(std::get<bt::EmbeddingError>(result).message(), c.message);
  }
  // Two rows of one value each succeed, giving one point per row.
  const auto points = bt::TwoDimEmbedding({{1.0f}, {2.0f}}).calculate_2d_embedding();
  ASSERT_TRUE((std::holds_alternative<std::vector<std::pair<float, float>>>(points)));
  EXPECT_EQ(std::get<0>(points).size(), 2u);
}

}  // namespace
