#include "row_products.hpp"

#include <algorithm>

#include "fatal_error.hpp"
#include "float_lanes.hpp"

namespace brenmar_tovask {

namespace {

using lanes::Floats;
constexpr std::uint64_t kWidth = lanes::kWidth;

// The register block of the kernel: kRows rows against kVectors vectors of columns.
#if defined(__AVX512F__)
constexpr std::uint64_t kRows = 12;
constexpr std::uint64_t kVectors = 2;
#elif defined(__SSE2__)
constexpr std::uint64_t kRows = 6;
constexpr std::uint64_t kVectors = 2;
#else
constexpr std::uint64_t kRows = 4;
constexpr std::uint64_t kVectors = 4;
#endif
constexpr std::uint64_t kPanelCols = kVectors * kWidth;

// Coordinates per pass over a tile: the kRows rows' share of them stays in the first-level cache
// while the panels of columns stream past.
constexpr std::uint64_t kDepth = 256;

std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
  return (value + step - 1) / step * step;
}

// c[r·ldc + l] (+)= Σ_k a[r][k] · b[k·kPanelCols + l] over k < depth, one multiply-add per k in
// order, for kRows rows and kPanelCols columns; the running sums start from +0 unless
// `accumulate`, which continues the sums already in c.
void kernel(const float* const* a, const float* b, std::uint64_t depth, float* c, std::uint64_t ldc,
            bool accumulate) {
  Floats sums[kRows][kVectors];
  for (std::uint64_t r = 0; r < kRows; ++r)
    for (std::uint64_t v = 0; v < kVectors; ++v)
      sums[r][v] = accumulate ? lanes::load(c + r * ldc + v * kWidth) : lanes::zero();
  for (std::uint64_t k = 0; k < depth; ++k) {
    Floats bv[kVectors];
    for (std::uint64_t v = 0; v < kVectors; ++v)
      bv[v] = lanes::load(b + k * kPanelCols + v * kWidth);
    for (std::uint64_t r = 0; r < kRows; ++r) {
      const Floats av = lanes::broadcast(a[r][k]);
      for (std::uint64_t v = 0; v < kVectors; ++v) sums[r][v] = lanes::madd(av, bv[v], sums[r][v]);
    }
  }
  for (std::uint64_t r = 0; r < kRows; ++r)
    for (std::uint64_t v = 0; v < kVectors; ++v) lanes::store(c + r * ldc + v * kWidth, sums[r][v]);
}

void check_rows(std::uint64_t first, std::uint64_t count, std::uint64_t limit, std::uint64_t n) {
  if (count > limit) fatal(messages::kIncompatibleShapes);
  if (first > n) fatal(messages::row_index_out_of_range(first, n));
  if (count > n - first) fatal(messages::row_index_out_of_range(n, n));
}

}  // namespace

float row_dot(std::span<const float> x, std::span<const float> y) {
  if (x.size() != y.size()) fatal(messages::kIncompatibleShapes);
  float sum = 0.0f;
  for (std::size_t k = 0; k < x.size(); ++k) sum = lanes::scalar_madd(x[k], y[k], sum);
  return sum;
}

RowProducts::RowProducts(const Matrix& x, std::uint64_t max_rows, std::uint64_t max_cols,
                         Entries entries)
    : x_(x),
      max_rows_(max_rows),
      max_cols_(max_cols),
      entries_(entries),
      stride_(round_up(max_cols, kPanelCols)),
      packed_(stride_ * x.cols),
      tile_(round_up(max_rows, kRows) * stride_),
      zero_row_(x.cols) {}

Vector half_squared_norms(const Matrix& matrix) {
  const std::uint64_t n = matrix.rows;
  const std::uint64_t d = matrix.cols;
  const float* x = matrix.values.data();
  Vector out(n);
  // Eight rows at a time: eight independent chains of multiply-adds.
  constexpr std::uint64_t kChains = 8;
  std::uint64_t j = 0;
  for (; j + kChains <= n; j += kChains) {
    float sums[kChains] = {};
    for (std::uint64_t k = 0; k < d; ++k)
      for (std::uint64_t t = 0; t < kChains; ++t) {
        const float v = x[(j + t) * d + k];
        sums[t] = lanes::scalar_madd(v, v, sums[t]);
      }
    for (std::uint64_t t = 0; t < kChains; ++t) out[j + t] = 0.5f * sums[t];
  }
  for (; j < n; ++j) {
    const std::span<const float> row(x + j * d, d);
    out[j] = 0.5f * row_dot(row, row);
  }
  return out;
}

void RowProducts::set_columns(std::uint64_t first_col, std::uint64_t col_count) {
  check_rows(first_col, col_count, max_cols_, x_.rows);
  first_col_ = first_col;
  col_count_ = col_count;
  const std::uint64_t d = x_.cols;
  const float* x = x_.values.data();
  // Panel p holds columns p·kPanelCols … as packed[(p·d + k)·kPanelCols + l]; zeros past the end.
  for (std::uint64_t p = 0; p * kPanelCols < col_count; ++p) {
    float* panel = packed_.data() + p * d * kPanelCols;
    const std::uint64_t cols = std::min(kPanelCols, col_count - p * kPanelCols);
    for (std::uint64_t l = 0; l < kPanelCols; ++l) {
      if (l < cols) {
        const float* row = x + (first_col + p * kPanelCols + l) * d;
        for (std::uint64_t k = 0; k < d; ++k) panel[k * kPanelCols + l] = row[k];
      } else {
        for (std::uint64_t k = 0; k < d; ++k) panel[k * kPanelCols + l] = 0.0f;
      }
    }
  }
}

void RowProducts::multiply(std::uint64_t first_row, std::uint64_t row_count) {
  check_rows(first_row, row_count, max_rows_, x_.rows);
  const std::uint64_t d = x_.cols;
  const float* x = x_.values.data();
  const std::uint64_t panels = (col_count_ + kPanelCols - 1) / kPanelCols;
  std::uint64_t k0 = 0;
  do {
    const std::uint64_t depth = std::min(kDepth, d - k0);
    for (std::uint64_t r0 = 0; r0 < row_count; r0 += kRows) {
      const float* a[kRows];
      for (std::uint64_t r = 0; r < kRows; ++r)
        a[r] = (r0 + r < row_count ? x + (first_row + r0 + r) * d : zero_row_.data()) + k0;
      for (std::uint64_t p = 0; p < panels; ++p) {
        // Every column of the block before every row of it: nothing of it is wanted.
        if (entries_ == Entries::upper && first_col_ + (p + 1) * kPanelCols <= first_row + r0)
          continue;
        kernel(a, packed_.data() + (p * d + k0) * kPanelCols, depth,
               tile_.data() + r0 * stride_ + p * kPanelCols, stride_, k0 > 0);
      }
    }
    k0 += depth;
  } while (k0 < d);
}

}  // namespace brenmar_tovask
