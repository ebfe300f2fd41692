// Distance calculator and diversifying strategy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "combination_selection.hpp"
#include "distance_calculator.hpp"
#include "diversifying_strategy.hpp"
#include "test_support.hpp"

namespace bt = brenmar_tovask;
namespace msg = bt::messages;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct CalculatorCase {
  const char* name;
  bt::Rows rows;
  std::optional<bt::Matrix> matrix;  // nothing: construction must fail
  // Half the squared norm of each row, e.g. (3, 4) gives 25 / 2 = 12.5.
  bt::Vector norms;
};

// from_rows takes all values in order and re-cuts them into rows of the first row's width; e.g.
// {1, 2}, {3}, {4, 5, 6} holds 6 values, which makes 3 rows of 2, while {1, 2, 3}, {4} holds 4
// values where 2 rows of 3 need 6.
TEST(DistanceCalculator, ConstructionRecutsOrFails) {
  const std::vector<CalculatorCase> cases = {
      {"no rows", {}, bt::Matrix{0, 0, {}}, {}},
      {"empty rows", {{}, {}, {}}, bt::Matrix{3, 0, {}}, {0, 0, 0}},
      {"rows re-cut by the first row's width",
       {{1, 2}, {3}, {4, 5, 6}},
       bt::Matrix{3, 2, {1, 2, 3, 4, 5, 6}},
       {2.5f, 12.5f, 30.5f}},
      {"empty first row with values after it", {{}, {1}}, std::nullopt, {}},
      {"lengths 3 and 1", {{1, 2, 3}, {4}}, std::nullopt, {}},
      {"lengths 2 and 3", {{1, 2}, {3, 4, 5}}, std::nullopt, {}},
      {"unit vectors", {{1, 0}, {0, 1}}, bt::Matrix{2, 2, {1, 0, 0, 1}}, {0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bt::Rows rows = c.rows;
    if (!c.matrix) {
      std::uint64_t values = 0;
      for (const auto& row : c.rows) values += row.size();
      EXPECT_FATAL(bt::DistanceCalculator::from_rows(std::move(rows)),
                   msg::kExpectedSuccess +
                       msg::value_count_mismatch(values, c.rows.size(), c.rows[0].size()));
      continue;
    }
    const auto calc = bt::DistanceCalculator::from_rows(std::move(rows));
    EXPECT_EQ(calc.embeddings.rows, c.matrix->rows);
    EXPECT_EQ(calc.embeddings.cols, c.matrix->cols);
    EXPECT_EQ(calc.embeddings.values, c.matrix->values);
    EXPECT_EQ(calc.half_squared_norms, c.norms);
  }
}

TEST(DistanceCalculator, Queries) {
  const auto unit = bt::DistanceCalculator::from_rows({{1, 0}, {0, 1}});
  // Distances are half squared Euclidean distances: the unit vectors are 2 apart when squared, so
  // 1 here.
  EXPECT_EQ(unit.distances_from(0), (bt::Vector{0, 1}));
  EXPECT_EQ(unit.distances_from(1), (bt::Vector{1, 0}));
  const auto pair = bt::DistanceCalculator::from_rows({{3, 4}, {0, 0}});
  EXPECT_EQ(pair.half_squared_norms, (bt::Vector{12.5f, 0}));
  EXPECT_EQ(pair.distances_from(0), (bt::Vector{0, 12.5f}));
  EXPECT_EQ(pair.distances_from(1), (bt::Vector{12.5f, 0}));
  const auto empty_rows = bt::DistanceCalculator::from_rows({{}, {}, {}});
  EXPECT_EQ(empty_rows.distances_from(1), (bt::Vector{0, 0, 0}));
  // A sample's distance to itself: the norm and the query sum in the same order.
  bt::Vector row(18);
  for (std::size_t c = 0; c < row.size(); ++c) row[c] = 0.37f * float(c) - 2.9f;
  const auto single = bt::DistanceCalculator::from_rows({row});
  EXPECT_EQ(single.distances_from(0), (bt::Vector{0.0f}));
}

TEST(DistanceCalculator, QueryPastTheEndFails) {
  EXPECT_FATAL(bt::DistanceCalculator::from_rows({}).distances_from(0),
               msg::row_index_out_of_range(0, 0));
  const auto calc = bt::DistanceCalculator::from_rows({{1}, {2}});
  EXPECT_FATAL(calc.distances_from(2), msg::row_index_out_of_range(2, 2));
  // From the row holding 2 to the row holding 1: (2 - 1)² / 2 = 0.5.
  EXPECT_EQ(calc.distances_from(1), (bt::Vector{0.5f, 0.0f}));
}

// Rows (0, 0), (1, 0), (0, 2), (3, 0): the worked run and its follow-up call.
TEST(DiversifyingStrategy, WorkedRunAndFollowUp) {
  bt::Selection selection;
  selection.add_diversifying_strategy({{0, 0}, {1, 0}, {0, 2}, {3, 0}}, 1.0f);
  const auto& s = selection.diversifying_strategies[0];
  // Before any pick, every score is 1e8.
  EXPECT_EQ(s.calculate_scores(), (bt::Vector(4, 1e8f)));

  // Trace: the tie picks 0; then 3, which lies 4.5 from 0; then 2, whose nearest pick is 2 away,
  // against 0.5 for sample 1.
  EXPECT_EQ(selection.run_selection(4, 3), (bt::Indices{0, 3, 2}));
  EXPECT_EQ(s.selected, (bt::Indices{0, 3, 2}));
  // Entry 0 ends at 2, not 0, and entry 3 at 4.5, not 0: a picked sample's own zero distance does
  // not show up in these minimums.
  EXPECT_EQ(s.min_distances, (bt::Vector{2, 0.5f, 2, 4.5f}));
  EXPECT_EQ(s.last_distances, (bt::Vector{2, 2.5f, 0, 6.5f}));
  // Each score is the minimum distance plus the same 8.5.
  EXPECT_EQ(s.calculate_scores(), (bt::Vector{10.5f, 9, 10.5f, 13}));

  // A second call adds to the same record; picking 3 again lowers no minimum, since every distance
  // from 3 is larger.
  EXPECT_EQ(selection.run_selection(4, 1), (bt::Indices{3}));
  EXPECT_EQ(s.selected, (bt::Indices{0, 3, 2, 3}));
  EXPECT_EQ(s.min_distances, (bt::Vector{2, 0.5f, 2, 4.5f}));
  // The amount added to every score grew from 8.5 to 13 with the repeated pick.
  EXPECT_EQ(s.calculate_scores()[1], 0.5f + 13.0f);
}

struct UpdateFailureCase {
  const char* name;
  bt::Rows rows;
  std::uint64_t n_total;
  std::uint64_t n_select;
  std::string error;
  bt::Indices selected_after;
};

TEST(DiversifyingStrategy, UpdateRefusesPicksPastItsRows) {
  const std::vector<UpdateFailureCase> cases = {
      {"single row spread over three samples",
       {{1, 2}},
       3,
       2,
       msg::selected_sample_out_of_range(1, 1),
       {0}},
      {"no rows and one sample: empty scores", {}, 1, 1, msg::kMissingValue, {}},
      {"no rows and three samples: shapes differ", {}, 3, 1, msg::kIncompatibleShapes, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bt::Selection selection;
    selection.add_diversifying_strategy(c.rows, 1.0f);
    EXPECT_FATAL(selection.run_selection(c.n_total, c.n_select), c.error);
    EXPECT_EQ(selection.diversifying_strategies[0].selected, c.selected_after);
  }
  bt::DiversifyingStrategy empty({}, 1.0f);
  EXPECT_FATAL(empty.update(5), msg::selected_sample_out_of_range(5, 0));
  bt::DiversifyingStrategy single({{1, 2}}, 1.0f);
  single.update(0);
  // Updating with the only row leaves its entry at 1e8.
  EXPECT_EQ(single.min_distances, (bt::Vector{1e8f}));
}

TEST(DiversifyingStrategy, NaNRowsNeverEnterTheMinimumDistances) {
  bt::DiversifyingStrategy s({{0, 0}, {kNaN, 1}, {2, 0}}, 1.0f);
  s.update(1);  // every distance from a NaN row is NaN: nothing is lowered
  EXPECT_EQ(s.min_distances, (bt::Vector(3, 1e8f)));
  s.update(0);
  // Entry 0 keeps 1e8 although sample 0 was picked, and entry 1 keeps it because its distance is
  // NaN.
  EXPECT_EQ(s.min_distances, (bt::Vector{1e8f, 1e8f, 2.0f}));
  // Equal values do not replace: a second pick at the same place changes nothing.
  s.update(0);
  EXPECT_EQ(s.min_distances, (bt::Vector{1e8f, 1e8f, 2.0f}));
  EXPECT_EQ(s.selected, (bt::Indices{1, 0, 0}));
}

TEST(DiversifyingStrategy, FailedCreationAppendsNothing) {
  bt::Selection selection;
  EXPECT_FATAL(selection.add_diversifying_strategy({{1, 2}, {3}}, 1.0f),
               msg::kExpectedSuccess + msg::value_count_mismatch(3, 2, 2));
  // A failed creation leaves the strategy list empty, not holding a partial strategy.
  EXPECT_TRUE(selection.diversifying_strategies.empty());
}

}  // namespace
