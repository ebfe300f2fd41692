/*
 * Runs the layout's gradient descent. optimise first makes each pair list symmetric with
 * both_directions. For every iteration it takes the phase weights from weights_at and the step
 * size from adam_rate, then on the pool sums each row's pair gradients through accumulate and
 * pair_coefficient and applies one Adam update to its two coordinates. Positions are
 * double-buffered between two arrays, while the Adam moments carry over from one iteration to the
 * next. pair_coefficient is the derivative of pair_loss: for a neighbour pair, d/dd̃ of
 * w·d̃/(10+d̃) is 10w/(10+d̃)², and d̃ changes by 2(y_i − y_j).
 */
#include "pacmap/optimise.hpp"

#include <cmath>
#include <utility>

#include "pacmap/pool.hpp"
#include "pacmap/random.hpp"

namespace brenmar_tovask::pacmap {
namespace {

// Adds the gradient of row i's pairs of one kind to (gx, gy).
template <PairKind kind>
inline void accumulate(const PairList& pairs, std::uint64_t i, float w, const float* y, float& gx,
                       float& gy) {
  // y holds x and y interleaved per row, so row j sits at 2j and 2j+1; j is widened to 64 bits
  // before doubling so the index cannot wrap.
  const float xi = y[2 * i];
  const float yi = y[2 * i + 1];
  for (std::uint32_t j : pairs.of(i)) {
    const float dx = xi - y[2 * static_cast<std::uint64_t>(j)];
    const float dy = yi - y[2 * static_cast<std::uint64_t>(j) + 1];
    // d̃ is at least 1: with dx = 3, dy = 4 it is 26, and a neighbour pair with w = 2 gets
    // 2·20/36² ≈ 0.031.
    const float c = pair_coefficient(kind, w, 1.0f + dx * dx + dy * dy);
    gx += c * dx;
    gy += c * dy;
  }
}

}  // namespace

Weights weights_at(int t, const Config& config) {
  if (t < config.phase1_iterations) {
    const float progress = static_cast<float>(t) / static_cast<float>(config.phase1_iterations);
    // With 100 phase-1 iterations, t = 50 gives progress 0.5 and w_MN = 500 + 1.5 = 501.5; phase 1
    // starts at 1000 and never quite reaches 3.
    return {2.0f, (1.0f - progress) * 1000.0f + progress * 3.0f, 1.0f};
  }
  if (t < config.phase1_iterations + config.phase2_iterations) return {3.0f, 3.0f, 1.0f};
  // A zero w_MN lets optimise skip the mid-near sum entirely.
  return {1.0f, 0.0f, 1.0f};
}

float pair_loss(PairKind kind, float w, float d_tilde) {
  switch (kind) {
    case PairKind::Neighbour:
      return w * d_tilde / (10.0f + d_tilde);
    case PairKind::MidNear:
      return w * d_tilde / (10000.0f + d_tilde);
    case PairKind::Far:
      return w / (1.0f + d_tilde);
  }
  // Reached only for a value outside the three kinds.
  return 0.0f;
}

float adam_rate(int t, const Config& config) {
  // Steps count from 1, so at t = 0 with β1 = 0.9 and β2 = 0.999 the rate is lr·√0.001/0.1 ≈
  // 0.316·lr.
  const double step = static_cast<double>(t) + 1.0;
  return static_cast<float>(config.learning_rate *
                            std::sqrt(1.0 - std::pow(config.adam_beta2, step)) /
                            (1.0 - std::pow(config.adam_beta1, step)));
}

Matrix initial_layout(std::uint64_t n, std::uint64_t seed) {
  Matrix y = Matrix::zeros(n, 2);
  NormalSource normal(seed);
  // Row i takes the i-th pair of the stream.
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto [a, b] = normal.next_pair();
    y.values[2 * i] = static_cast<float>(a);
    y.values[2 * i + 1] = static_cast<float>(b);
  }
  return y;
}

PairList both_directions(const PairList& pairs) {
  const std::uint64_t n = pairs.samples();
  PairList out;
  out.offsets.assign(n + 1, 0);
  // Counting pass: row i gets a slot for each of its own partners, and each partner j gets one for
  // the reverse. For n = 3 with pairs 0:[1,2], the counts are [0,2,1,1].
  for (std::uint64_t i = 0; i < n; ++i) {
    out.offsets[i + 1] += pairs.of(i).size();
    for (std::uint32_t j : pairs.of(i)) ++out.offsets[j + 1];
  }
  // Prefix sums turn the counts into offsets, [0,2,3,4] in the example.
  for (std::uint64_t i = 0; i < n; ++i) out.offsets[i + 1] += out.offsets[i];
  out.partners.resize(out.offsets[n]);
  // fill holds each row's next free slot. A pair given as both (i,j) and (j,i) appears twice in
  // each row.
  std::vector<std::uint64_t> fill(out.offsets.begin(), out.offsets.end() - 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint32_t j : pairs.of(i)) {
      out.partners[fill[i]++] = j;
      out.partners[fill[j]++] = static_cast<std::uint32_t>(i);
    }
  }
  return out;
}

void optimise(Matrix& y, const PairList& neighbour, const PairList& mid_near, const PairList& far,
              const Config& config) {
  const std::uint64_t n = y.rows;
  const PairList nb = both_directions(neighbour);
  const PairList mn = both_directions(mid_near);
  const PairList fp = both_directions(far);

  // Each iteration reads `current` and writes `next`, so rows can move in any order.
  std::vector<float> current = std::move(y.values);
  std::vector<float> next(current.size());
  // Adam's first and second moments per coordinate start at zero and persist across iterations.
  std::vector<float> m(current.size(), 0.0f);
  std::vector<float> v(current.size(), 0.0f);
  const AdamConstants adam = AdamConstants::from(config);
  const int iterations = config.iterations();

  for (int t = 0; t < iterations; ++t) {
    const Weights w = weights_at(t, config);
    const float rate = adam_rate(t, config);
    const float* from = current.data();
    float* to = next.data();
    // Each row writes only its own two slots of `to`, m and v, and reads only `from`, so chunks
    // need no locking.
    parallel_for(n, 512, [&](std::uint64_t begin, std::uint64_t end) {
      for (std::uint64_t i = begin; i < end; ++i) {
        float gx = 0.0f;
        float gy = 0.0f;
        accumulate<PairKind::Neighbour>(nb, i, w.neighbour, from, gx, gy);
        if (w.mid_near != 0.0f) {
          accumulate<PairKind::MidNear>(mn, i, w.mid_near, from, gx, gy);
        }
        accumulate<PairKind::Far>(fp, i, w.far, from, gx, gy);
        // The old position is copied first, because adam_update changes it in place.
        to[2 * i] = from[2 * i];
        to[2 * i + 1] = from[2 * i + 1];
        adam_update(to[2 * i], m[2 * i], v[2 * i], gx, rate, adam);
        adam_update(to[2 * i + 1], m[2 * i + 1], v[2 * i + 1], gy, rate, adam);
      }
    });
    // After the last swap, `current` holds the final positions.
    std::swap(current, next);
  }
  y.values = std::move(current);
}

}  // namespace brenmar_tovask::pacmap
