/*
 * Tests run_pacmap end to end. It covers argument errors and their messages; tiny, constant,
 * non-finite and duplicated inputs; strided rows; the pair counts reported in RunInfo; seeded and
 * unseeded repeatability; invariance under power-of-two scaling; cluster separation measured by
 * k-NN accuracy; the switch to the index path at 8000 rows; and the seeded layout matching across
 * pool sizes. The run helper passes a packed row-major buffer, and layout pulls the values out of
 * a result or records the error. Comparisons across thread counts go through child processes,
 * because each process has one fixed pool size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "pacmap/optimise.hpp"
#include "pacmap/pacmap.hpp"
#include "seeded_layout.hpp"
#include "test_support.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using Result = std::variant<Matrix, PacmapError>;

// Rows are packed, so the stride equals d, cast to the signed stride type that run_pacmap takes.
Result run(const std::vector<float>& values, std::uint64_t n, std::uint64_t d,
           const Config& config = {}, RunInfo* info = nullptr) {
  return run_pacmap(values.data(), n, d, static_cast<std::int64_t>(d), config, info);
}

// Setting pair_seed makes pair sampling repeat from call to call. Every other field keeps its
// default.
Config seeded(std::uint64_t seed) {
  Config config;
  config.pair_seed = seed;
  return config;
}

// On an error result this records a failure and returns a shared empty vector, so the comparisons
// that follow still run without throwing.
const std::vector<float>& layout(const Result& result) {
  if (const auto* error = std::get_if<PacmapError>(&result)) {
    ADD_FAILURE() << error->message();
    static const std::vector<float> none;
    return none;
  }
  return std::get<Matrix>(result).values;
}

// ASSERT_* inside a void helper leaves only this helper, so the calling test carries on after a
// failed check.
void expect_finite_layout(const Result& result, std::uint64_t n, const std::string& where) {
  ASSERT_TRUE(std::holds_alternative<Matrix>(result))
      << where << ": " << std::get<PacmapError>(result).message();
  const Matrix& y = std::get<Matrix>(result);
  ASSERT_EQ(y.rows, n) << where;
  ASSERT_EQ(y.cols, 2u) << where;
  ASSERT_EQ(y.values.size(), 2 * n) << where;
  for (float v : y.values) ASSERT_TRUE(std::isfinite(v)) << where;
}

// Any n below 2 fails with the sample-size message whatever d is. With n of at least 2 and d = 0,
// the run fails on the empty array instead.
TEST(RunPacmap, Errors) {
  const std::vector<float> values = {1.0f, 2.0f, 3.0f, 4.0f};
  struct Case {
    std::uint64_t n;
    std::uint64_t d;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, "Sample size must be larger than one"},
      {0, 3, "Sample size must be larger than one"},
      {1, 4, "Sample size must be larger than one"},
      {1, 0, "Sample size must be larger than one"},
      {2, 0, "Failed to compute min or max of X: the array is empty"},
      {4, 0, "Failed to compute min or max of X: the array is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.d));
    const Result result =
        run_pacmap(values.data(), c.n, c.d, static_cast<std::int64_t>(c.d), Config{});
    ASSERT_TRUE(std::holds_alternative<PacmapError>(result));
    EXPECT_EQ(std::get<PacmapError>(result).message(), c.message);
  }
  // The two factory messages are checked directly, since no input here produces them.
  EXPECT_EQ(PacmapError::index_construction("why").message(), "failed to construct index: why");
  EXPECT_EQ(PacmapError::index_reserve("why").message(),
            "failed to reserve space for vectors: why");
}

TEST(RunPacmap, SmallAndDegenerateInputsSucceed) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint64_t n;
    std::uint64_t d;
    std::vector<float> values;
  };
  std::vector<Case> cases = {
      {"two samples", 2, 1, {1.0f, 2.0f}},
      {"five samples", 5, 1, {1, 2, 3, 4, 5}},
      {"ten rows i, i+1, i+2", 10, 3, {}},
      {"all equal", 30, 4, std::vector<float>(120, 7.5f)},
      {"NaN and infinity", 12, 2, random_values(24, 3)},
      {"all NaN", 6, 2, std::vector<float>(12, kNaN)},
      {"duplicates", 40, 3, {}},
  };
  // Row i of the third case is i, i+1, i+2 for i = 1…10. It is filled here because its initialiser
  // is left empty.
  for (int i = 1; i <= 10; ++i) {
    for (int k = 0; k < 3; ++k) cases[2].values.push_back(static_cast<float>(i + k));
  }
  // In the 12×2 case, index 3 is row 1, column 1 and index 8 is row 4, column 0.
  cases[4].values[3] = kNaN;
  cases[4].values[8] = std::numeric_limits<float>::infinity();
  const auto two = random_values(6, 9);
  // Forty rows alternate between two random 3-value rows, so every row has 19 exact copies.
  for (int i = 0; i < 40; ++i)
    cases[6].values.insert(cases[6].values.end(), two.begin() + (i % 2) * 3,
                           two.begin() + (i % 2) * 3 + 3);
  // Random inputs at n = 2, 9, 16, …, 58, each with its own seed.
  for (std::uint64_t n = 2; n <= 60; n += 7) {
    cases.push_back({"random", n, 3, random_values(n * 3, static_cast<std::uint32_t>(n))});
  }
  for (const auto& c : cases) {
    const std::vector<float> before = c.values;
    expect_finite_layout(run(c.values, c.n, c.d), c.n,
                         std::string(c.name) + " n=" + std::to_string(c.n));
    // memcmp compares bytes rather than using ==, so NaN entries still count as unchanged. It
    // confirms that the input buffer is left as it was.
    EXPECT_EQ(std::memcmp(before.data(), c.values.data(), before.size() * sizeof(float)), 0);
  }
}

TEST(RunPacmap, StridedViewGivesSameShape) {
  // Three values per row used out of a stride of five.
  const auto values = random_values(50 * 5, 4);
  // With a stride of 5 and d = 3, two values are skipped after each row, so 50 · 5 floats are
  // read.
  const Result result = run_pacmap(values.data(), 50, 3, 5, Config{});
  expect_finite_layout(result, 50, "strided");
}

TEST(RunPacmap, CallsDifferButStartAlike) {
  // Without a pair seed every call samples pairs of its own.
  const auto values = random_values(100 * 8, 21);
  RunInfo info;
  const Result first = run(values, 100, 8, {}, &info);
  const Result second = run(values, 100, 8);
  expect_finite_layout(first, 100, "first");
  expect_finite_layout(second, 100, "second");
  EXPECT_NE(layout(first), layout(second));
  EXPECT_FALSE(info.used_index);
  // 100 samples with 10 neighbour, 5 mid-near and 20 far pairs each give 1000, 500 and 2000 pairs.
  // No index is used at this size.
  EXPECT_EQ(info.neighbour_pairs, 1000u);
  EXPECT_EQ(info.mid_near_pairs, 500u);
  EXPECT_EQ(info.far_pairs, 2000u);

  // With no iterations a call returns its start: the layout seeded with 42, which depends on
  // n alone, not on the data.
  Config still;
  still.phase1_iterations = still.phase2_iterations = still.phase3_iterations = 0;
  const std::vector<float> expected = initial_layout(100, 42).values;
  EXPECT_EQ(layout(run(values, 100, 8, still)), expected);
  EXPECT_EQ(layout(run(values, 100, 8, still)), expected);
  EXPECT_EQ(layout(run(random_values(100 * 3, 22), 100, 3, still)), expected);
}

TEST(SeededRun, RepeatsAndFollowsTheSeed) {
  const auto values = random_values(300 * 6, 31);
  const Result first = run(values, 300, 6, seeded(1));
  expect_finite_layout(first, 300, "seed 1");
  EXPECT_EQ(layout(run(values, 300, 6, seeded(1))), layout(first));
  EXPECT_NE(layout(run(values, 300, 6, seeded(2))), layout(first));
}

TEST(SeededRun, ScalingByAPowerOfTwoChangesNothing) {
  // The rescale maps x and x · 2^±100 to the same values, so the layouts agree to the bit.
  // Without the rescale, such data would overflow or underflow the squared distances in float.
  constexpr std::uint64_t n = 300;
  constexpr std::uint64_t d = 6;
  const auto values = random_values(n * d, 32);
  const Result plain = run(values, n, d, seeded(5));
  expect_finite_layout(plain, n, "plain");
  // 0x1p100f is 2^100 and 0x1p-100f is 2^-100. Multiplying by a power of two changes only the
  // exponent, so the scaled inputs are exact.
  for (const float scale : {0x1p100f, 0x1p-100f}) {
    std::vector<float> scaled = values;
    for (float& v : scaled) v *= scale;
    EXPECT_EQ(layout(run(scaled, n, d, seeded(5))), layout(plain)) << "scale " << scale;
  }
}

// Leave-one-out k-NN label accuracy of a 2-D layout.
double knn_accuracy(const Matrix& y, const std::vector<int>& labels, int k) {
  // Brute force over all pairs, which is O(n²), for the 400 points used here.
  const std::uint64_t n = y.rows;
  int correct = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::vector<std::pair<float, int>> near;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const float dx = y.values[2 * i] - y.values[2 * j];
      const float dy = y.values[2 * i + 1] - y.values[2 * j + 1];
      near.emplace_back(dx * dx + dy * dy, labels[j]);
    }
    // Only the k nearest are put in order. Pairs compare by distance and then by label, so a
    // distance tie goes to the lower label.
    std::partial_sort(near.begin(), near.begin() + k, near.end());
    // There are eight vote slots, so labels must lie in 0…7. max_element returns the first
    // maximum, so a tied vote goes to the smaller label.
    std::vector<int> votes(8, 0);
    for (int r = 0; r < k; ++r) ++votes[near[r].second];
    // The bool from == adds 1 when the winning label is the sample's own.
    correct += std::max_element(votes.begin(), votes.end()) - votes.begin() == labels[i];
  }
  return static_cast<double>(correct) / static_cast<double>(n);
}

TEST(RunPacmap, SeparatesClusters) {
  // Four well-separated blobs in 10-D must stay apart in the layout.
  constexpr int kPerBlob = 100;
  constexpr int kDims = 10;
  std::vector<float> values = random_values(4 * kPerBlob * kDims, 5);
  std::vector<int> labels;
  for (int blob = 0; blob < 4; ++blob) {
    for (int i = 0; i < kPerBlob; ++i) {
      // Blob b gets +12 in dimension b on top of its random values, which moves each blob away
      // from the others along its own axis.
      values[(blob * kPerBlob + i) * kDims + blob] += 12.0f;
      labels.push_back(blob);
    }
  }
  const Result result = run(values, 4 * kPerBlob, kDims);
  expect_finite_layout(result, 4 * kPerBlob, "blobs");
  // With k = 10 neighbours, at least 98% of samples must be voted into their own blob.
  EXPECT_GE(knn_accuracy(std::get<Matrix>(result), labels, 10), 0.98);
}

// 7999 and 8000 rows sit on either side of the threshold: the first run must take the exact path
// and the second the index. The 7999-row run reads only the first 7999 rows of values.
TEST(RunPacmap, IndexPathFromEightThousandRows) {
  constexpr std::uint64_t n = 8000;
  constexpr std::uint64_t d = 8;
  const auto values = random_values(n * d, 8);
  RunInfo below;
  expect_finite_layout(run(values, n - 1, d, {}, &below), n - 1, "7999 rows");
  EXPECT_FALSE(below.used_index);
  EXPECT_EQ(below.neighbour_pairs, (n - 1) * 10);
  RunInfo info;
  const Result result = run(values, n, d, {}, &info);
  expect_finite_layout(result, n, "8000 rows");
  EXPECT_TRUE(info.used_index);
  EXPECT_EQ(info.mid_near_pairs, n * 5);
  EXPECT_EQ(info.far_pairs, n * 20);
  // A few rows may come back short from the index, never many.
  EXPECT_GE(info.neighbour_pairs, n * 10 * 99 / 100);
  EXPECT_LE(info.neighbour_pairs, n * 10);
}

// The digest line of the seeded layout made by a child process whose pool has `threads` threads.
std::string digest_in_child(int threads) {
  std::string output =
      run_child("layout-digest", "BRENMAR_TOVASK_NUM_THREADS=" + std::to_string(threads));
  // The trailing newline is dropped so the text compares equal to what seeded_layout_digest()
  // returns.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST(SeededRun, SameOnOneAndEightThreads) {
  // The pool's size is fixed per process, hence one child process per size.
  const std::string one = digest_in_child(1);
  // rfind(..., 0) returning 0 tests that the digest starts with this prefix.
  EXPECT_EQ(one.rfind("layout 4000 ", 0), 0u) << one;
  EXPECT_EQ(digest_in_child(8), one);
  EXPECT_EQ(seeded_layout_digest(), one);  // this process's own pool size
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
