/*
 * Keeps, for each sample, the smallest distance to any pick so far and turns it into scores.
 * update must be called once per pick, and calculate_scores reads the state that update leaves
 * behind.
 */
#include "diversifying_strategy.hpp"

#include "fatal_error.hpp"

namespace brenmar_tovask {

DiversifyingStrategy::DiversifyingStrategy(JoinedRows&& embeddings, float strength_)
    : calculator(DistanceCalculator::from_rows(std::move(embeddings))),
      min_distances(calculator.n_samples(), kInitialMinDistance),
      last_distances(calculator.n_samples(), 0.0f),
      strength(strength_) {}

Vector DiversifyingStrategy::calculate_scores() const {
  float sum = 0.0f;
  // Below two picks S stays 0. With picks [2, 5] whose minimum distances are 3 and 4, every score
  // gets 7 added.
  if (selected.size() >= 2) {
    for (const std::uint64_t s : selected) sum += min_distances[s];
  }
  return add_scalar(min_distances, sum);
}

void DiversifyingStrategy::update(std::uint64_t selected_sample) {
  const std::uint64_t n = min_distances.size();
  if (selected_sample >= n) fatal(messages::selected_sample_out_of_range(selected_sample, n));
  selected.push_back(selected_sample);
  const float saved = min_distances[selected_sample];
  last_distances = calculator.distances_from(selected_sample);
  for (std::uint64_t k = 0; k < n; ++k) {
    // Strict and ordered: equal values and NaN on either side never replace.
    if (last_distances[k] < min_distances[k]) min_distances[k] = last_distances[k];
  }
  // The pick keeps the minimum it had before it was picked, not its zero distance to itself, so
  // its entry still adds to S.
  min_distances[selected_sample] = saved;
}

}  // namespace brenmar_tovask
