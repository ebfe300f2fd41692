// The pick loop, the weighting strategy and log scores.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "combination_selection.hpp"
#include "log_score.hpp"
#include "test_support.hpp"

namespace bt = brenmar_tovask;
namespace msg = bt::messages;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
const float kLogClamp = std::log(1e-8f);  // ≈ −18.420681

// One call on the shared Selection and what it must produce. When `error` is set, the call must
// raise a fatal error with exactly that text, and `picks` is not looked at. `sum_after` is checked
// after failing calls too, so it also records what a failed call left in the first strategy.
struct Call {
  std::uint64_t n_total;
  std::uint64_t n_select;
  bt::Indices picks;  // expected result when `error` is empty
  std::optional<std::string> error;
  float sum_after;  // selected_weight_sum of the first strategy afterwards
};

// Every strategy in `weights` is added with the same `strength` before the first call. The calls
// then run in order on one Selection, so whatever a call leaves behind is what the next call
// starts from.
struct RunCase {
  const char* name;
  std::vector<bt::Vector> weights;  // one weighting strategy per entry
  float strength;
  std::vector<Call> calls;  // made in order on one Selection
};

// How to read a row, using "state carries over": weights {0.5, 2, 1} with 2 picks of 3 give 1
// (weight 2), then 2 (weight 1), leaving a sum of 3. The second call picks 1 and 2 again and the
// sum reaches 6. In "takes the strategy's length", 3 picks of n_total 1 give 1, 2, 0, and the sum
// is 2 + 1 + 0.5 = 3.5.
const std::vector<RunCase> kRunCases = {
    {"no strategies, more picks than samples masks then repeats 0",
     {},
     1.0f,
     {{4, 3, {0, 1, 2}, {}, 0}, {2, 4, {0, 1, 0, 0}, {}, 0}}},
    {"zero picks touch nothing, whatever the sample count",
     {{1.0f, 2.0f}},
     1.0f,
     {{kMaxU64, 0, {}, {}, 0.0f}, {0, 0, {}, {}, 0.0f}, {3, 0, {}, {}, 0.0f}}},
    {"tie goes to the lowest index", {{1.0f, 3.0f, 3.0f}}, 1.0f, {{3, 1, {1}, {}, 3.0f}}},
    {"state carries over and earlier picks are not masked",
     {{0.5f, 2.0f, 1.0f}},
     1.0f,
     {{3, 2, {1, 2}, {}, 3.0f}, {3, 2, {1, 2}, {}, 6.0f}}},
    {"a score vector of length 1 takes the strategy's length",
     {{0.5f, 2.0f, 1.0f}},
     1.0f,
     {{1, 3, {1, 2, 0}, {}, 3.5f}}},
    {"a score vector of length 1 keeps its value when it takes a later strategy's length",
     {{kInf}, {1.0f, 2.0f, 3.0f}},
     1.0f,
     {{1, 1, {0}, {}, kInf}}},
    {"length mismatch fails before any update",
     {{0.5f, 2.0f, 1.0f}},
     1.0f,
     {{4, 1, {}, msg::kIncompatibleShapes, 0.0f}}},
    {"one weight spreads over every sample", {{2.0f}}, 1.0f, {{3, 1, {0}, {}, 2.0f}}},
    {"one weight: a pick past it fails in the update",
     {{2.0f}},
     1.0f,
     {{3, 2, {}, msg::selected_sample_out_of_range(1, 1), 2.0f}}},
    {"NaN strength: NaN at the argmax",
     {{1.0f, 2.0f}},
     kNaN,
     {{2, 1, {}, msg::kMissingValue, 0.0f}}},
    {"NaN strength on a single entry needs no comparison", {{1.0f}}, kNaN, {{1, 1, {0}, {}, 1.0f}}},
    {"minus infinity ranks below the mask", {{kInf, 1.0f}}, -1.0f, {{2, 2, {1, 1}, {}, 2.0f}}},
    {"no strategies and no samples: nothing to pick",
     {},
     1.0f,
     {{0, 1, {}, msg::kMissingValue, 0}}},
    {"2^63 samples: shape too large",
     {},
     1.0f,
     {{std::uint64_t{1} << 63, 1, {}, msg::kShapeTooLarge, 0},
      {kMaxU64, 1, {}, msg::kShapeTooLarge, 0}}},
    {"2^61 up to 2^63 - 1 samples: capacity overflow",
     {},
     1.0f,
     {{std::uint64_t{1} << 61, 1, {}, msg::kCapacityOverflow, 0},
      {(std::uint64_t{1} << 63) - 1, 1, {}, msg::kCapacityOverflow, 0}}},
    {"no samples against two weights",
     {{1.0f, 2.0f}},
     1.0f,
     {{0, 1, {}, msg::kIncompatibleShapes, 0.0f}}},
    {"two samples against no weights", {{}}, 1.0f, {{2, 1, {}, msg::kIncompatibleShapes, 0.0f}}},
    {"one sample: the first strategy sets the length, a later one must match",
     {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f}},
     1.0f,
     {{1, 1, {}, msg::kIncompatibleShapes, 0.0f}}},
    {"strategies of length 0 and 1 combine to an empty vector",
     {{}, {1.0f}},
     1.0f,
     {{1, 1, {}, msg::kMissingValue, 0.0f}, {0, 1, {}, msg::kMissingValue, 0.0f}}},
};

