// The PaCMAP 2-D layout routine under our fixed settings: entry point, pair counts and errors.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "array.hpp"
#include "pacmap/config.hpp"
#include "pacmap/error.hpp"

namespace brenmar_tovask::pacmap {

// Pairs per sample for n samples.
struct PairCounts {
  std::uint64_t neighbours;  // k from n, capped at n − 1
  std::uint64_t mid_near;    // round(0.5 · k) from the uncapped k
  std::uint64_t far;         // round(2.0 · k) from the uncapped k
};

// k = 10 up to 10000 samples, else round(10 + 15 · (log10 n − 4)) in 32-bit floats; the
// mid-near and far counts use the config's ratios. Every rounding is half away from zero.
PairCounts pair_counts(std::uint64_t n, const Config& config);

// What a run did, for tests and benchmarks.
struct RunInfo {
  bool used_index = false;    // neighbours came from the HNSW index
  std::string index_kernels;  // the index's distance kernel family, when it was used
  std::uint64_t neighbour_pairs = 0;
  std::uint64_t mid_near_pairs = 0;
  std::uint64_t far_pairs = 0;
  double seconds_preprocess = 0;
  double seconds_neighbours = 0;
  double seconds_pairs = 0;
  double seconds_optimise = 0;
};

// Lays out n samples of d values in 2-D under the config. Row i of the view starts at
// data + i · row_stride floats and its d values are contiguous; the view is only read (the
// routine works on its own copy). Returns the n × 2 layout, row i for sample i, or the error;
// memory that runs out, on any thread and in the HNSW index too, throws std::bad_alloc.
// Runs on the pool. Below config.index_threshold rows, the data and the config, a pair seed
// included, fix the result whatever the pool's size. From the threshold on, the pool's workers
// add the rows to the HNSW index concurrently, and the neighbours it finds can depend on the
// order of those additions, so on the pool's size and from run to run; a pair seed then fixes
// the pair sampling, and so the layout, only given those neighbours.
std::variant<Matrix, PacmapError> run_pacmap(const float* data, std::uint64_t n, std::uint64_t d,
                                             std::int64_t row_stride, const Config& config,
                                             RunInfo* info = nullptr);

}  // namespace brenmar_tovask::pacmap
