// Optimisation stage: the initial layout, the pair loss terms and their gradients, the
// three-phase weight schedule and Adam.
#pragma once

#include <cmath>
#include <cstdint>

#include "array.hpp"
#include "pacmap/pair_list.hpp"

namespace brenmar_tovask::pacmap {

// Iterations of the three phases: 450 in all.
inline constexpr int kPhaseIterations[3] = {100, 100, 250};
inline constexpr int kIterations = kPhaseIterations[0] + kPhaseIterations[1] + kPhaseIterations[2];

// Adam's settings; the decay rates stay in double so that 1 − β is exact in float.
inline constexpr float kLearningRate = 1.0f;
inline constexpr double kBeta1 = 0.9;
inline constexpr double kBeta2 = 0.999;
inline constexpr float kEpsilon = 1e-7f;

// Seed of the initial layout's generator, the same on every call.
inline constexpr std::uint64_t kInitialLayoutSeed = 42;

enum class PairKind { Neighbour, MidNear, Far };

struct Weights {
  float neighbour;
  float mid_near;
  float far;
};

// Weights of iteration t (0-based): phase 1 moves w_MN linearly from 1000 towards 3 with
// w_NB = 2; phase 2 has 3 and 3; phase 3 has w_MN = 0 and w_NB = 1. w_FP is always 1.
Weights weights_at(int t);

// Loss of one pair at d̃ = 1 + |y_i − y_j|² with weight w.
float pair_loss(PairKind kind, float w, float d_tilde);

// Gradient coefficient c of one pair: ∂loss/∂y_i = c · (y_i − y_j) = −∂loss/∂y_j.
inline float pair_coefficient(PairKind kind, float w, float d_tilde) {
  switch (kind) {
    case PairKind::Neighbour: {
      const float t = 10.0f + d_tilde;
      return w * 20.0f / (t * t);
    }
    case PairKind::MidNear: {
      const float t = 10000.0f + d_tilde;
      return w * 20000.0f / (t * t);
    }
    case PairKind::Far: {
      const float t = 1.0f + d_tilde;
      return -w * 2.0f / (t * t);
    }
  }
  return 0.0f;
}

// Adam's step size at iteration t (0-based): lr · √(1 − β2^(t+1)) / (1 − β1^(t+1)).
float adam_rate(int t);

// One Adam update of one coordinate with gradient g and the step size of adam_rate.
inline void adam_update(float& y, float& m, float& v, float g, float rate) {
  constexpr float kRate1 = static_cast<float>(1.0 - kBeta1);
  constexpr float kRate2 = static_cast<float>(1.0 - kBeta2);
  m += kRate1 * (g - m);
  v += kRate2 * (g * g - v);
  y -= rate * m / (std::sqrt(v) + kEpsilon);
}

// n × 2, row i drawn as a pair of N(0, 1) values from a generator seeded with 42: the same
// for every call with the same n, and each layout a prefix of every larger one.
Matrix initial_layout(std::uint64_t n);

// Both directions of every pair: row i lists j for each pair (i, j) and for each (j, i), so
// that a row's gradient is a sum over its own list.
PairList both_directions(const PairList& pairs);

// Runs the 450 iterations on y (n × 2) with the given pairs, on the pool.
void optimise(Matrix& y, const PairList& neighbour, const PairList& mid_near, const PairList& far);

}  // namespace brenmar_tovask::pacmap