// GoogleTest prints a case by its description.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// A test name from the description: its letters and digits, runs of anything else as one '_'.
std::string test_name(const char* description) {
  std::string name;
  for (const char* p = description; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (std::isalnum(ch)) {
      name += static_cast<char>(ch);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  // Drops the one trailing separator left when a description ends in punctuation or a space.
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

class RunSelection : public testing::TestWithParam<RunCase> {};

TEST_P(RunSelection, PicksAndState) {
  const RunCase& c = GetParam();
  bt::Selection selection;
  for (const auto& w : c.weights) selection.add_weighting_strategy(w, c.strength);
  for (std::size_t k = 0; k < c.calls.size(); ++k) {
    const Call& call = c.calls[k];
    SCOPED_TRACE("call " + std::to_string(k));
    if (call.error) {
      EXPECT_FATAL(selection.run_selection(call.n_total, call.n_select), *call.error);
    } else {
      EXPECT_EQ(selection.run_selection(call.n_total, call.n_select), call.picks);
    }
    // Cases without strategies have no sum to check, and their `sum_after` is ignored.
    if (!c.weights.empty()) {
      EXPECT_EQ(selection.weighting_strategies[0].selected_weight_sum, call.sum_after);
    }
  }
}

// Each case is named from its description through test_name, so GoogleTest reports a readable,
// valid name per row.
INSTANTIATE_TEST_SUITE_P(Table, RunSelection, testing::ValuesIn(kRunCases),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(RunSelection, FailedUpdateKeepsEarlierUpdatesOfTheIteration) {
  bt::Selection selection;
  selection.add_weighting_strategy({1.0f, 1.0f, 1.0f}, 1.0f);
  selection.add_weighting_strategy({1.0f}, 1.0f);
  selection.add_diversifying_strategy({{0.0f}, {1.0f}, {2.0f}}, 1.0f);
  // Iteration 1 picks 0; iteration 2 picks 2 (farthest), which the second strategy refuses.
  EXPECT_FATAL(selection.run_selection(3, 2), msg::selected_sample_out_of_range(2, 1));
  // The first strategy added both weights (1 + 1) before the second refused pick 2. The second
  // kept only its weight for pick 0, and the diversifying strategy never recorded pick 2.
  EXPECT_EQ(selection.weighting_strategies[0].selected_weight_sum, 2.0f);
  EXPECT_EQ(selection.weighting_strategies[1].selected_weight_sum, 1.0f);
  EXPECT_EQ(selection.diversifying_strategies[0].selected, bt::Indices{0});
  // Still usable afterwards.
  EXPECT_EQ(selection.run_selection(1, 1), bt::Indices{0});
}

// -0.0 and 0.0 compare equal, so the first one wins the tie. A lone NaN needs no comparison and is
// returned. Any NaN among several values, or an empty input, is fatal. Minus infinity loses to the
// mask value.
TEST(SelectBestSample, TiesSignedZeroAndNaN) {
  EXPECT_EQ(bt::select_best_sample(std::vector<float>{-0.0f, 0.0f}), 0u);
  EXPECT_EQ(bt::select_best_sample(std::vector<float>{1.0f, 5.0f, 5.0f, 2.0f}), 1u);
  EXPECT_EQ(bt::select_best_sample(std::vector<float>{kNaN}), 0u);
  EXPECT_EQ(bt::select_best_sample(std::vector<float>{-kInf, bt::kMaskValue}), 1u);
  EXPECT_FATAL(bt::select_best_sample(std::vector<float>{kNaN, 1.0f}), msg::kMissingValue);
  EXPECT_FATAL(bt::select_best_sample(std::vector<float>{1.0f, 2.0f, kNaN}), msg::kMissingValue);
  EXPECT_FATAL(bt::select_best_sample(std::vector<float>{}), msg::kMissingValue);
}

// The exact bits of both constants are pinned, so any change to either one, however small, fails
// here.
TEST(Constants, BitPatterns) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(bt::kMaskValue), 0xFF7FFFFFu);
  EXPECT_EQ(bt::kMaskValue, std::numeric_limits<float>::lowest());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(bt::kLogScoreClamp), 0x322BCC77u);
  EXPECT_EQ(kLogClamp, -18.42068099975586f);
}

struct LogScoreCase {
  float value;
  float strength;
  float expected;  // NaN means "expect NaN"
};

// Values of 5e-9 or below, zero, negatives and NaN all become the clamp, and the result is then
// scaled by strength. That is why NaN with strength −2 gives −2 · clamp, and NaN with strength 0
// gives 0. Infinity times a zero strength is NaN, as is anything times a NaN strength.
TEST(LogScore, Elements) {
  const std::vector<LogScoreCase> cases = {
      {kNaN, 1.0f, kLogClamp},
      {0.0f, 1.0f, kLogClamp},
      {-0.0f, 1.0f, kLogClamp},
      {-3.0f, 1.0f, kLogClamp},
      {-kInf, 1.0f, kLogClamp},
      {5e-9f, 1.0f, kLogClamp},
      {1.0f, 1.0f, 0.0f},
      {kInf, 1.0f, kInf},
      {kInf, -1.0f, -kInf},
      {kInf, 0.0f, kNaN},
      {7.0f, 0.0f, 0.0f},
      {kNaN, 0.0f, 0.0f},
      {2.0f, kNaN, kNaN},
      {kNaN, -2.0f, -2.0f * kLogClamp},
      {std::exp(3.0f), 2.0f, 2.0f * std::log(std::exp(3.0f))},
  };
  for (const auto& c : cases) {
    const bt::Vector out = bt::log_score(std::vector<float>{c.value}, c.strength);
    ASSERT_EQ(out.size(), 1u);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out[0])) << c.value << " " << c.strength;
    } else {
      EXPECT_EQ(out[0], c.expected) << c.value << " " << c.strength;
    }
  }
  EXPECT_TRUE(bt::log_score(std::vector<float>{}, 1.0f).empty());
  // add_scalar adds the same value to each element: 1 + 0.5 = 1.5 and −2 + 0.5 = −1.5.
  EXPECT_EQ(bt::add_scalar(std::vector<float>{1.0f, -2.0f}, 0.5f), (bt::Vector{1.5f, -1.5f}));
}

