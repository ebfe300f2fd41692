/*
 * Tests each stage of the pipeline on its own. It covers copying strided rows, rescaling, exact
 * and index-based neighbour candidates against brute force, σ from candidate distances, choosing
 * neighbour pairs by scaled distance, mid-near and far pair sampling, the weight schedule, Adam
 * steps, pair gradients against finite differences, the seeded initial layout, and doubling pairs
 * into both directions. Inputs are either built by hand (matrix, hand_candidates), so results can
 * be worked out on paper, or drawn uniformly at random and checked against the double-precision
 * distance helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "pacmap/neighbours.hpp"
#include "pacmap/optimise.hpp"
#include "pacmap/pairs.hpp"
#include "pacmap/preprocess.hpp"
#include "test_support.hpp"

namespace brenmar_tovask::pacmap {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Matrix matrix(std::uint64_t rows, std::uint64_t cols, std::vector<float> values) {
  return Matrix{rows, cols, std::move(values)};
}

// The data of these tests: values spread evenly over [-1, 1).
const std::uniform_real_distribution<float> kUniform(-1.0f, 1.0f);

// Euclidean distance summed in double, used as a reference that rounds less than the float code it
// checks.
float distance(const Matrix& x, std::uint64_t i, std::uint64_t j) {
  double sum = 0;
  for (std::uint64_t k = 0; k < x.cols; ++k) {
    const double diff = x.values[i * x.cols + k] - x.values[j * x.cols + k];
    sum += diff * diff;
  }
  return static_cast<float>(std::sqrt(sum));
}

// --- preprocessing -------------------------------------------------------------------------

TEST(Preprocess, CopiesAnyRowStride) {
  // Two rows of three values, each followed by two -1 fillers, so the row stride is 5.
  const std::vector<float> data = {1, 2, 3, -1, -1, 4, 5, 6, -1, -1};
  const Matrix forward = copy_rows(data.data(), 2, 3, 5);
  EXPECT_EQ(forward.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // Starting at the second row with a stride of -5 reads that row first and then steps back to the
  // first.
  const Matrix backward = copy_rows(data.data() + 5, 2, 3, -5);
  EXPECT_EQ(backward.values, (std::vector<float>{4, 5, 6, 1, 2, 3}));
  // A stride of 0 reads the first row again for every row.
  const Matrix repeated = copy_rows(data.data(), 2, 2, 0);
  EXPECT_EQ(repeated.values, (std::vector<float>{1, 2, 1, 2}));
}

TEST(Preprocess, RescaleCases) {
  struct Case {
    const char* name;
    Matrix input;
    std::vector<float> expected;
  };
  // In 'float extremes' the span 6e38 exceeds the largest float (about 3.4e38), so the expected
  // ±0.5 requires the range to be computed without overflowing. 'nothing finite' expects zeros
  // throughout.
  const Case cases[] = {
      // min 0, range 6, then column means 1/3 and 2/3 come off.
      {"shift scale centre", matrix(2, 2, {0, 2, 4, 6}), {-1.f / 3, -1.f / 3, 1.f / 3, 1.f / 3}},
      {"all equal", matrix(3, 2, {7, 7, 7, 7, 7, 7}), {0, 0, 0, 0, 0, 0}},
      // Finite values alone set min 1 and range 4; non-finite ones end at their column's mean.
      {"non-finite", matrix(3, 2, {kNaN, 1, 3, kInf, 5, 3}), {0, -0.25f, -0.25f, 0, 0.25f, 0.25f}},
      {"nothing finite", matrix(2, 1, {kNaN, -kInf}), {0, 0}},
      {"float extremes", matrix(2, 1, {-3e38f, 3e38f}), {-0.5f, 0.5f}},
  };
  for (const auto& c : cases) {
    // rescale works in place, so each case runs on a copy and the table stays intact.
    Matrix x = c.input;
    rescale(x);
    ASSERT_EQ(x.values.size(), c.expected.size()) << c.name;
    for (std::size_t k = 0; k < x.values.size(); ++k) {
      EXPECT_NEAR(x.values[k], c.expected[k], 1e-6) << c.name << " at " << k;
    }
  }
}

// --- neighbour candidates ------------------------------------------------------------------

// Checks one sample's candidates against brute force: never itself, distinct, ascending,
// true distances, and the same sorted distances as the exact answer (ties may differ).
void expect_candidates_match(const Matrix& x, const Candidates& c, std::uint64_t i, float tolerance,
                             const std::string& where) {
  // All distances to the other samples, sorted: this is the exact answer that the candidate ranks
  // are compared with.
  std::vector<float> all;
  for (std::uint64_t j = 0; j < x.rows; ++j) {
    if (j != i) all.push_back(distance(x, i, j));
  }
  std::sort(all.begin(), all.end());
  const auto index = c.index_of(i);
  const auto dist = c.distance_of(i);
  // A sample gets width candidates, or all n − 1 others when there are fewer.
  ASSERT_EQ(index.size(), std::min<std::uint64_t>(c.width, x.rows - 1)) << where;
  std::set<std::uint32_t> seen;
  for (std::size_t r = 0; r < index.size(); ++r) {
    EXPECT_NE(index[r], i) << where;
    EXPECT_TRUE(seen.insert(index[r]).second) << where << " repeats " << index[r];
    EXPECT_NEAR(dist[r], distance(x, i, index[r]), tolerance) << where;
    // Comparing by rank rather than by index lets tied samples come back in either order.
    EXPECT_NEAR(dist[r], all[r], tolerance) << where << " rank " << r;
    if (r > 0) {
      EXPECT_LE(dist[r - 1], dist[r]) << where;
    }
  }
}

TEST(ExactCandidates, MatchBruteForceOverAwkwardShapes) {
  // From below one tile of samples to several, none a whole number of tiles or chunks.
  const std::uint64_t sizes[] = {2, 3, 7, 65, 130, 500};
  const std::uint64_t dims[] = {1, 2, 3, 8, 16, 97};
  for (auto n : sizes) {
    for (auto d : dims) {
      // Each shape gets its own seed (n = 65, d = 8 gives 65008), so each has its own data and a
      // failure message can name it.
      const std::uint32_t seed = static_cast<std::uint32_t>(n * 1000 + d);
      Matrix x = random_matrix(n, d, seed, kUniform);
      // A duplicated row: its twin must come first, at distance 0.
      if (n > 3) std::copy_n(x.values.begin(), d, x.values.begin() + 2 * d);
      // Width 60 is more than n − 1 for the small sizes, which tests rows that come back short.
      const Candidates c = exact_candidates(x, 60);
      for (std::uint64_t i = 0; i < n; ++i) {
        expect_candidates_match(x, c, i, 1e-4f,
                                "n=" + std::to_string(n) + " d=" + std::to_string(d) +
                                    " seed=" + std::to_string(seed) + " i=" + std::to_string(i));
      }
      if (n > 3) {
        // Row 2 is a copy of row 0, so sample 0's first candidate is 2, at a distance of exactly
        // 0.
        EXPECT_EQ(c.index_of(0)[0], 2u);
        EXPECT_EQ(c.distance_of(0)[0], 0.0f);
      }
    }
  }
}

TEST(IndexCandidates, CloseToExact) {
  Matrix x = random_matrix(600, 12, 7, kUniform);
  rescale(x);
  const auto found = index_candidates(x, 20, Config{});
  ASSERT_TRUE(std::holds_alternative<Candidates>(found));
  const Candidates& c = std::get<Candidates>(found);
  const Candidates exact = exact_candidates(x, 20);
  std::uint64_t hits = 0;
  for (std::uint64_t i = 0; i < x.rows; ++i) {
    // At this size every row must come back full from the index.
    ASSERT_EQ(c.count[i], 20u);
    const auto index = c.index_of(i);
    const auto dist = c.distance_of(i);
    std::set<std::uint32_t> seen(index.begin(), index.end());
    EXPECT_EQ(seen.size(), index.size());
    EXPECT_EQ(seen.count(static_cast<std::uint32_t>(i)), 0u);
    for (std::size_t r = 0; r < index.size(); ++r) {
      // bf16 storage keeps about three significant digits.
      EXPECT_NEAR(dist[r], distance(x, i, index[r]), 0.02f * distance(x, i, index[r]) + 1e-3f);
      if (r > 0) {
        EXPECT_LE(dist[r - 1], dist[r]);
      }
    }
    // hits counts the exact neighbours that the index also found.
    for (auto j : exact.index_of(i)) hits += seen.count(j);
  }
  // Recall must reach 90% of 20 · 600 = 12000 neighbours, which is 10800 hits.
  EXPECT_GE(static_cast<double>(hits) / (20.0 * x.rows), 0.9);
}

// --- σ and the neighbour pairs -------------------------------------------------------------

Candidates hand_candidates(std::vector<std::vector<std::pair<std::uint32_t, float>>> rows) {
  // width is the length of the longest hand row. Shorter rows leave their tail slots as
  // Candidates::empty set them and record their own length in count.
  std::uint64_t width = 0;
  for (const auto& r : rows) width = std::max<std::uint64_t>(width, r.size());
  Candidates c = Candidates::empty(rows.size(), width);
  for (std::uint64_t i = 0; i < rows.size(); ++i) {
    for (std::uint64_t r = 0; r < rows[i].size(); ++r) {
      c.index[i * width + r] = rows[i][r].first;
      c.distance[i * width + r] = rows[i][r].second;
    }
    c.count[i] = static_cast<std::uint32_t>(rows[i].size());
  }
  return c;
}

TEST(NeighbourSigma, MeanOfFourthToSixth) {
  const Candidates c = hand_candidates({
      {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 70}},  // 4th–6th: 4, 5, 6
      {{0, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 8}},                   // only 4th and 5th exist
      {{0, 1}, {1, 2}, {3, 3}},                                   // none of them
      {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}},           // duplicates: the floor
      {},                                                         // nothing found
  });
  const std::vector<float> sigma = neighbour_sigmas(c);
  EXPECT_FLOAT_EQ(sigma[0], 5.0f);
  // Row 1 has only 4 and 8 at ranks 4 and 5, so σ = (4 + 8) / 2 = 6.
  EXPECT_FLOAT_EQ(sigma[1], 6.0f);
  // Fewer than four candidates, all-zero distances and an empty row each fall to the 1e-10 floor.
  EXPECT_FLOAT_EQ(sigma[2], 1e-10f);
  EXPECT_FLOAT_EQ(sigma[3], 1e-10f);
  EXPECT_FLOAT_EQ(sigma[4], 1e-10f);
}

TEST(NeighbourPairs, ChosenByScaledDistance) {
  // Sample 0's raw order is 1, 2, 3; sample 3 has a wide σ, so d²/(σ_0 σ_3) ranks it first.
  const Candidates c = hand_candidates({
      {{1, 1.0f}, {2, 1.1f}, {3, 1.5f}},
      {{0, 1.0f}},
      {{0, 1.1f}},
      {{0, 1.5f}},
  });
  const std::vector<float> sigma = {1.0f, 1.0f, 1.0f, 10.0f};
  // Scaled distances for sample 0 are 1²/(1·1) = 1, 1.1²/(1·1) = 1.21 and 1.5²/(1·10) = 0.225. So
  // k = 1 keeps sample 3, and k = 2 keeps 3 and then 1.
  const PairList one = select_neighbour_pairs(c, sigma, 1);
  EXPECT_EQ(std::vector<std::uint32_t>(one.of(0).begin(), one.of(0).end()),
            std::vector<std::uint32_t>({3}));
  const PairList two = select_neighbour_pairs(c, sigma, 2);
  EXPECT_EQ(std::vector<std::uint32_t>(two.of(0).begin(), two.of(0).end()),
            std::vector<std::uint32_t>({3, 1}));
  // Fewer candidates than k: all of them.
  EXPECT_EQ(two.of(1).size(), 1u);
  // With k = 2, sample 0 gets 2 pairs and samples 1 to 3 get one each: 5 in all.
  EXPECT_EQ(two.size(), 5u);

  // Equal scaled distances keep the candidate order.
  const Candidates tied = hand_candidates({{{2, 1.0f}, {1, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}});
  const PairList first = select_neighbour_pairs(tied, std::vector<float>{1, 1, 1}, 1);
  EXPECT_EQ(first.of(0)[0], 2u);
}

// --- mid-near and far pairs ----------------------------------------------------------------

TEST(MidNearPairs, SecondOfSixAndBeyond) {
  // One dimension: sample 0 at 0, sample j at j. Every slot draws all that is admissible, so
  // the outcome does not depend on the generator.
  const Matrix x = matrix(7, 1, {0, 1, 2, 3, 4, 5, 6});
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    Rng rng(seed);
    std::vector<std::uint32_t> partners(8);
    // There are 8 slots but only 6 other samples, so the last slots run out of fresh partners.
    mid_near_partners(x, 0, partners, rng);
    // Slot 1 sees all six others: the second closest is 2. Later slots lose earlier partners;
    // with one left it is taken; with none left any other sample is drawn again.
    EXPECT_EQ(partners, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 1, 2, 2})) << "seed " << seed;
  }
}

TEST(MidNearPairs, TwoSamples) {
  const Matrix x = matrix(2, 1, {0, 1});
  Rng rng(3);
  std::vector<std::uint32_t> partners(5);
  // With only one other sample, every slot can only be sample 0.
  mid_near_partners(x, 1, partners, rng);
  EXPECT_EQ(partners, std::vector<std::uint32_t>(5, 0));
}

TEST(MidNearPairs, DistinctAndNeverSelfOnLargeInput) {
  const Matrix x = random_matrix(300, 4, 11, kUniform);
  // 5 partners for each of 300 samples, drawn with seed 17, give 1500 pairs.
  const PairList pairs = sample_mid_near_pairs(x, 5, 17);
  ASSERT_EQ(pairs.size(), 1500u);
  for (std::uint64_t i = 0; i < x.rows; ++i) {
    const auto p = pairs.of(i);
    std::set<std::uint32_t> seen(p.begin(), p.end());
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.count(static_cast<std::uint32_t>(i)), 0u);
    // The largest partner must still be a valid row index.
    EXPECT_LT(*seen.rbegin(), 300u);
  }
}

TEST(FarPairs, NeverSelfNorNeighbour) {
  const Matrix x = random_matrix(300, 5, 5, kUniform);
  const Candidates c = exact_candidates(x, 60);
  // Neighbour pairs come from exact candidates with the σ rule and k = 10, so the far pairs can be
  // checked against them.
  const PairList neighbours = select_neighbour_pairs(c, neighbour_sigmas(c), 10);
  const PairList far = sample_far_pairs(neighbours, 20, 17);
  // 20 far partners for each of 300 samples give 6000 pairs.
  ASSERT_EQ(far.size(), 6000u);
  for (std::uint64_t i = 0; i < x.rows; ++i) {
    const auto nb = neighbours.of(i);
    std::set<std::uint32_t> seen;
    for (auto j : far.of(i)) {
      EXPECT_NE(j, i);
      EXPECT_LT(j, 300u);
      EXPECT_EQ(std::count(nb.begin(), nb.end(), j), 0) << i << " " << j;
      EXPECT_TRUE(seen.insert(j).second) << "repeat " << j << " for " << i;
    }
  }
}

TEST(FarPairs, FewAdmissibleSamples) {
  struct Case {
    std::uint64_t n;
    std::vector<std::uint32_t> neighbours;  // of sample 0
    std::vector<std::uint32_t> admissible;  // what the far partners may be
  };
  const Case cases[] = {
      {15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14}},  // 4 admissible for 20 asked
      {5, {1, 2, 3, 4}, {1, 2, 3, 4}},  // all others are neighbours: any other sample
      {2, {1}, {1}},
      {30, {}, {}},  // enough: 20 distinct of the 29 others
  };
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      Rng rng(seed);
      std::vector<std::uint32_t> far(20);
      // Partners are drawn for sample 0, with its neighbour list passed in directly.
      far_partners(c.n, 0, c.neighbours, far, rng);
      std::set<std::uint32_t> seen(far.begin(), far.end());
      EXPECT_EQ(seen.count(0), 0u) << "n=" << c.n;
      if (c.admissible.empty()) {
        EXPECT_EQ(seen.size(), 20u) << "n=" << c.n;
      } else {
        // Every admissible sample is used, and used evenly.
        EXPECT_EQ(seen, std::set<std::uint32_t>(c.admissible.begin(), c.admissible.end()))
            << "n=" << c.n;
        // Uses are capped at ceil(20 / admissible). With 4 admissible samples each may appear at
        // most 5 times, so 20 slots force exactly 5 each; with a single admissible sample, all 20
        // slots use it.
        for (auto j : c.admissible) {
          const auto uses = std::count(far.begin(), far.end(), j);
          EXPECT_LE(uses, static_cast<long>((20 + c.admissible.size() - 1) / c.admissible.size()));
        }
      }
    }
  }
}

// --- optimisation ---------------------------------------------------------------------------

TEST(WeightSchedule, PhaseEdges) {
  struct Case {
    int t;
    Weights expected;
  };
  // The phases of Config{} end at t = 100 and t = 200, 450 steps in all. In phase 1 the mid-near
  // weight moves linearly from 1000 towards 3: t = 1 gives 0.99·1000 + 0.01·3 = 990.03, t = 50
  // gives 501.5, and t = 99 gives 12.97. Phase 2 holds 3 and 3, and phase 3 sets the mid-near
  // weight to 0.
  const Case cases[] = {
      {0, {2, 1000, 1}}, {1, {2, 990.03f, 1}}, {50, {2, 501.5f, 1}}, {99, {2, 12.97f, 1}},
      {100, {3, 3, 1}},  {199, {3, 3, 1}},     {200, {1, 0, 1}},     {449, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    const Weights w = weights_at(c.t, Config{});
    EXPECT_FLOAT_EQ(w.neighbour, c.expected.neighbour) << "t=" << c.t;
    EXPECT_NEAR(w.mid_near, c.expected.mid_near, 1e-3) << "t=" << c.t;
    EXPECT_FLOAT_EQ(w.far, c.expected.far) << "t=" << c.t;
  }
  EXPECT_EQ(Config{}.iterations(), 450);
}

TEST(Adam, TwoStepsAgainstHandValues) {
  const Config config;
  const AdamConstants adam = AdamConstants::from(config);
  float y = 5.0f;
  float m = 0.0f;
  float v = 0.0f;
  // At step 0 the rate is √(1 − 0.999)/(1 − 0.9) = √0.001/0.1 ≈ 0.316, which implies a default
  // learning rate of 1.
  EXPECT_NEAR(adam_rate(0, config), 0.31622777f, 1e-6);
  adam_update(y, m, v, 2.0f, adam_rate(0, config), adam);
  // m = 0.1·2 = 0.2 and v = 0.001·4 = 0.004, so y moves by 0.316·0.2/(√0.004 + 1e-7) ≈ 1.0.
  EXPECT_NEAR(m, 0.2f, 1e-7);
  EXPECT_NEAR(v, 0.004f, 1e-9);
  EXPECT_NEAR(y, 4.0000016f, 2e-6);  // a first step moves by ≈ lr whatever |g|
  EXPECT_NEAR(adam_rate(1, config), 0.23531673f, 1e-6);
  adam_update(y, m, v, -1.0f, adam_rate(1, config), adam);
  // m = 0.2 + 0.1·(−1 − 0.2) = 0.08 and v = 0.004 + 0.001·(1 − 0.004) = 0.004996. y then moves by
  // about 0.235·0.08/√0.004996 ≈ 0.266.
  EXPECT_NEAR(m, 0.08f, 1e-7);
  EXPECT_NEAR(v, 0.004996f, 1e-9);
  EXPECT_NEAR(y, 3.7336649f, 2e-6);
  // Late in the run the bias correction has faded.
  EXPECT_NEAR(adam_rate(449, config),
              std::sqrt(1 - std::pow(0.999, 450)) / (1 - std::pow(0.9, 450)), 1e-5);
}

TEST(PairGradient, MatchesFiniteDifferences) {
  struct Case {
    const char* name;
    PairKind kind;
    float w;
  };
  const Case cases[] = {{"neighbour", PairKind::Neighbour, 2.0f},
                        {"mid-near", PairKind::MidNear, 1000.0f},
                        {"far", PairKind::Far, 1.0f}};
  const float points[][4] = {{0.3f, -0.2f, 1.1f, 0.4f},
                             {2.0f, 1.0f, -1.5f, 0.5f},
                             {0.0f, 0.0f, 0.1f, -0.05f},
                             {10.0f, -3.0f, -4.0f, 6.0f}};
  for (const auto& c : cases) {
    for (const auto& p : points) {
      SCOPED_TRACE(std::string(c.name) + " pair at points[" + std::to_string(&p - points) + "]");
      const auto loss = [&](double xi, double yi) {
        const double dx = xi - p[2];
        const double dy = yi - p[3];
        return static_cast<double>(
            pair_loss(c.kind, c.w, static_cast<float>(1 + dx * dx + dy * dy)));
      };
      const float dx = p[0] - p[2];
      const float dy = p[1] - p[3];
      const float coefficient = pair_coefficient(c.kind, c.w, 1 + dx * dx + dy * dy);
      // h is 1e-2 in double. The tolerance is 2% of |c|·|r|, which is the size of the gradient
      // itself, plus 1e-6 for points where the gradient vanishes.
      const double h = 1e-2;
      const double gx = (loss(p[0] + h, p[1]) - loss(p[0] - h, p[1])) / (2 * h);
      const double gy = (loss(p[0], p[1] + h) - loss(p[0], p[1] - h)) / (2 * h);
      const double scale = std::abs(coefficient) * std::hypot(dx, dy) + 1e-6;
      // coefficient · dx is the derivative with respect to sample i's x, the same c · r that the
      // optimiser adds to i's gradient.
      EXPECT_NEAR(coefficient * dx, gx, 2e-2 * scale);
      EXPECT_NEAR(coefficient * dy, gy, 2e-2 * scale);
    }
  }
}

TEST(InitialLayout, FixedDrawsRowByRow) {
  const Matrix small = initial_layout(3, 42);
  const Matrix large = initial_layout(20000, 42);
  ASSERT_EQ(small.rows, 3u);
  ASSERT_EQ(small.cols, 2u);
  // The first 3 rows of a 20000-row layout equal the 3-row layout, so the draws go row by row and
  // do not depend on n.
  EXPECT_TRUE(std::equal(small.values.begin(), small.values.end(), large.values.begin()));
  EXPECT_EQ(initial_layout(3, 42).values, small.values);
  // The generator and the normal method are fixed: these values never change.
  const float golden[] = {-1.07717454f, -1.28606343f, 1.09451985f,
                          1.26168561f,  1.79473162f,  1.20440042f};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(small.values[k], golden[k]) << k;

  double sum = 0;
  double squares = 0;
  for (float v : large.values) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  // A standard normal check over 40000 values: the mean must be within 0.02 of 0 and the standard
  // deviation within 0.02 of 1.
  const double mean = sum / large.values.size();
  EXPECT_NEAR(mean, 0.0, 0.02);
  EXPECT_NEAR(std::sqrt(squares / large.values.size() - mean * mean), 1.0, 0.02);
}

TEST(BothDirections, EveryPairOnBothRows) {
  PairList pairs;
  pairs.offsets = {0, 2, 3, 3};
  pairs.partners = {1, 2, 0};  // (0,1) (0,2) (1,0)
  const PairList both = both_directions(pairs);
  // Each pair adds one entry to both of its rows. Row 0 gets its own 2 plus 1 from (1,0), making
  // 3; row 1 gets 1 + 1 = 2; row 2 gets 1. That gives offsets 0, 3, 5, 6, with the repeated pair
  // kept twice.
  EXPECT_EQ(both.offsets, (std::vector<std::uint64_t>{0, 3, 5, 6}));
  auto row = [&](std::uint64_t i) {
    std::vector<std::uint32_t> r(both.of(i).begin(), both.of(i).end());
    // Rows are sorted because the test does not fix the order of entries within a row.
    std::sort(r.begin(), r.end());
    return r;
  };
  EXPECT_EQ(row(0), (std::vector<std::uint32_t>{1, 1, 2}));
  EXPECT_EQ(row(1), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(row(2), (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
