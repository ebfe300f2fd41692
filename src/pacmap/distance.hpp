// Squared Euclidean distance between two rows of d floats.
#pragma once

#include "eigen.hpp"
#include <cstdint>

namespace brenmar_tovask::pacmap {

// Vectorised: a plain running sum would chain every addition on the previous one.
inline float squared_distance(const float* a, const float* b, std::uint64_t d) {
  using Row = Eigen::Map<const Eigen::Matrix<float, 1, Eigen::Dynamic>>;
  const auto n = static_cast<Eigen::Index>(d);
  return (Row(a, n) - Row(b, n)).squaredNorm();
}

}  // namespace brenmar_tovask::pacmap
