// The optimiser against a plain one-thread loop written from the algorithm's description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pacmap/optimise.hpp"
#include "test_support.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct Schedule {
  int phase1;
  int phase2;
  int phase3;
  float learning_rate;
};

// Every pair (i, j) with r = y_i − y_j and d = 1 + |r|² adds c · r to i's gradient and
// −c · r to j's, with c = w_NB · 20 / (10 + d)², w_MN · 20000 / (10000 + d)² or
// −w_FP · 2 / (1 + d)². Then Adam (β1 0.9, β2 0.999, ε 1e-7) moves every coordinate.
std::vector<float> reference_layout(std::vector<float> y, const Pairs& near, const Pairs& mid,
                                    const Pairs& far, const Schedule& s) {
  std::vector<float> m(y.size(), 0.0f);
  std::vector<float> v(y.size(), 0.0f);
  std::vector<float> g(y.size());
  const auto add = [&](const Pairs& pairs, auto coefficient) {
    for (const auto& [i, j] : pairs) {
      const float rx = y[2 * i] - y[2 * j];
      const float ry = y[2 * i + 1] - y[2 * j + 1];
      const float c = coefficient(1.0f + rx * rx + ry * ry);
      g[2 * i] += c * rx;
      g[2 * i + 1] += c * ry;
      g[2 * j] -= c * rx;
      g[2 * j + 1] -= c * ry;
    }
  };
  for (int t = 0; t < s.phase1 + s.phase2 + s.phase3; ++t) {
    float w_near = 1.0f;
    float w_mid = 0.0f;
    const float w_far = 1.0f;
    if (t < s.phase1) {
      const float a = static_cast<float>(t) / static_cast<float>(s.phase1);
      w_near = 2.0f;
      w_mid = (1.0f - a) * 1000.0f + a * 3.0f;
    } else if (t < s.phase1 + s.phase2) {
      w_near = 3.0f;
      w_mid = 3.0f;
    }
    std::fill(g.begin(), g.end(), 0.0f);
    add(near, [&](float d) { return w_near * 20.0f / ((10.0f + d) * (10.0f + d)); });
    add(mid, [&](float d) { return w_mid * 20000.0f / ((10000.0f + d) * (10000.0f + d)); });
    add(far, [&](float d) { return -w_far * 2.0f / ((1.0f + d) * (1.0f + d)); });
    const double step = t + 1.0;
    const auto rate = static_cast<float>(s.learning_rate * std::sqrt(1.0 - std::pow(0.999, step)) /
                                         (1.0 - std::pow(0.9, step)));
    for (std::size_t k = 0; k < y.size(); ++k) {
      m[k] += 0.1f * (g[k] - m[k]);
      v[k] += 0.001f * (g[k] * g[k] - v[k]);
      y[k] -= rate * m[k] / (std::sqrt(v[k]) + 1e-7f);
    }
  }
  return y;
}

// `per_sample` random partners (never i itself) for each of n samples, i-major.
Pairs random_pairs(std::uint32_t n, std::uint32_t per_sample, std::mt19937& gen) {
  std::uniform_int_distribution<std::uint32_t> other(1, n - 1);
  Pairs pairs;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t s = 0; s < per_sample; ++s) pairs.emplace_back(i, (i + other(gen)) % n);
  }
  return pairs;
}

PairList pair_list(std::uint32_t n, const Pairs& pairs) {
  PairList list;
  list.offsets.assign(n + 1, 0);
  for (const auto& [i, j] : pairs) ++list.offsets[i + 1];
  for (std::uint32_t i = 0; i < n; ++i) list.offsets[i + 1] += list.offsets[i];
  for (const auto& [i, j] : pairs) list.partners.push_back(j);  // pairs are i-major
  return list;
}

TEST(Optimise, MatchesPlainLoop) {
  // Pair counts per sample as the routine uses them for small inputs; the pairs are random,
  // so that some are repeated and some come in both directions.
  constexpr std::uint32_t n = 60;
  const struct {
    Schedule schedule;
    std::uint32_t seed;
  } cases[] = {
      {{100, 100, 250, 1.0f}, 1},
      {{100, 100, 250, 1.0f}, 2},
      {{7, 5, 20, 0.5f}, 3},
  };
  for (const auto& c : cases) {
    std::mt19937 gen(c.seed);
    const Pairs near = random_pairs(n, 10, gen);
    const Pairs mid = random_pairs(n, 5, gen);
    const Pairs far = random_pairs(n, 20, gen);
    const std::vector<float> start = random_values(2 * n, gen);

    Config config;
    config.phase1_iterations = c.schedule.phase1;
    config.phase2_iterations = c.schedule.phase2;
    config.phase3_iterations = c.schedule.phase3;
    config.learning_rate = c.schedule.learning_rate;
    Matrix y{n, 2, start};
    optimise(y, pair_list(n, near), pair_list(n, mid), pair_list(n, far), config);
    const std::vector<float> expected = reference_layout(start, near, mid, far, c.schedule);

    // The sums run in another order than the loop's, so the two may part by rounding only.
    float spread = 0.0f;
    for (float v : expected) spread = std::max(spread, std::abs(v));
    float worst = 0.0f;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      worst = std::max(worst, std::abs(y.values[k] - expected[k]));
    }
    EXPECT_LE(worst, 1e-4f * spread) << "seed " << c.seed << ", spread " << spread;
  }
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
