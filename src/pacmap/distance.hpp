// Squared Euclidean distance between two rows of d floats.
#pragma once

#include <cstdint>

#include "float_lanes.hpp"

namespace brenmar_tovask::pacmap {

// Four vectors of running sums, so that the additions do not wait on one another; then the
// sums are added in a fixed order: the vectors pairwise, the lanes in lane order, then the
// coordinates past the last whole vector.
inline float squared_distance(const float* a, const float* b, std::uint64_t d) {
  using lanes::Floats;
  constexpr std::uint64_t kWidth = lanes::kWidth;
  Floats sums[4] = {lanes::zero(), lanes::zero(), lanes::zero(), lanes::zero()};
  std::uint64_t k = 0;
  for (; k + 4 * kWidth <= d; k += 4 * kWidth) {
    for (std::uint64_t v = 0; v < 4; ++v) {
      const Floats diff =
          lanes::sub(lanes::load(a + k + v * kWidth), lanes::load(b + k + v * kWidth));
      sums[v] = lanes::madd(diff, diff, sums[v]);
    }
  }
  for (std::uint64_t v = 0; k + kWidth <= d; k += kWidth, ++v) {
    const Floats diff = lanes::sub(lanes::load(a + k), lanes::load(b + k));
    sums[v] = lanes::madd(diff, diff, sums[v]);
  }
  float lane[kWidth];
  lanes::store(lane, lanes::add(lanes::add(sums[0], sums[1]), lanes::add(sums[2], sums[3])));
  float sum = 0.0f;
  for (std::uint64_t l = 0; l < kWidth; ++l) sum += lane[l];
  for (; k < d; ++k) {
    const float diff = a[k] - b[k];
    sum = lanes::scalar_madd(diff, diff, sum);
  }
  return sum;
}

}  // namespace brenmar_tovask::pacmap
