/*
 * Gives the routine its own row-major copy of the input and normalises it in place: copy_rows
 * gathers a strided view into a Matrix, and rescale then shifts and scales by the global finite
 * minimum and range and centres each column on its finite mean.
 */
#include "pacmap/preprocess.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace brenmar_tovask::pacmap {

Matrix copy_rows(const float* data, std::uint64_t n, std::uint64_t d, std::int64_t row_stride) {
  Matrix x = Matrix::zeros(n, d);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The index is made signed before the multiply, so a negative row_stride gives a backward
    // offset.
    const float* row = data + static_cast<std::int64_t>(i) * row_stride;
    std::memcpy(x.values.data() + i * d, row, d * sizeof(float));
  }
  return x;
}

void rescale(Matrix& x) {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  for (float v : x.values) {
    if (std::isfinite(v)) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  // No finite value leaves lo at +inf and hi at -inf, so this comparison fails.
  if (!(lo <= hi)) {  // no finite value at all
    std::fill(x.values.begin(), x.values.end(), 0.0f);
    return;
  }
  // In double: hi − lo may overflow a float for values near its limits.
  const double range = static_cast<double>(hi) - static_cast<double>(lo);
  const double scale = range > 0.0 ? 1.0 / range : 1.0;

  const std::uint64_t d = x.cols;
  std::vector<double> sums(d, 0.0);
  std::vector<std::uint64_t> counts(d, 0);
  for (std::uint64_t i = 0; i < x.rows; ++i) {
    float* row = x.values.data() + i * d;
    for (std::uint64_t j = 0; j < d; ++j) {
      if (std::isfinite(row[j])) {
        row[j] = static_cast<float>((static_cast<double>(row[j]) - lo) * scale);
        sums[j] += row[j];
        ++counts[j];
      } else {
        // NaN marks the value so the last pass can tell it apart from finite values and write 0.
        row[j] = std::numeric_limits<float>::quiet_NaN();
      }
    }
  }
  std::vector<float> means(d, 0.0f);
  for (std::uint64_t j = 0; j < d; ++j) {
    // A column with no finite value keeps mean 0 instead of dividing 0 by 0.
    if (counts[j] > 0) means[j] = static_cast<float>(sums[j] / static_cast<double>(counts[j]));
  }
  for (std::uint64_t i = 0; i < x.rows; ++i) {
    float* row = x.values.data() + i * d;
    for (std::uint64_t j = 0; j < d; ++j) {
      // Example: finite values 2 and 6 give lo 2 and scale 0.25, so the column [2, 6, inf] becomes
      // [0, 1, NaN], has mean 0.5 and ends as [-0.5, 0.5, 0].
      row[j] = std::isnan(row[j]) ? 0.0f : row[j] - means[j];
    }
  }
}

}  // namespace brenmar_tovask::pacmap
