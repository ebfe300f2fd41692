// Optimisation stage: the initial layout, the pair loss terms and their gradients, the
// three-phase weight schedule and Adam.
#pragma once

#include <cmath>
#include <cstdint>

#include "array.hpp"
#include "pacmap/config.hpp"
#include "pacmap/pair_list.hpp"

namespace brenmar_tovask::pacmap {

enum class PairKind { Neighbour, MidNear, Far };

struct Weights {
  float neighbour;
  float mid_near;
  float far;
};

// Weights of iteration t (0-based) under the config's phase lengths: phase 1 moves w_MN
// linearly from 1000 towards 3 with w_NB = 2; phase 2 has 3 and 3; phase 3 has w_MN = 0 and
// w_NB = 1. w_FP is always 1.
Weights weights_at(int t, const Config& config);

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
float adam_rate(int t, const Config& config);

// Adam's constants as its update uses them, in float.
struct AdamConstants {
  float one_minus_beta1;
  float one_minus_beta2;
  float epsilon;

  static AdamConstants from(const Config& config) {
    return {static_cast<float>(1.0 - config.adam_beta1),
            static_cast<float>(1.0 - config.adam_beta2), config.adam_epsilon};
  }
};

// One Adam update of one coordinate with gradient g and the step size of adam_rate.
inline void adam_update(float& y, float& m, float& v, float g, float rate,
                        const AdamConstants& adam) {
  m += adam.one_minus_beta1 * (g - m);
  v += adam.one_minus_beta2 * (g * g - v);
  y -= rate * m / (std::sqrt(v) + adam.epsilon);
}

// n × 2, row i drawn as a pair of N(0, 1) values from a generator seeded with `seed`: the
// same for every call with the same n, and each layout a prefix of every larger one.
Matrix initial_layout(std::uint64_t n, std::uint64_t seed);

// Both directions of every pair: row i lists j for each pair (i, j) and for each (j, i), so
// that a row's gradient is a sum over its own list.
PairList both_directions(const PairList& pairs);

// Runs the config's iterations (450 by default) on y (n × 2) with the given pairs, on the pool.
void optimise(Matrix& y, const PairList& neighbour, const PairList& mid_near, const PairList& far,
              const Config& config);

}  // namespace brenmar_tovask::pacmap
