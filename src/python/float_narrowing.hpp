// Narrowing a double to a 32-bit float: IEEE rounding to nearest, ties to even; overflow gives
// an infinity of the same sign and NaN stays NaN. Written out because a C++ cast of a finite
// double beyond the float range is undefined.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace brenmar_tovask::python {

namespace narrowing {
inline constexpr double kLargest = std::numeric_limits<float>::max();  // 0x1.fffffep127
// Halfway between the largest float and 2^128: from here on (ties to even) the result overflows.
inline constexpr double kOverflowFrom = 0x1.ffffffp127;
}  // namespace narrowing

inline float narrow_to_float(double value) noexcept {
  using narrowing::kLargest;
  using narrowing::kOverflowFrom;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::isnan(value)) return static_cast<float>(value);
  if (value >= kOverflowFrom) return kInfinity;
  if (value <= -kOverflowFrom) return -kInfinity;
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// narrow_to_float of `count` doubles read from `in` (any alignment), `stride` bytes apart, into
// `out`: the same bits, eight at a time. A lane is converted only when it lies within the float
// range or is NaN; the others take the largest float or the infinity of their sign.
inline void narrow_to_floats(const char* in, std::ptrdiff_t stride, std::size_t count,
                             float* out) noexcept {
  constexpr std::size_t kLanes = 8;
  typedef double Doubles __attribute__((vector_size(kLanes * sizeof(double))));
  typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
  typedef std::int64_t Wide __attribute__((vector_size(kLanes * sizeof(std::int64_t))));
  typedef std::int32_t Narrow __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
  using narrowing::kLargest;
  using narrowing::kOverflowFrom;
  const Narrow largest_bits =
      Narrow{} + std::bit_cast<std::int32_t>(std::numeric_limits<float>::max());
  const Narrow infinity_bits =
      Narrow{} + std::bit_cast<std::int32_t>(std::numeric_limits<float>::infinity());
  // The first `lanes` results into `to`. Vectors pass by reference: their by-value ABI differs
  // between instruction sets.
  const auto narrow = [&](const Doubles& values, float* to, std::size_t lanes) {
    const Wide bits = reinterpret_cast<Wide>(values);
    const Doubles magnitude = reinterpret_cast<Doubles>(bits & INT64_MAX);
    const Wide beyond = magnitude > kLargest;  // false for NaN
    const Wide overflow = magnitude >= kOverflowFrom;
    const Floats converted = __builtin_convertvector(beyond ? Doubles{} : values, Floats);
    const Narrow sign = __builtin_convertvector(bits >> 63, Narrow) << 31;
    const Narrow limit =
        (__builtin_convertvector(overflow, Narrow) ? infinity_bits : largest_bits) | sign;
    const Narrow result =
        __builtin_convertvector(beyond, Narrow) ? limit : reinterpret_cast<Narrow>(converted);
    std::memcpy(to, &result, lanes * sizeof(float));
  };
  const auto load = [&](Doubles& values, std::size_t first, std::size_t lanes) {
    for (std::size_t l = 0; l < lanes; ++l) {
      double value;
      std::memcpy(&value, in + static_cast<std::ptrdiff_t>(first + l) * stride, sizeof value);
      values[l] = value;
    }
  };
  std::size_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    Doubles values;
    if (stride == sizeof(double)) {
      std::memcpy(&values, in + k * sizeof(double), sizeof values);
    } else {
      load(values, k, kLanes);
    }
    narrow(values, out + k, kLanes);
  }
  if (k < count) {
    Doubles values{};
    load(values, k, count - k);
    narrow(values, out + k, count - k);
  }
}

// The float with these bits as widening it to a double and narrowing that back gives it: the
// same float, except that a signalling NaN comes back quiet, with its sign and payload. Written
// out because a compiler may fold the round trip itself away.
inline float float_round_trip(std::uint32_t bits) noexcept {
  bits |= static_cast<std::uint32_t>((bits & 0x7fffffffu) > 0x7f800000u) << 22;
  return std::bit_cast<float>(bits);
}

}  // namespace brenmar_tovask::python
