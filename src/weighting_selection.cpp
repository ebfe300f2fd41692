#include "weighting_selection.hpp"

#include <cmath>

#include "fatal_error.hpp"

namespace brenmar_tovask {

namespace {
void log_score_into(std::span<const float> values, float strength, float* out) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    // IEEE maxNum against a non-NaN clamp: NaN fails the comparison and takes the clamp.
    const float v = values[k] > kLogScoreClamp ? values[k] : kLogScoreClamp;
    out[k] = strength * std::log(v);
  }
}
}  // namespace

Vector log_score(std::span<const float> values, float strength) {
  Vector out(values.size());
  log_score_into(values, strength, out.data());
  return out;
}

Vector log_score(Vector&& values, float strength) {
  log_score_into(values, strength, values.data());
  return std::move(values);
}

Vector add_scalar(std::span<const float> values, float s) {
  Vector out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) out[k] = values[k] + s;
  return out;
}

WeightingStrategy::WeightingStrategy(Vector weights_, float strength_)
    : weights(std::move(weights_)), selected_weight_sum(0.0f), strength(strength_) {}

Vector WeightingStrategy::calculate_scores() const {
  return add_scalar(weights, selected_weight_sum);
}

void WeightingStrategy::update(std::uint64_t selected_sample) {
  if (selected_sample >= weights.size()) {
    fatal(messages::selected_sample_out_of_range(selected_sample, weights.size()));
  }
  selected_weight_sum += weights[selected_sample];
}

}  // namespace brenmar_tovask
