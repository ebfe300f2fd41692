#include "typicality.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "fatal_error.hpp"
#include "float_lanes.hpp"
#include "row_products.hpp"

namespace brenmar_tovask {

namespace {

// Candidates gathered beyond the k kept before they are cut back to k: at least k, so a
// cut-back (linear in k + slack) is paid for by as many candidates even when every value is one,
// within bounds that keep a million streams of k = 10 small and do not double a huge k.
constexpr std::uint64_t kMinSlack = 16;
constexpr std::uint64_t kMaxSlack = 1024;

// Float sum in a fixed order, whatever the alignment of `values` (a vectorised sum that peels to
// an aligned start rounds by the address): 16 running sums over interleaved
// entries, folded in halves, then the tail. Longer ranges are split in halves first, so no
// running sum takes more than 256 terms.
float sum_floats(const float* values, std::uint64_t count) {
  constexpr std::uint64_t kChunk = 4096;
  if (count > kChunk) {
    const std::uint64_t half = count / 2;
    return sum_floats(values, half) + sum_floats(values + half, count - half);
  }
  constexpr std::uint64_t kSums = 16;
  float sums[kSums] = {};
  std::uint64_t j = 0;
  for (; j + kSums <= count; j += kSums) {
    for (std::uint64_t t = 0; t < kSums; ++t) sums[t] += values[j + t];
  }
  for (std::uint64_t width = kSums / 2; width > 0; width /= 2) {
    for (std::uint64_t t = 0; t < width; ++t) sums[t] += sums[t + width];
  }
  float total = sums[0];
  for (; j < count; ++j) total += values[j];
  return total;
}

}  // namespace

SmallestKRows::SmallestKRows(std::uint64_t rows, std::uint64_t k)
    : k_(k),
      capacity_(k + std::clamp(k, kMinSlack, kMaxSlack)),
      kept_(rows * capacity_),
      sizes_(rows, 0),
      thresholds_(rows, std::numeric_limits<float>::quiet_NaN()) {}

void SmallestKRows::push(std::uint64_t row, float v) {
  if (k_ == 0) return;
  float* kept = kept_.data() + row * capacity_;
  std::uint64_t& size = sizes_[row];
  kept[size++] = v;
  if (size == capacity_) {
    // Cut back to the k smallest; the largest of them is the new threshold. When it is NaN, the
    // k kept are NaN and every later value is taken and cut back again: slower, still exact.
    std::nth_element(kept, kept + (k_ - 1), kept + size, nan_first_less);
    size = k_;
    thresholds_[row] = kept[k_ - 1];
  }
}

void SmallestKRows::add(std::uint64_t row, std::span<const float> values) {
  for (float v : values)
    if (!(v >= thresholds_[row])) push(row, v);
}

void SmallestKRows::take(std::uint64_t row, std::span<float> out) {
  if (out.size() != k_) fatal(messages::kIncompatibleShapes);
  std::uint64_t& size = sizes_[row];
  if (size < k_) fatal(messages::index_out_of_bounds(k_ - 1, size));
  if (k_ == 0) return;
  float* kept = kept_.data() + row * capacity_;
  if (size > k_) std::nth_element(kept, kept + (k_ - 1), kept + size, nan_first_less);
  std::sort(kept, kept + k_, nan_first_less);
  std::copy_n(kept, k_, out.begin());
  size = 0;
  thresholds_[row] = std::numeric_limits<float>::quiet_NaN();
}

namespace {

// Offers one tile of products to the streams. With i a row sample and j a column sample, an
// entry with j > i gives stream i the distance (h_j − p) + h_i and stream j the distance
// (h_i − p) + h_j; the entry j = i gives stream i the largest finite float (not +inf), which
// keeps the sample out of its own neighbours; entries with j < i are left to the tile that
// holds (j, i).
void offer_tile(const float* tile, std::uint64_t stride, std::uint64_t first_row,
                std::uint64_t rows, std::uint64_t first_col, std::uint64_t cols, const float* h,
                SmallestKRows& nearest) {
  constexpr std::uint64_t kWidth = lanes::kWidth;
  const float* thresholds = nearest.thresholds();
  const std::uint64_t end = first_col + cols;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t i = first_row + r;
    if (i >= end) break;
    const float* p = tile + r * stride;  // p[j − first_col] is the product with sample j
    const float h_i = h[i];
    std::uint64_t j = first_col;
    if (i >= first_col) {
      const float self = std::numeric_limits<float>::max();
      if (!(self >= thresholds[i])) nearest.push(i, self);
      j = i + 1;
    }
    const lanes::Floats hi = lanes::broadcast(h_i);
    for (; j + kWidth <= end; j += kWidth) {
      const lanes::Floats pv = lanes::load(p + (j - first_col));
      const lanes::Floats hj = lanes::load(h + j);
      const lanes::Floats to_i = lanes::add(lanes::sub(hj, pv), hi);
      const lanes::Floats to_j = lanes::add(lanes::sub(hi, pv), hj);
      const std::uint32_t for_i = lanes::before(to_i, lanes::broadcast(thresholds[i]));
      const std::uint32_t for_j = lanes::before(to_j, lanes::load(thresholds + j));
      if ((for_i | for_j) == 0) continue;
      float values_i[kWidth], values_j[kWidth];
      lanes::store(values_i, to_i);
      lanes::store(values_j, to_j);
      for (std::uint32_t m = for_i; m != 0; m &= m - 1)
        nearest.push(i, values_i[std::countr_zero(m)]);
      for (std::uint32_t m = for_j; m != 0; m &= m - 1) {
        const int l = std::countr_zero(m);
        nearest.push(j + l, values_j[l]);
      }
    }
    for (; j < end; ++j) {
      const float product = p[j - first_col];
      const float to_i = (h[j] - product) + h_i;
      const float to_j = (h_i - product) + h[j];
      if (!(to_i >= thresholds[i])) nearest.push(i, to_i);
      if (!(to_j >= thresholds[j])) nearest.push(j, to_j);
    }
  }
}

}  // namespace

