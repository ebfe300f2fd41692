// Diversifying strategy: favours samples far from the picks so far.
#pragma once

#include <cstdint>

#include "array.hpp"
#include "distance_calculator.hpp"

namespace brenmar_tovask {

// Start value of every minimum distance; also its cap.
inline constexpr float kInitialMinDistance = 1e8f;

struct DiversifyingStrategy {
  Indices selected;  // every pick this strategy was updated with, in order
  DistanceCalculator calculator;
  Vector min_distances;   // n entries, start at 1e8, never NaN
  Vector last_distances;  // distances from the latest pick, n entries
  float strength = 0.0f;

  // Builds the calculator from the rows (taken over); fails as DistanceCalculator does.
  DiversifyingStrategy(JoinedRows&& embeddings, float strength);

  std::uint64_t n_samples() const { return min_distances.size(); }

  // min_distances[k] + S, with S the sum of min_distances over `selected` (0 below two picks).
  Vector calculate_scores() const;
  // Records the pick and lowers the minimum distances; an index >= n is a fatal error.
  void update(std::uint64_t selected_sample);
};

}  // namespace brenmar_tovask
