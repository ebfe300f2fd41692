/*
 * Draws the random mid-near and far partners of every sample. sample_others does the drawing: it
 * counts the admissible samples with distinct_excluded and asks draw_distinct for them.
 * draw_distinct tries rejection sampling first and then enumerates and shuffles what is left.
 * mid_near_partners calls it once per slot with the earlier slots excluded and keeps the second
 * closest of the draw; far_partners calls it once, excluding the neighbour partners.
 * for_each_sample runs these on the pool, each sample with its own Rng stream, so the result does
 * not depend on how chunks are split among threads.
 */
#include "pacmap/pairs.hpp"

#include <algorithm>
#include <limits>

#include "pacmap/distance.hpp"
#include "pacmap/pool.hpp"

namespace brenmar_tovask::pacmap {
namespace {

bool contains(std::span<const std::uint32_t> values, std::uint32_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Distinct members of `excluded` in [0, n) other than self.
std::uint64_t distinct_excluded(std::uint64_t n, std::uint32_t self,
                                std::span<const std::uint32_t> excluded) {
  // Out-of-range values, self and duplicates count for nothing: with n = 10 and self 3, excluded
  // [5,5,3,12] counts 1.
  std::vector<std::uint32_t> copy;
  copy.reserve(excluded.size());
  for (auto v : excluded) {
    if (v < n && v != self) copy.push_back(v);
  }
  std::sort(copy.begin(), copy.end());
  return static_cast<std::uint64_t>(std::unique(copy.begin(), copy.end()) - copy.begin());
}

// Appends `count` distinct admissible samples; count ≤ the number of admissible samples.
void draw_distinct(std::uint64_t n, std::uint32_t self, std::span<const std::uint32_t> excluded,
                   std::uint64_t admissible, std::uint32_t count, Rng& rng,
                   std::vector<std::uint32_t>& out) {
  const std::size_t start = out.size();
  const auto drawn = [&] { return std::span<const std::uint32_t>(out).subspan(start); };
  // Rejection is cheap while most samples are admissible; its attempts are bounded, and the
  // enumeration below finishes what it leaves.
  if (admissible * 2 >= n) {
    // For count 6 this allows 160 attempts, so a run of unlucky draws stays short.
    std::uint64_t attempts = 16 * static_cast<std::uint64_t>(count) + 64;
    while (out.size() - start < count && attempts-- > 0) {
      const auto v = static_cast<std::uint32_t>(rng.below(n));
      // drawn() builds a fresh span each time because push_back can reallocate `out`.
      if (v == self || contains(excluded, v) || contains(drawn(), v)) continue;
      out.push_back(v);
    }
    if (out.size() - start == count) return;
  }
  std::vector<std::uint32_t> pool;
  pool.reserve(admissible);
  // The pool lists every sample still admissible, leaving out those that rejection already took,
  // so the shuffle only fills the remaining slots.
  for (std::uint64_t v = 0; v < n; ++v) {
    const auto u = static_cast<std::uint32_t>(v);
    if (u != self && !contains(excluded, u) && !contains(drawn(), u)) pool.push_back(u);
  }
  // Partial Fisher-Yates over what is still admissible.
  for (std::size_t r = 0; out.size() - start < count && r < pool.size(); ++r) {
    // The index r + below(size − r) picks uniformly from the unshuffled tail [r, size).
    std::swap(pool[r], pool[r + rng.below(pool.size() - r)]);
    out.push_back(pool[r]);
  }
}

// Runs body(i, rng) for every sample on the pool, with rng = stream first_stream + i of the
// seed's family.
template <class Body>
void for_each_sample(std::uint64_t n, std::uint64_t seed, std::uint64_t first_stream, Body body) {
  parallel_for(n, 256, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) {
      // The stream depends only on i, so it is the same whichever thread runs the sample.
      Rng rng = Rng::stream(seed, first_stream + i);
      body(static_cast<std::uint32_t>(i), rng);
    }
  });
}

}  // namespace

