// First stage: the routine's own copy of the data, shifted, scaled and centred.
#pragma once

#include <cstdint>

#include "array.hpp"

namespace brenmar_tovask::pacmap {

// Copies an n × d view (row i starts at data + i · row_stride floats, elements contiguous)
// into a row-major n × d matrix.
Matrix copy_rows(const float* data, std::uint64_t n, std::uint64_t d, std::int64_t row_stride);

// In place: subtracts the global minimum, divides by the range (global max − min), then
// subtracts each column's mean. Non-finite values take no part in the minimum, maximum or
// means and end as 0 (their column's mean); a range of 0 skips the division. Every value of
// the result is finite.
void rescale(Matrix& x);

}  // namespace brenmar_tovask::pacmap
