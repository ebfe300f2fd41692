// Balancing strategy: built directly, since nothing in the module creates one.
#include <gtest/gtest.h>

#include <cmath>

#include "balancing_selection.hpp"
#include "combination_selection.hpp"
#include "log_score.hpp"
#include "test_support.hpp"

namespace bt = brenmar_tovask;
namespace msg = bt::messages;

namespace {

bt::BalancingStrategy make(bt::Matrix classes, bt::Vector target, bt::Vector current) {
  return bt::BalancingStrategy{std::move(classes), std::move(target), std::move(current), 1.0f};
}

TEST(BalancingStrategy, WorkedExample) {
  auto s = make({2, 2, {1, 0, 0, 1}}, {0.5f, 0.5f}, {1, 0});
  const bt::Vector scores = s.calculate_scores();
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_NEAR(scores[0], 0.0868589f, 1e-6f);
  EXPECT_NEAR(scores[1], 1.442695f, 1e-5f);
  EXPECT_GT(scores[1], scores[0]);
  s.update(1);
  EXPECT_EQ(s.current_distribution, (bt::Vector{1, 1}));
}

TEST(BalancingStrategy, EpsilonCases) {
  // An all-zero row: P = 0, L = ln ε in every column.
  auto zero_row = make({1, 2, {0, 0}}, {0.5f, 0.5f}, {0, 0});
  EXPECT_NEAR(zero_row.calculate_scores()[0], 0.0434294f, 1e-6f);
  // A zero target: v = 0, out = -1e10.
  auto zero_target = make({1, 2, {1, 2}}, {0, 0}, {0, 0});
  EXPECT_EQ(zero_target.calculate_scores()[0], -1.0f / 1e-10f);
  EXPECT_EQ(bt::log_score(zero_target.calculate_scores(), 2.0f)[0], 2.0f * std::log(1e-8f));
}

TEST(BalancingStrategy, StretchedOperands) {
  // c = 1, m = 2: the single class column serves both columns; updates add to both.
  auto one_class = make({2, 1, {1, 3}}, {0.5f, 0.5f}, {1, 0});
  const bt::Vector stretched = one_class.calculate_scores();
  ASSERT_EQ(stretched.size(), 2u);
  EXPECT_NEAR(stretched[0], 1.329718f, 1e-5f);  // proportions (2/3, 1/3)
  EXPECT_NEAR(stretched[1], 1.421549f, 1e-5f);  // proportions (4/7, 3/7)
  one_class.current_distribution = {0, 0};
  one_class.update(1);
  EXPECT_EQ(one_class.current_distribution, (bt::Vector{3, 3}));
  // m = 1, c = 2: scoring works, the first update is a broadcast error that changes nothing.
  auto one_total = make({2, 2, {1, 0, 0, 1}}, {0.5f, 0.5f}, {1});
  EXPECT_EQ(one_total.calculate_scores().size(), 2u);
  EXPECT_FATAL(one_total.update(0), "could not broadcast array from shape [2] to shape [1]");
  EXPECT_EQ(one_total.current_distribution, (bt::Vector{1}));
}

TEST(BalancingStrategy, ShapeFailuresLeaveTheRecordUnchanged) {
  auto wide = make({2, 3, {1, 0, 0, 0, 1, 0}}, {0.5f, 0.5f}, {1, 0});
  EXPECT_FATAL(wide.calculate_scores(), msg::kIncompatibleShapes);
  auto bad_target = make({2, 2, {1, 0, 0, 1}}, {1, 1, 1}, {1, 0});
  EXPECT_FATAL(bad_target.calculate_scores(),
               "the shapes [2, 2] and [3] are not compatible for matrix multiplication");
  auto s = make({2, 2, {1, 0, 0, 1}}, {0.5f, 0.5f}, {1, 0});
  s.update(1);
  EXPECT_FATAL(s.update(2), msg::row_index_out_of_range(2, 2));
  EXPECT_EQ(s.current_distribution, (bt::Vector{1, 1}));
}

TEST(BalancingStrategy, TakesPartInThePickLoopAfterTheOthers) {
  bt::Selection selection;
  selection.add_weighting_strategy({1, 1, 1}, 1.0f);
  selection.balancing_strategies.push_back(make({3, 2, {1, 0, 1, 0, 0, 1}}, {0.5f, 0.5f}, {0, 0}));
  // First pick: ties go to 0; then the class-1 sample evens the mix out.
  EXPECT_EQ(selection.run_selection(3, 2), (bt::Indices{0, 2}));
  EXPECT_EQ(selection.balancing_strategies[0].current_distribution, (bt::Vector{1, 1}));
  // A record of one row spread over three samples refuses the pick of sample 1.
  bt::Selection spread;
  spread.add_weighting_strategy({1, 2, 1}, 1.0f);
  spread.balancing_strategies.push_back(make({1, 2, {1, 0}}, {0.5f, 0.5f}, {0, 0}));
  EXPECT_FATAL(spread.run_selection(3, 1), msg::row_index_out_of_range(1, 1));
  EXPECT_EQ(spread.weighting_strategies[0].selected_weight_sum, 2.0f);
}

}  // namespace