void sample_others(std::uint64_t n, std::uint32_t self, std::span<const std::uint32_t> excluded,
                   std::uint32_t count, Rng& rng, std::vector<std::uint32_t>& out) {
  // The count excludes self and stays within [0, n), so it is at most n − 1, and this cannot
  // underflow given n ≥ 2.
  std::uint64_t admissible = n - 1 - distinct_excluded(n, self, excluded);
  if (admissible == 0) {
    // When every other sample is excluded (n = 3 with both others excluded), any sample other than
    // self is allowed again.
    excluded = {};
    admissible = n - 1;
  }
  if (count <= admissible) {
    draw_distinct(n, self, excluded, admissible, count, rng, out);
    return;
  }
  // Too few: each admissible sample once, in random order, then repeated in that order.
  const std::size_t start = out.size();
  draw_distinct(n, self, excluded, admissible, static_cast<std::uint32_t>(admissible), rng, out);
  // With admissible samples drawn as [7,4] and count 5, the result is [7,4,7,4,7].
  for (std::size_t r = 0; out.size() - start < count; ++r) out.push_back(out[start + r]);
}

void mid_near_partners(const Matrix& x, std::uint32_t i, std::span<std::uint32_t> out, Rng& rng) {
  const std::uint64_t n = x.rows;
  const std::uint64_t d = x.cols;
  const float* xi = x.values.data() + i * d;
  std::vector<std::uint32_t> drawn;
  drawn.reserve(kMidNearDraw);
  for (std::size_t slot = 0; slot < out.size(); ++slot) {
    const auto earlier = std::span<const std::uint32_t>(out.data(), slot);
    // This repeats the fallback of sample_others, so the draw size never exceeds the distinct
    // samples it can return.
    std::uint64_t admissible = n - 1 - distinct_excluded(n, i, earlier);
    if (admissible == 0) admissible = n - 1;  // sample_others then ignores the earlier ones
    drawn.clear();
    sample_others(n, i, earlier,
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(kMidNearDraw, admissible)),
                  rng, drawn);
    // Second closest of the draw (ties by draw order).
    float best = std::numeric_limits<float>::infinity();
    float second = best;
    // n ≥ 2 makes the draw non-empty. Starting both choices at drawn[0] makes a one-sample draw
    // pick it, and the strict < comparison keeps the earlier of two tied samples.
    std::uint32_t best_j = drawn[0];
    std::uint32_t second_j = drawn[0];
    for (auto j : drawn) {
      const float dist = squared_distance(xi, x.values.data() + j * d, d);
      if (dist < best) {
        second = best;
        second_j = best_j;
        best = dist;
        best_j = j;
      } else if (dist < second) {
        second = dist;
        second_j = j;
      }
    }
    // Only a draw of one, as when n = 2, uses best_j.
    out[slot] = drawn.size() >= 2 ? second_j : best_j;
  }
}

void far_partners(std::uint64_t n, std::uint32_t i, std::span<const std::uint32_t> neighbours,
                  std::span<std::uint32_t> out, Rng& rng) {
  std::vector<std::uint32_t> drawn;
  drawn.reserve(out.size());
  // sample_others appends exactly out.size() values, so the copy fills every slot.
  sample_others(n, i, neighbours, static_cast<std::uint32_t>(out.size()), rng, drawn);
  std::copy(drawn.begin(), drawn.end(), out.begin());
}

PairList sample_mid_near_pairs(const Matrix& x, std::uint32_t per_sample, std::uint64_t seed) {
  // The uniform layout fixes each row's slots in advance, so threads write disjoint spans.
  PairList pairs = PairList::uniform(x.rows, per_sample);
  // The streams start at 0 here and at n for far pairs, so the two samplers never share a stream.
  for_each_sample(x.rows, seed, 0,
                  [&](std::uint32_t i, Rng& rng) { mid_near_partners(x, i, pairs.of(i), rng); });
  return pairs;
}

PairList sample_far_pairs(const PairList& neighbours, std::uint32_t per_sample,
                          std::uint64_t seed) {
  const std::uint64_t n = neighbours.samples();
  PairList pairs = PairList::uniform(n, per_sample);
  for_each_sample(n, seed, n, [&](std::uint32_t i, Rng& rng) {
    far_partners(n, i, neighbours.of(i), pairs.of(i), rng);
  });
  return pairs;
}

}  // namespace brenmar_tovask::pacmap
