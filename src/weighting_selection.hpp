// Log scores, the scalar shift, and the weighting strategy.
#pragma once

#include <cstdint>
#include <span>

#include "array.hpp"

namespace brenmar_tovask {

// The float nearest 1e-8 (bits 0x322BCC77): the floor of every value before its logarithm.
inline constexpr float kLogScoreClamp = 1e-8f;

// result[k] = strength * logf(maxNum(values[k], 1e-8)); NaN counts as the clamp.
Vector log_score(std::span<const float> values, float strength);
// The same, written over `values`, which it takes over and hands back.
Vector log_score(Vector&& values, float strength);

// result[k] = values[k] + s.
Vector add_scalar(std::span<const float> values, float s);

// Fixed base weights plus the running sum of the weights picked so far.
struct WeightingStrategy {
  Vector weights;                   // m base weights, in the given order
  float selected_weight_sum = 0.0f; // sum of weights[i] over every pick i
  float strength = 0.0f;

  WeightingStrategy(Vector weights, float strength);

  // weights[k] + selected_weight_sum, length m.
  Vector calculate_scores() const;
  // Adds weights[selected_sample]; an index >= m is a fatal internal error.
  void update(std::uint64_t selected_sample);
};

}  // namespace brenmar_tovask
