// Settings of the layout routine. A default-constructed Config holds the settings every
// TwoDimEmbedding call runs with; tests and benchmarks may change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brenmar_tovask::pacmap {

// The layout always has two columns.
struct Config {
  int phase1_iterations = 100;  // phase 1: w_MN falls linearly from 1000 towards 3, w_NB = 2
  int phase2_iterations = 100;  // phase 2: w_MN = w_NB = 3
  int phase3_iterations = 250;  // phase 3: w_MN = 0, w_NB = 1 (w_FP = 1 throughout)
  float mid_near_ratio = 0.5f;  // mid-near pairs per sample = round(ratio · k), halves away from 0
  float far_ratio = 2.0f;       // far pairs per sample = round(ratio · k), halves away from 0
  float learning_rate = 1.0f;   // Adam's step size
  double adam_beta1 = 0.9;  // decay of Adam's first moment (double: 1 − β rounds once to float)
  double adam_beta2 = 0.999;                // decay of Adam's second moment
  float adam_epsilon = 1e-7f;               // added to √v in Adam's denominator
  std::uint64_t index_threshold = 8000;     // n ≥ this: HNSW index; below: exact neighbour search
  std::size_t index_connectivity = 16;      // HNSW edges per node (twice that on the base layer)
  std::size_t index_expansion_add = 128;    // HNSW candidate list while adding rows
  std::size_t index_expansion_search = 64;  // HNSW candidate list while searching
  std::uint64_t initial_layout_seed = 42;   // seed of the N(0, 1) initial layout
  std::optional<std::uint64_t> pair_seed;   // seed of the pair sampling; unset: one from the OS

  int iterations() const { return phase1_iterations + phase2_iterations + phase3_iterations; }
};

}  // namespace brenmar_tovask::pacmap
