#include "typicality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fatal_error.hpp"
#include "row_products.hpp"
#include "test_support.hpp"

namespace brenmar_tovask {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

Rows column(std::initializer_list<float> values) {
  Rows rows;
  for (float v : values) rows.push_back({v});
  return rows;
}

// Allowed gap between the tiled scores and one query per sample with sums in double: the dot
// products, the sums and so the mean round differently (up to 12 ulps seen).
constexpr std::int64_t kUlps = 32;

// Distance between two floats in units in the last place (both finite, same sign).
std::int64_t ulps(float a, float b) {
  return std::abs(std::int64_t(std::bit_cast<std::int32_t>(a)) -
                  std::int64_t(std::bit_cast<std::int32_t>(b)));
}

// Row i holds the roots of the k smallest of distances(i), a vector of n values whose entry i is
// replaced by the largest finite float, in ascending order under `nan_first_less`; a negative
// distance counts as 0.
template <class Distances>
Matrix nearest_roots(std::uint64_t n, std::uint64_t big_k, Distances distances) {
  const std::uint64_t k = std::min(big_k, n - 1);
  Matrix roots = Matrix::zeros(n, k);
  for (std::uint64_t i = 0; i < n; ++i) {
    Vector d = distances(i);
    d[i] = std::numeric_limits<float>::max();
    std::sort(d.begin(), d.end(), nan_first_less);
    for (std::uint64_t c = 0; c < k; ++c)
      roots.values[i * k + c] = std::sqrt(d[c] < 0.0f ? 0.0f : d[c]);
  }
  return roots;
}

Matrix nearest_roots_by_query(const Typicality& t, std::uint64_t big_k) {
  return nearest_roots(t.n_samples, big_k,
                       [&](std::uint64_t i) { return t.calculator.distances_from(i); });
}

// The scores with one distance query per sample and a full sort of each query, summed in double.
Vector one_row_at_a_time(const Typicality& t, std::uint64_t big_k) {
  const Matrix roots = nearest_roots_by_query(t, big_k);
  const std::uint64_t n = roots.rows;
  const std::uint64_t k = roots.cols;
  double sum = 0.0;
  for (float r : roots.values) sum += r;
  const float mean = float(sum / double(n * k));
  Vector scores(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    double row = 0.0;
    for (std::uint64_t c = 0; c < k; ++c) row += std::exp(-(roots.values[i * k + c] / mean));
    scores[i] = float(row / double(k));
  }
  return scores;
}

// The scores straight from their definition: every ordered pair's distance (h_j − x_i·x_j) + h_i,
// with the products and half norms of `row_dot`.
Vector by_definition(const Typicality& t, std::uint64_t big_k) {
  const Matrix& x = t.calculator.embeddings;
  const std::uint64_t n = x.rows;
  Vector h(n);
  for (std::uint64_t j = 0; j < n; ++j) h[j] = 0.5f * row_dot(x.row(j), x.row(j));
  return scores_from_neighbour_distances(nearest_roots(n, big_k, [&](std::uint64_t i) {
    Vector d(n);
    for (std::uint64_t j = 0; j < n; ++j) d[j] = (h[j] - row_dot(x.row(i), x.row(j))) + h[i];
    return d;
  }));
}

// Equal floats, NaN included.
bool same_bits(const Vector& a, const Vector& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
           return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
         });
}

