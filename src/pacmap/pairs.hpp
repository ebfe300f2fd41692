// Mid-near and far pair sampling: once per call, on the pool. Each sample draws from its own
// stream of a seeded family, so the pairs depend on the seed alone, not on the threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "array.hpp"
#include "pacmap/pair_list.hpp"
#include "pacmap/random.hpp"

namespace brenmar_tovask::pacmap {

// Samples of the mid-near draw: the partner is the second closest of them.
inline constexpr std::uint32_t kMidNearDraw = 6;

// Appends `count` samples of [0, n) other than `self` to out. They are distinct and outside
// `excluded` while enough such samples exist; with too few, every admissible sample is
// taken and then repeated; with none, `excluded` is ignored. Needs n ≥ 2. Always ends.
void sample_others(std::uint64_t n, std::uint32_t self, std::span<const std::uint32_t> excluded,
                   std::uint32_t count, Rng& rng, std::vector<std::uint32_t>& out);

// The mid-near partners of sample i (x: n × d, row-major): per slot, up to 6 distinct random
// samples that are neither i nor an earlier partner of i (any other sample once those run
// out); the partner is the second closest of them to i (the only one when one was drawn).
void mid_near_partners(const Matrix& x, std::uint32_t i, std::span<std::uint32_t> out, Rng& rng);

// The far partners of sample i: distinct random samples that are neither i nor one of its
// neighbour partners, as `sample_others` draws them.
void far_partners(std::uint64_t n, std::uint32_t i, std::span<const std::uint32_t> neighbours,
                  std::span<std::uint32_t> out, Rng& rng);

// `per_sample` mid-near pairs for every sample, i-major; sample i draws from
// Rng::stream(seed, i).
PairList sample_mid_near_pairs(const Matrix& x, std::uint32_t per_sample, std::uint64_t seed);

// `per_sample` far pairs for every sample, i-major; sample i draws from
// Rng::stream(seed, n + i), apart from its mid-near stream.
PairList sample_far_pairs(const PairList& neighbours, std::uint32_t per_sample, std::uint64_t seed);

}  // namespace brenmar_tovask::pacmap
