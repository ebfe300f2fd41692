// Near-neighbour stage: candidate search (exact or through the HNSW index), the per-sample
// scale σ and the choice of neighbour pairs by scaled distance.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "array.hpp"
#include "pacmap/config.hpp"
#include "pacmap/error.hpp"
#include "pacmap/pair_list.hpp"

namespace brenmar_tovask::pacmap {

// Each sample's nearest other samples, nearest first (ties by lower index).
struct Candidates {
  std::uint64_t rows = 0;
  std::uint64_t width = 0;           // candidates asked per sample
  std::vector<std::uint32_t> index;  // rows × width, row-major; entries past count[i] unused
  std::vector<float> distance;       // rows × width, Euclidean, ascending within a row
  std::vector<std::uint32_t> count;  // candidates found per sample, ≤ width

  static Candidates empty(std::uint64_t rows, std::uint64_t width);
  std::span<const std::uint32_t> index_of(std::uint64_t i) const {
    return {index.data() + i * width, count[i]};
  }
  std::span<const float> distance_of(std::uint64_t i) const {
    return {distance.data() + i * width, count[i]};
  }
};

// Exact search over x (n × d, row-major) for min(width, n − 1) candidates per sample: blocked
// matrix products, parallel over row blocks on the pool. A sample is excluded by index, so
// its duplicates still count as candidates.
Candidates exact_candidates(const Matrix& x, std::uint64_t width);

// The same through a usearch HNSW index (squared L2, bf16 storage, with the config's
// connectivity and expansions), filled and searched from the pool's workers. Rows whose add
// or search fails get fewer candidates (possibly none), unless it failed for lack of memory:
// that throws std::bad_alloc. An index that cannot be made or reserved is an error.
std::variant<Candidates, PacmapError> index_candidates(const Matrix& x, std::uint64_t width,
                                                       const Config& config);

// Name of the distance kernel family the index uses on this CPU ("serial" without SIMD).
std::string index_kernels();

// σ_i: the mean distance to the 4th, 5th and 6th candidates (those that exist), at least
// 1e-10; 1e-10 when a sample has fewer than four candidates.
std::vector<float> neighbour_sigmas(const Candidates& candidates);

// For each sample i, the k candidates j with the smallest dist(i, j)² / (σ_i σ_j) (ties by
// candidate rank), as pairs (i, j); fewer when fewer candidates were found.
PairList select_neighbour_pairs(const Candidates& candidates, std::span<const float> sigma,
                                std::uint64_t k);

}  // namespace brenmar_tovask::pacmap