Typicality::Typicality(JoinedRows&& rows)
    : calculator(DistanceCalculator::from_rows(std::move(rows))) {
  n_samples = calculator.n_samples();
}

// 512 × 512 floats (1 MiB) measured best on 20,000 samples of width 128 and 784.
TypicalityBlocks typicality_blocks() { return {512, 512}; }

Vector Typicality::calculate_typicality(std::uint64_t num_nearest_neighbors) const {
  return calculate_typicality(num_nearest_neighbors, typicality_blocks());
}

// Each product x_i · x_j with i < j is formed once, in the tile of row i and column j, and
// feeds the streams of both samples. Every product, and the half squared norms h, follow one
// sequence of operations, so equal rows are at distance exactly 0.
Vector Typicality::calculate_typicality(std::uint64_t num_nearest_neighbors,
                                        TypicalityBlocks blocks) const {
  const std::uint64_t big_k = num_nearest_neighbors;
  if (big_k == 0) fatal(messages::assert_not_equal_failed(messages::kPositiveK, "0", "0"));
  const std::uint64_t n = n_samples;
  const std::uint64_t k = std::min(big_k, n - 1);  // n = 0 wraps: k = K
  Matrix neighbours = Matrix::zeros(n, k);

  if (n > 0 && k > 0) {
    const std::uint64_t block_rows = std::clamp<std::uint64_t>(blocks.rows, 1, n);
    const std::uint64_t block_cols = std::clamp<std::uint64_t>(blocks.cols, 1, n);
    if (!shape_element_count(block_rows, block_cols))
      fatal(messages::shape_too_large(block_rows, block_cols));
    RowProducts products(calculator.embeddings, block_rows, block_cols);
    const Vector h = half_squared_norms(calculator.embeddings);
    SmallestKRows nearest(n, k);
    for (std::uint64_t first_col = 0; first_col < n; first_col += block_cols) {
      const std::uint64_t cols = std::min(block_cols, n - first_col);
      products.set_columns(first_col, cols);
      // Row blocks up to the one that holds the last column: on and above the diagonal.
      for (std::uint64_t first_row = 0; first_row < first_col + cols; first_row += block_rows) {
        const std::uint64_t rows = std::min(block_rows, n - first_row);
        products.multiply(first_row, rows);
        offer_tile(products.tile(), products.tile_stride(), first_row, rows, first_col, cols,
                   h.data(), nearest);
      }
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::span<float> roots = neighbours.row(i);
      nearest.take(i, roots);
      // A distance that rounding pushed below zero (near-duplicate rows) is a distance of zero:
      // its root would be NaN and would turn every score into NaN.
      for (float& x : roots) x = std::sqrt(x < 0.0f ? 0.0f : x);
    }
  }
  return scores_from_neighbour_distances(std::move(neighbours));
}

Vector scores_from_neighbour_distances(Matrix&& neighbours) {
  if (neighbours.values.empty()) fatal(messages::kMissingValue);
  const std::uint64_t n = neighbours.rows;
  const std::uint64_t k = neighbours.cols;
  const float mean =
      sum_floats(neighbours.values.data(), neighbours.values.size()) / static_cast<float>(n * k);
  divide_by_scalar(neighbours, mean);
  neighbours = multiply_by_scalar(std::move(neighbours), -1.0f);
  const Matrix exps = exp_elementwise(neighbours);
  neighbours = Matrix{};

  Vector scores(n);
  const float k_float = static_cast<float>(k);
  for (std::uint64_t i = 0; i < n; ++i)
    scores[i] = sum_floats(exps.values.data() + i * k, k) / k_float;
  return scores;
}

void divide_by_scalar(Matrix& matrix, float s) {
  for (float& x : matrix.values) x = x / s;
}

Matrix multiply_by_scalar(Matrix&& matrix, float s) {
  for (float& x : matrix.values) x = x * s;
  return std::move(matrix);
}

Matrix exp_elementwise(const Matrix& matrix) {
  Matrix out{matrix.rows, matrix.cols, Vector(matrix.values.size())};
  for (std::size_t j = 0; j < matrix.values.size(); ++j) out.values[j] = std::exp(matrix.values[j]);
  return out;
}

}  // namespace brenmar_tovask