// An empty strategy scores nothing, and even index 0 is out of range for it.
TEST(WeightingStrategy, ScoresAndUpdate) {
  bt::WeightingStrategy empty({}, 1.0f);
  EXPECT_TRUE(empty.calculate_scores().empty());
  EXPECT_FATAL(empty.update(0), msg::selected_sample_out_of_range(0, 0));

  bt::WeightingStrategy s({1.0f, 2.0f, kNaN}, 1.0f);
  s.update(1);
  // Scores are the weights shifted by the running sum. After update(1) the sum is 2, so 1 → 3 and
  // 2 → 4, and NaN stays NaN.
  const bt::Vector shifted = s.calculate_scores();
  EXPECT_EQ(shifted[0], 3.0f);
  EXPECT_EQ(shifted[1], 4.0f);
  EXPECT_TRUE(std::isnan(shifted[2]));
  EXPECT_FATAL(s.update(3),
               "The index of the selected_sample (3) is bigger than the number of samples (3)");
  // The refused update(3) left the sum unchanged.
  EXPECT_EQ(s.selected_weight_sum, 2.0f);
  s.update(2);  // a NaN weight poisons the sum for good
  EXPECT_TRUE(std::isnan(s.selected_weight_sum));
  // With every score NaN, log_score maps each one to the clamp at strength 1.
  for (float v : bt::log_score(s.calculate_scores(), s.strength)) EXPECT_EQ(v, kLogClamp);
}

}  // namespace
