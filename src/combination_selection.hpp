// The Selection record and its greedy pick loop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "array.hpp"
#include "balancing_selection.hpp"
#include "diversifying_strategy.hpp"
#include "weighting_selection.hpp"

namespace brenmar_tovask {

// Score of a sample already picked in this call: the lowest finite float (not -inf).
inline constexpr float kMaskValue = -3.4028234663852886e38f;

struct Selection {
  std::vector<DiversifyingStrategy> diversifying_strategies;
  std::vector<WeightingStrategy> weighting_strategies;
  std::vector<BalancingStrategy> balancing_strategies;  // nothing adds to it

  void add_weighting_strategy(Vector weights, float strength);
  void add_diversifying_strategy(JoinedRows embeddings, float strength);

  // Picks n_samples_to_select indices, one per iteration, by the highest summed log score;
  // this call's picks are masked. Strategy state carries over between calls.
  Indices run_selection(std::uint64_t n_total_samples, std::uint64_t n_samples_to_select);
};

// Index of the highest score, the lowest index winning ties; empty input or NaN among two
// or more entries is a fatal internal error.
std::uint64_t select_best_sample(std::span<const float> scores);

}  // namespace brenmar_tovask