TEST(Typicality, WorkedExamples) {
  const float e1 = std::exp(-1.0f);
  struct Case {
    const char* name;
    Rows rows;
    std::uint64_t big_k;
    Vector expected;
  };
  const Case cases[] = {
      {"two points, K = 1", {{0, 0}, {3, 4}}, 1, {e1, e1}},
      {"two points, K clamped", {{0, 0}, {3, 4}}, 7, {e1, e1}},
      {"0, 1, 3, K = 1", column({0, 1, 3}), 1, {0.4723665f, 0.4723665f, 0.2231302f}},
      {"0, 0, 5, K = 1", column({0, 0, 5}), 1, {1.0f, 1.0f, 0.0497871f}},
      // The squares overflow: the distance is +inf, and the largest finite float that stands for
      // the sample itself is nearer.
      {"-3e19, 3e19, K = 1", column({-3e19f, 3e19f}), 1, {e1, e1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector scores = Typicality(Rows(c.rows)).calculate_typicality(c.big_k);
    ASSERT_EQ(scores.size(), c.expected.size());
    for (std::size_t i = 0; i < scores.size(); ++i) EXPECT_NEAR(scores[i], c.expected[i], 1e-6f);
  }
  // Exact where the arithmetic is exact: the mean of two equal roots is that root.
  EXPECT_EQ(Typicality({{0, 0}, {3, 4}}).calculate_typicality(1), Vector({e1, e1}));
  const Vector duplicates = Typicality(column({0, 0, 5})).calculate_typicality(1);
  EXPECT_EQ(duplicates[0], 1.0f);
  EXPECT_EQ(duplicates[1], 1.0f);
}

TEST(Typicality, KAboveNMinusOneIsClamped) {
  const Typicality t(column({0, 1, 3}));
  const Vector k2 = t.calculate_typicality(2);
  EXPECT_EQ(t.calculate_typicality(1000), k2);
  EXPECT_EQ(t.calculate_typicality(std::numeric_limits<std::uint64_t>::max()), k2);
}

TEST(Typicality, ScalingByTwoIsBitIdentical) {
  std::mt19937 rng(7);
  for (const auto& [n, d] : {std::pair<std::uint64_t, std::uint64_t>{3, 1}, {50, 5}, {130, 33}}) {
    SCOPED_TRACE("n = " + std::to_string(n) + ", d = " + std::to_string(d));
    Rows rows = n == 3 ? column({0, 1, 3}) : random_rows(n, d, rng);
    Rows doubled = rows;
    for (auto& row : doubled)
      for (float& x : row) x *= 2.0f;
    const TypicalityBlocks tile{7, 16};
    EXPECT_EQ(Typicality(std::move(rows)).calculate_typicality(4, tile),
              Typicality(std::move(doubled)).calculate_typicality(4, tile));
  }
}

TEST(Typicality, AllDistancesZeroGiveNaN) {
  const struct {
    const char* name;
    Rows rows;
  } cases[] = {
      {"three equal rows", {{1, 2}, {1, 2}, {1, 2}}},
      {"two empty rows", {{}, {}}},
      {"three empty rows", {{}, {}, {}}},
  };
  for (const auto& [name, rows] : cases) {
    const Typicality t{Rows(rows)};
    for (std::uint64_t big_k : {1, 2, 5}) {
      SCOPED_TRACE(std::string(name) + ", K = " + std::to_string(big_k));
      const Vector scores = t.calculate_typicality(big_k);
      ASSERT_EQ(scores.size(), rows.size());
      for (float s : scores) EXPECT_TRUE(std::isnan(s));
    }
  }
}

TEST(Typicality, FatalErrorsLeaveTheObjectUsable) {
  const std::string k_zero =
      messages::assert_not_equal_failed("num_nearest_neighbors (K) has to be positive", "0", "0");
  const std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t two_63 = std::uint64_t(1) << 63;
  struct Case {
    const char* name;
    Rows rows;
    std::uint64_t big_k;
    std::string message;
  };
  const Case cases[] = {
      {"K = 0, empty", {}, 0, k_zero},
      {"K = 0, one row", {{1, 2}}, 0, k_zero},
      {"K = 0, three rows", column({0, 1, 3}), 0, k_zero},
      {"one row, K = 1", {{1, 2}}, 1, messages::kMissingValue},
      {"one row, K = max", {{1, 2}}, k_max, messages::kMissingValue},
      {"empty, K = 1", {}, 1, messages::kMissingValue},
      {"empty, K = 2^63 - 1", {}, two_63 - 1, messages::kMissingValue},
      {"empty, K = 2^63", {}, two_63, messages::shape_too_large(0, two_63)},
      {"empty, K = max", {}, k_max, messages::shape_too_large(0, k_max)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Typicality t{Rows(c.rows)};
    EXPECT_EQ(t.n_samples, c.rows.size());
    EXPECT_FATAL(t.calculate_typicality(c.big_k), c.message);
    if (c.rows.size() >= 2) {
      const Vector expected = Typicality(Rows(c.rows)).calculate_typicality(1);
      EXPECT_EQ(t.calculate_typicality(1), expected);
    }
  }
}

TEST(Typicality, RowsThatDoNotFillAMatrixAreFatal) {
  const std::string uneven = std::string(messages::kExpectedSuccess) +
                             messages::kValueCountMismatch + " (3 values for shape [2, 2])";
  EXPECT_FATAL(Typicality({{1, 2}, {3}}), uneven);
}

// The tiled evaluation against the definition, bit for bit, and against one distance query per
// sample (whose products sum in another order) up to rounding, over sizes that leave partial
// tiles, the tile covering everything, one-wide tiles and K on both sides of n − 1.
TEST(Typicality, TilesAgreeWithTheDefinitionAndOneQueryPerSample) {
  const TypicalityBlocks tiles[] = {{1, 1}, {3, 5}, {7, 64}, {64, 7}, typicality_blocks()};
  const std::uint64_t sizes[][2] = {{2, 1},    {3, 3},    {17, 1}, {40, 3},
                                    {101, 16}, {130, 97}, {600, 8}};
  std::mt19937 rng(12345);
  for (const auto& [n, d] : sizes) {
    const Typicality t(random_rows(n, d, rng));
    for (std::uint64_t big_k : {std::uint64_t(1), std::uint64_t(5), n - 1, std::uint64_t(1000)}) {
      const Vector exact = by_definition(t, big_k);
      const Vector expected = one_row_at_a_time(t, big_k);
      for (const auto& tile : tiles) {
        SCOPED_TRACE("seed 12345, n = " + std::to_string(n) + ", d = " + std::to_string(d) +
                     ", K = " + std::to_string(big_k) + ", tile " + std::to_string(tile.rows) +
                     " x " + std::to_string(tile.cols));
        const Vector scores = t.calculate_typicality(big_k, tile);
        ASSERT_TRUE(same_bits(scores, exact));
        for (std::uint64_t i = 0; i < n; ++i) {
          ASSERT_LE(ulps(scores[i], expected[i]), kUlps)
              << "sample " << i << ": " << scores[i] << " vs " << expected[i];
        }
      }
    }
  }
}

// Small integers: every product and sum is exact in any order, so the tiles give the distances
// of one query per sample exactly, ties and duplicates included, and the same scores.
TEST(Typicality, SmallIntegersGiveTheScoresOfOneQueryPerSample) {
  std::mt19937 rng(555);
  std::uniform_int_distribution<int> small(-20, 20);
  const TypicalityBlocks tiles[] = {{1, 1}, {5, 3}, {16, 50}, typicality_blocks()};
  for (std::uint64_t n : {2, 5, 40, 130}) {
    for (std::uint64_t d : {1, 3, 17, 40}) {
      const Typicality t(random_rows(n, d, rng, small));
      for (std::uint64_t big_k : {1, 4, 1000}) {
        const Vector expected = scores_from_neighbour_distances(nearest_roots_by_query(t, big_k));
        for (const auto& tile : tiles) {
          SCOPED_TRACE("seed 555, n = " + std::to_string(n) + ", d = " + std::to_string(d) +
                       ", K = " + std::to_string(big_k) + ", tile " + std::to_string(tile.rows) +
                       " x " + std::to_string(tile.cols));
          ASSERT_TRUE(same_bits(t.calculate_typicality(big_k, tile), expected));
        }
      }
    }
  }
}

// Equal rows are at distance exactly 0 wherever they fall in the tiles: at K = 1 each of them
// scores exactly 1, and rows that are all equal have the mean distance 0, so every score is NaN.
TEST(Typicality, EqualRowsAreAtDistanceZero) {
  std::mt19937 rng(77);
  const TypicalityBlocks tiles[] = {{1, 1}, {3, 5}, {16, 50}, typicality_blocks()};
  for (std::uint64_t d = 1; d <= 40; ++d) {
    SCOPED_TRACE("seed 77, d = " + std::to_string(d));
    // A duplicated pair and two other rows, the pair at every pair of places.
    for (std::uint64_t a = 0; a < 4; ++a) {
      for (std::uint64_t b = a + 1; b < 4; ++b) {
        Rows rows = random_rows(4, d, rng);
        rows[b] = rows[a];
        const Vector scores = Typicality(std::move(rows)).calculate_typicality(1);
        EXPECT_EQ(scores[a], 1.0f) << "pair " << a << ", " << b;
        EXPECT_EQ(scores[b], 1.0f) << "pair " << a << ", " << b;
      }
    }
    for (std::uint64_t n : {2, 3, 9}) {
      const Typicality t(Rows(n, random_rows(1, d, rng)[0]));
      for (std::uint64_t big_k : {std::uint64_t(1), n - 1}) {
        for (float s : t.calculate_typicality(big_k, {2, 3})) EXPECT_TRUE(std::isnan(s)) << n;
      }
    }
    // Pairs and a triple across the edges of tiles and register blocks.
    Rows rows = random_rows(60, d, rng);
    const std::uint64_t pairs[][2] = {{0, 59},  {7, 8},   {11, 12}, {15, 16},
                                      {23, 24}, {30, 45}, {31, 32}, {47, 48}};
    for (const auto& [a, b] : pairs) rows[b] = rows[a];
    rows[21] = rows[20];
    rows[22] = rows[20];
    const Typicality t(std::move(rows));
    for (const auto& tile : tiles) {
      const Vector k1 = t.calculate_typicality(1, tile);
      const Vector k2 = t.calculate_typicality(2, tile);
      for (const auto& [a, b] : pairs) {
        EXPECT_EQ(k1[a], 1.0f) << a << ", tile " << tile.rows << " x " << tile.cols;
        EXPECT_EQ(k1[b], 1.0f) << b << ", tile " << tile.rows << " x " << tile.cols;
      }
      for (std::uint64_t i : {20, 21, 22}) {
        EXPECT_EQ(k2[i], 1.0f) << i << ", tile " << tile.rows << " x " << tile.cols;
      }
    }
  }
}

// Duplicate rows in otherwise spread data of larger widths, with the tile of the library.
TEST(Typicality, DuplicateRowsScoreOne) {
  std::mt19937 rng(2024);
  for (std::uint64_t d : {8, 64, 784}) {
    for (int trial = 0; trial < 10; ++trial) {
      Rows rows = random_rows(100, d, rng);
      rows[17] = rows[3];
      rows[60] = rows[41];
      const Typicality t(std::move(rows));
      for (std::uint64_t big_k : {1, 5}) {
        SCOPED_TRACE("seed 2024, d = " + std::to_string(d) + ", trial " + std::to_string(trial) +
                     ", K = " + std::to_string(big_k));
        const Vector scores = t.calculate_typicality(big_k);
        for (float s : scores) ASSERT_TRUE(std::isfinite(s));
        if (big_k == 1) {
          for (std::uint64_t i : {3, 17, 41, 60}) EXPECT_EQ(scores[i], 1.0f) << "sample " << i;
        }
      }
    }
  }
}

// NaN and infinite embeddings: the selection must stay inside its buffers (run this under the
// sanitizers), and the same scores come out NaN as with one query per sample, whose sort puts
// NaN first. A NaN row makes every score NaN, for every K: each of its distances is NaN.
TEST(Typicality, NaNAndInfiniteEmbeddings) {
  std::mt19937 rng(99);
  for (float bad : {kNaN, kInf, -kInf}) {
    for (std::uint64_t bad_rows : {1, 5, 40}) {
      Rows rows = random_rows(40, 6, rng);
      for (std::uint64_t r = 0; r < bad_rows; ++r) rows[(r * 7) % 40][r % 6] = bad;
      const Typicality t(std::move(rows));
      for (const auto& tile :
           {TypicalityBlocks{1, 1}, TypicalityBlocks{6, 9}, typicality_blocks()}) {
        for (std::uint64_t big_k : {1, 3, 39}) {
          SCOPED_TRACE("seed 99, value " + std::to_string(bad) + " in " + std::to_string(bad_rows) +
                       " rows, K = " + std::to_string(big_k) + ", tile " +
                       std::to_string(tile.rows) + " x " + std::to_string(tile.cols));
          const Vector expected = one_row_at_a_time(t, big_k);
          const Vector scores = t.calculate_typicality(big_k, tile);
          ASSERT_EQ(scores.size(), 40u);
          if (std::isnan(bad)) {
            for (float score : scores) ASSERT_TRUE(std::isnan(score));
          }
          for (std::uint64_t i = 0; i < 40; ++i) {
            ASSERT_EQ(std::isnan(scores[i]), std::isnan(expected[i])) << "sample " << i;
            if (!std::isnan(scores[i])) {
              ASSERT_LE(ulps(scores[i], expected[i]), kUlps) << "sample " << i;
            }
          }
        }
      }
    }
  }
}

// SmallestKRows against a full sort, over streams with NaN, infinities, signed zeros and ties,
// cut into chunks of random size; k on both sides of the candidate slack, so cut-backs happen.
// Two streams are fed in turns, the second with the values in reverse order.
TEST(SmallestKRows, MatchesASortUnderTheNaNFirstOrder) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> uniform(-100.0f, 100.0f);
  const float specials[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.0f, kMaxFloat};
  enum Mix { kDescending, kMostlyNaN, kSpecials, kTies };
  auto value = [&](Mix mix) {
    const unsigned r = rng() % 8;
    switch (mix) {
      case kMostlyNaN:
        return r < 6 ? kNaN : uniform(rng);
      case kSpecials:
        return r < 3 ? specials[rng() % 7] : uniform(rng);
      case kTies:
        return float(rng() % 5);
      default:
        return uniform(rng);
    }
  };
  for (std::uint64_t length : {1, 2, 17, 300, 5000}) {
    for (Mix mix : {kDescending, kMostlyNaN, kSpecials, kTies}) {
      Vector stream(length);
      for (float& x : stream) x = value(mix);
      // Descending: every value is a new candidate, so the kept values are cut back often.
      if (mix == kDescending) std::sort(stream.rbegin(), stream.rend());
      Vector sorted = stream;
      std::sort(sorted.begin(), sorted.end(), nan_first_less);
      for (std::uint64_t k : {std::uint64_t(1), std::uint64_t(3), std::uint64_t(300), length}) {
        if (k > length) continue;
        SCOPED_TRACE("seed 2024, length " + std::to_string(length) + ", mix " +
                     std::to_string(mix) + ", k " + std::to_string(k));
        const Vector reversed(stream.rbegin(), stream.rend());
        SmallestKRows selector(2, k);
        for (std::uint64_t at = 0; at < length;) {
          const std::uint64_t chunk = std::min<std::uint64_t>(1 + rng() % 40, length - at);
          selector.add(0, {stream.data() + at, chunk});
          selector.add(1, {reversed.data() + at, chunk});
          at += chunk;
        }
        for (std::uint64_t row : {1, 0}) {
          Vector got(k);
          selector.take(row, got);
          for (std::uint64_t i = 0; i < k; ++i) {
            if (std::isnan(sorted[i])) {
              EXPECT_TRUE(std::isnan(got[i])) << "stream " << row << ", position " << i;
            } else {
              EXPECT_EQ(got[i], sorted[i]) << "stream " << row << ", position " << i;
            }
          }
        }
      }
    }
  }
}

TEST(SmallestKRows, StartsOverAfterTakeAndRefusesTooFewValues) {
  SmallestKRows selector(2, 2);
  selector.add(0, Vector({5, 1, 4}));
  selector.add(1, Vector({3}));
  Vector out(2);
  selector.take(0, out);
  EXPECT_EQ(out, Vector({1, 4}));
  EXPECT_FATAL(selector.take(1, out), messages::index_out_of_bounds(1, 1));
  selector.add(0, Vector({9}));
  EXPECT_FATAL(selector.take(0, out), messages::index_out_of_bounds(1, 1));
  selector.add(0, Vector({7}));
  selector.take(0, out);
  EXPECT_EQ(out, Vector({7, 9}));
  selector.push(1, 2);
  selector.take(1, out);
  EXPECT_EQ(out, Vector({2, 3}));
  SmallestKRows none(1, 0);
  none.add(0, Vector(100, 1.0f));
  Vector empty;
  none.take(0, empty);
}

}  // namespace
}  // namespace brenmar_tovask
