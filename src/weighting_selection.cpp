/*
 * Scores each sample as its fixed weight plus the summed weights of all picks so far, and each
 * update adds one picked weight to that sum.
 */
#include "weighting_selection.hpp"

#include "fatal_error.hpp"

namespace brenmar_tovask {

WeightingStrategy::WeightingStrategy(Vector weights_, float strength_)
    : weights(std::move(weights_)), selected_weight_sum(0.0f), strength(strength_) {}

Vector WeightingStrategy::calculate_scores() const {
  // Every score moves by the same sum, so the ranking follows the weights alone.
  return add_scalar(weights, selected_weight_sum);
}

void WeightingStrategy::update(std::uint64_t selected_sample) {
  if (selected_sample >= weights.size()) {
    fatal(messages::selected_sample_out_of_range(selected_sample, weights.size()));
  }
  selected_weight_sum += weights[selected_sample];
}

}  // namespace brenmar_tovask
