// The weighting strategy: fixed weights per sample.
#pragma once

#include <cstdint>

#include "array.hpp"

namespace brenmar_tovask {

// Fixed base weights plus the running sum of the weights picked so far.
struct WeightingStrategy {
  Vector weights;                    // m base weights, in the given order
  float selected_weight_sum = 0.0f;  // sum of weights[i] over every pick i
  float strength = 0.0f;

  WeightingStrategy(Vector weights, float strength);

  // weights[k] + selected_weight_sum, length m.
  Vector calculate_scores() const;
  // Adds weights[selected_sample]; an index >= m is a fatal internal error.
  void update(std::uint64_t selected_sample);
};

}  // namespace brenmar_tovask
