/*
 * Runs one layout from start to end. It checks the input and starts the pool, then copies and
 * rescales the rows. It finds candidate neighbours, through the HNSW index from
 * config.index_threshold rows up and by exact search below that. It picks neighbour pairs by
 * scaled distance, samples mid-near and far pairs from one seed, and optimises a seeded random
 * layout. Each stage's time and the pair counts go into RunInfo, the caller's or a local one.
 */
#include "pacmap/pacmap.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "fatal_error.hpp"
#include "pacmap/neighbours.hpp"
#include "pacmap/optimise.hpp"
#include "pacmap/pairs.hpp"
#include "pacmap/pool.hpp"
#include "pacmap/preprocess.hpp"
#include "pacmap/random.hpp"

namespace brenmar_tovask::pacmap {
namespace {

// Extra candidates searched per sample beyond k, for the choice by scaled distance.
constexpr std::uint64_t kExtraCandidates = 50;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

PairCounts pair_counts(std::uint64_t n, const Config& config) {
  float k = 10.0f;
  if (n > 10000) {
    // For n = 100000, log10 n = 5 and k = 25; for n = 1000000, k = 40.
    k = std::round(10.0f + 15.0f * (std::log10(static_cast<float>(n)) - 4.0f));
  }
  const auto neighbours = static_cast<std::uint64_t>(k);
  return {
      n > 0 ? std::min<std::uint64_t>(neighbours, n - 1) : 0,
      static_cast<std::uint64_t>(std::round(config.mid_near_ratio * k)),
      static_cast<std::uint64_t>(std::round(config.far_ratio * k)),
  };
}

std::variant<Matrix, PacmapError> run_pacmap(const float* data, std::uint64_t n, std::uint64_t d,
                                             std::int64_t row_stride, const Config& config,
                                             RunInfo* info) {
  // With n ≥ 2 there is always another sample to pair with, and the unsigned n − 1 used below
  // cannot wrap.
  if (n < 2) return PacmapError::too_few_samples();
  if (d == 0) return PacmapError::empty_data();
  // Samples are numbered with 32-bit indices in the pair lists.
  if (n > std::numeric_limits<std::uint32_t>::max()) fatal(messages::kCapacityOverflow);
  // Every stage runs on the pool: a pool that cannot start fails the call here, before any work.
  try {
    start_pool();
  } catch (const PoolError& error) {
    return PacmapError::thread_pool(error.what());
  }
  RunInfo local;
  // The local record stands in for a null info, so the stages can record without checks. The reset
  // clears fields left by an earlier call.
  RunInfo& run = info != nullptr ? *info : local;
  run = RunInfo{};

  auto start = Clock::now();
  Matrix x = copy_rows(data, n, d, row_stride);
  rescale(x);
  run.seconds_preprocess = seconds_since(start);

  start = Clock::now();
  const PairCounts counts = pair_counts(n, config);
  // The width is k plus 50 extra candidates, capped at n − 1: for n = 30 it is 29.
  const std::uint64_t width = std::min(counts.neighbours + kExtraCandidates, n - 1);
  Candidates candidates;
  run.used_index = n >= config.index_threshold;
  if (run.used_index) {
    auto found = index_candidates(x, width, config);
    // Only the index path can fail here; its error is returned before any later stage runs.
    if (auto* error = std::get_if<PacmapError>(&found)) return std::move(*error);
    candidates = std::move(std::get<Candidates>(found));
    run.index_kernels = index_kernels();
  } else {
    candidates = exact_candidates(x, width);
  }
  const std::vector<float> sigma = neighbour_sigmas(candidates);
  const PairList neighbour = select_neighbour_pairs(candidates, sigma, counts.neighbours);
  // The candidates are not read after the neighbour pairs are chosen, and are replaced by an empty
  // value.
  candidates = Candidates{};
  run.seconds_neighbours = seconds_since(start);

  start = Clock::now();
  // Both samplers take the same seed, on disjoint streams. Without a pair seed, each run draws a
  // different one.
  const std::uint64_t seed = config.pair_seed ? *config.pair_seed : os_seed();
  const PairList mid_near =
      sample_mid_near_pairs(x, static_cast<std::uint32_t>(counts.mid_near), seed);
  // Far pairs avoid each sample's neighbour partners, so they need the neighbour list.
  const PairList far = sample_far_pairs(neighbour, static_cast<std::uint32_t>(counts.far), seed);
  run.neighbour_pairs = neighbour.size();
  run.mid_near_pairs = mid_near.size();
  run.far_pairs = far.size();
  run.seconds_pairs = seconds_since(start);

  start = Clock::now();
  // The layout has its own seed, apart from the pair seed.
  Matrix y = initial_layout(n, config.initial_layout_seed);
  optimise(y, neighbour, mid_near, far, config);
  run.seconds_optimise = seconds_since(start);
  return y;
}

}  // namespace brenmar_tovask::pacmap
