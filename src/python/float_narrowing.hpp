// Narrowing a double to a 32-bit float: IEEE rounding to nearest, ties to even; overflow gives
// an infinity of the same sign and NaN stays NaN. Written out because a C++ cast of a finite
// double beyond the float range is undefined.
#pragma once

#include <cmath>
#include <limits>

namespace brenmar_tovask::python {

inline float narrow_to_float(double value) noexcept {
  constexpr double kLargest = std::numeric_limits<float>::max();  // 0x1.fffffep127
  // Halfway between the largest float and 2^128: from here on (ties to even) the result overflows.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::isnan(value)) return static_cast<float>(value);
  if (value >= kOverflowFrom) return kInfinity;
  if (value <= -kOverflowFrom) return -kInfinity;
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace brenmar_tovask::python
