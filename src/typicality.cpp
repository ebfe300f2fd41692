#include "typicality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "fatal_error.hpp"

namespace brenmar_tovask {

namespace {

constexpr const char* kPositiveK = "num_nearest_neighbors (K) has to be positive";

// Candidates gathered beyond the k kept before they are cut back to k.
constexpr std::uint64_t kCandidateSlack = 256;

// Values compared per step of the scan; a step without a candidate costs a few vector
// instructions.
constexpr std::uint64_t kLanes = 16;

// Whether any of v[0] … v[kLanes − 1] comes before a threshold that is a number: it is NaN or
// below it, that is, not greater than or equal to it. Written with intrinsics: inlined into the
// scan, the plain loop is not reliably vectorized.
inline bool any_before(const float* v, float threshold) {
#if defined(__AVX512F__)
  return _mm512_cmp_ps_mask(_mm512_loadu_ps(v), _mm512_set1_ps(threshold), _CMP_NGE_UQ) != 0;
#elif defined(__AVX__)
  const __m256 t = _mm256_set1_ps(threshold);
  const __m256 below = _mm256_or_ps(_mm256_cmp_ps(_mm256_loadu_ps(v), t, _CMP_NGE_UQ),
                                    _mm256_cmp_ps(_mm256_loadu_ps(v + 8), t, _CMP_NGE_UQ));
  return _mm256_movemask_ps(below) != 0;
#elif defined(__SSE2__)
  const __m128 t = _mm_set1_ps(threshold);
  const __m128 below = _mm_or_ps(
      _mm_or_ps(_mm_cmpnge_ps(_mm_loadu_ps(v), t), _mm_cmpnge_ps(_mm_loadu_ps(v + 4), t)),
      _mm_or_ps(_mm_cmpnge_ps(_mm_loadu_ps(v + 8), t), _mm_cmpnge_ps(_mm_loadu_ps(v + 12), t)));
  return _mm_movemask_ps(below) != 0;
#else
  bool any = false;
  for (std::uint64_t t = 0; t < kLanes; ++t) any |= !(v[t] >= threshold);
  return any;
#endif
}

// Float sum in a fixed order, whatever the alignment of `values` (Eigen's sum peels to an
// aligned start, so its rounding depends on the address): 16 running sums over interleaved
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

SmallestK::SmallestK(std::uint64_t k) : k_(k), kept_(k + std::max(k, kCandidateSlack)) {}

void SmallestK::push(float v) {
  kept_[size_++] = v;
  if (size_ == kept_.size()) {
    // Cut back to the k smallest; the largest of them is the new threshold.
    std::nth_element(kept_.begin(), kept_.begin() + (k_ - 1), kept_.begin() + size_, nan_first_less);
    size_ = k_;
    threshold_ = kept_[k_ - 1];
  }
}

void SmallestK::add(std::span<const float> values) {
  if (k_ == 0) return;
  const float* v = values.data();
  const std::uint64_t n = values.size();
  std::uint64_t j = 0;
  for (; !primed_ && j < n; ++j) {
    kept_[size_++] = v[j];
    if (size_ == k_) {
      primed_ = true;
      threshold_ = *std::max_element(kept_.begin(), kept_.begin() + k_, nan_first_less);
    }
  }
  // A NaN threshold: the k kept are all NaN, and nothing comes before NaN.
  if (std::isnan(threshold_)) return;
  // Otherwise a value comes before the threshold when it is NaN or below it: !(v >= threshold).
  // A cut-back can make the threshold NaN; every later value is then taken and cut back again,
  // which is slower but still exact.
  for (; j + kLanes <= n; j += kLanes) {
    if (!any_before(v + j, threshold_)) continue;
    for (std::uint64_t t = 0; t < kLanes; ++t) {
      if (!(v[j + t] >= threshold_)) push(v[j + t]);
    }
  }
  for (; j < n; ++j) {
    if (!(v[j] >= threshold_)) push(v[j]);
  }
}

void SmallestK::take(std::span<float> out) {
  if (out.size() != k_) fatal(messages::kIncompatibleShapes);
  if (size_ < k_) fatal(messages::index_out_of_bounds(k_ - 1, size_));
  if (k_ == 0) return;
  if (size_ > k_)
    std::nth_element(kept_.begin(), kept_.begin() + (k_ - 1), kept_.begin() + size_, nan_first_less);
  std::copy_n(kept_.begin(), k_, out.begin());
  size_ = 0;
  primed_ = false;
}

Typicality::Typicality(JoinedRows&& rows)
    : calculator(DistanceCalculator::from_rows(std::move(rows))) {
  n_samples = calculator.n_samples();
}

// 512 × 512 floats (1 MiB) measured best on 20,000 samples of width 128 and 784.
TypicalityBlocks typicality_blocks() { return {512, 512}; }

Vector Typicality::calculate_typicality(std::uint64_t num_nearest_neighbors) const {
  return calculate_typicality(num_nearest_neighbors, typicality_blocks());
}

Vector Typicality::calculate_typicality(std::uint64_t num_nearest_neighbors,
                                        TypicalityBlocks blocks) const {
  const std::uint64_t big_k = num_nearest_neighbors;
  if (big_k == 0) fatal(messages::assert_not_equal_failed(kPositiveK, "0", "0"));
  const std::uint64_t n = n_samples;
  const std::uint64_t k = std::min(big_k, n - 1);  // n = 0 wraps: k = K
  Matrix neighbours = Matrix::zeros(n, k);

  if (n > 0 && k > 0) {
    const std::uint64_t block_rows = std::clamp<std::uint64_t>(blocks.rows, 1, n);
    const std::uint64_t block_cols = std::clamp<std::uint64_t>(blocks.cols, 1, n);
    if (!shape_element_count(block_rows, block_cols))
      fatal(shape_overflow_text(block_rows, block_cols));
    Vector tile(block_rows * block_cols);
    std::vector<SmallestK> nearest(block_rows, SmallestK(k));
    for (std::uint64_t first_row = 0; first_row < n; first_row += block_rows) {
      const std::uint64_t rows = std::min(block_rows, n - first_row);
      for (std::uint64_t first_col = 0; first_col < n; first_col += block_cols) {
        const std::uint64_t cols = std::min(block_cols, n - first_col);
        calculator.distances_block(first_row, rows, first_col, cols, {tile.data(), rows * cols});
        for (std::uint64_t r = 0; r < rows; ++r) {
          float* d = tile.data() + r * cols;
          const std::uint64_t i = first_row + r;
          // The largest finite float, not +inf, keeps the sample out of its own neighbours.
          if (i >= first_col && i < first_col + cols)
            d[i - first_col] = std::numeric_limits<float>::max();
          nearest[r].add({d, cols});
        }
      }
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::span<float> roots = neighbours.row(first_row + r);
        nearest[r].take(roots);
        // A distance that rounding pushed below zero (duplicate or near-duplicate rows) is a
        // distance of zero: its root would be NaN and would turn every score into NaN.
        for (float& x : roots) x = std::sqrt(x < 0.0f ? 0.0f : x);
      }
    }
  }

  if (neighbours.values.empty()) fatal(messages::kMissingValue);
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
