#include "array.hpp"

#include <limits>

#include "fatal_error.hpp"

namespace brenmar_tovask {

JoinedRows::JoinedRows(Rows separate) {
  std::uint64_t total = 0;
  for (const auto& row : separate) total += row.size();
  values.reserve(total);
  for (auto& row : separate) {
    values.insert(values.end(), row.begin(), row.end());
    record_row(row.size());
    Vector().swap(row);
  }
}

void JoinedRows::record_row(std::uint64_t length) {
  if (rows == 0) {
    first_length = length;
  } else if (lengths.empty() && length != first_length) {
    lengths.assign(rows, first_length);  // the first row of another length
  }
  if (!lengths.empty()) lengths.push_back(length);
  ++rows;
}

std::optional<std::uint64_t> shape_element_count(std::uint64_t rows, std::uint64_t cols) {
  constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t a = rows == 0 ? 1 : rows;
  const std::uint64_t b = cols == 0 ? 1 : cols;
  if (a > limit || b > limit / a) return std::nullopt;
  return rows * cols;
}

Matrix Matrix::zeros(std::uint64_t rows, std::uint64_t cols, std::source_location where) {
  const auto count = shape_element_count(rows, cols);
  if (!count) fatal(messages::shape_too_large(rows, cols), where);
  return Matrix{rows, cols, Vector(*count, 0.0f)};
}

std::span<const float> Matrix::row(std::uint64_t i, std::source_location where) const {
  if (i >= rows) fatal(messages::row_index_out_of_range(i, rows), where);
  return {values.data() + i * cols, cols};
}

std::span<float> Matrix::row(std::uint64_t i, std::source_location where) {
  if (i >= rows) fatal(messages::row_index_out_of_range(i, rows), where);
  return {values.data() + i * cols, cols};
}

namespace {
constexpr std::size_t kLanes = 16;
// Sixteen float lanes; the compiler maps it onto whatever vector registers the target has.
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

inline Lanes load_lanes(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

typedef float Lanes8 __attribute__((vector_size(8 * sizeof(float))));
typedef float Lanes4 __attribute__((vector_size(4 * sizeof(float))));
typedef float Lanes2 __attribute__((vector_size(2 * sizeof(float))));

// Pairwise sum: lane l gains lane l + width, for width 8, 4, 2, 1.
inline float sum_lanes(Lanes v) {
  const Lanes8 a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                   __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  const Lanes4 b =
      __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
  const Lanes2 c = __builtin_shufflevector(b, b, 0, 1) + __builtin_shufflevector(b, b, 2, 3);
  return c[0] + c[1];
}

// Dot products of `count` consecutive rows with x, one lane vector per row; the lanes are
// summed pairwise at the end, so the order of summation is fixed for every target.
template <std::size_t count>
void dot_rows(const float* rows, std::size_t cols, const float* x, float* out) {
  Lanes acc[count] = {};
  std::size_t k = 0;
  for (; k + kLanes <= cols; k += kLanes) {
    const Lanes xv = load_lanes(x + k);
    for (std::size_t r = 0; r < count; ++r) acc[r] += load_lanes(rows + r * cols + k) * xv;
  }
  if (k < cols) {
    for (std::size_t r = 0; r < count; ++r) {
      float tail[kLanes] = {};
      for (std::size_t l = 0; k + l < cols; ++l) tail[l] = rows[r * cols + k + l] * x[k + l];
      acc[r] += load_lanes(tail);
    }
  }
  for (std::size_t r = 0; r < count; ++r) out[r] = sum_lanes(acc[r]);
}
}  // namespace

Vector matrix_vector_product(const Matrix& matrix, std::span<const float> vector) {
  if (vector.size() != matrix.cols) {
    fatal(messages::incompatible_product(matrix.rows, matrix.cols, vector.size()));
  }
  Vector out(matrix.rows);
  const std::size_t cols = matrix.cols;
  const float* values = matrix.values.data();
  // One row at a time: interleaving several rows was measured slower (and erratic) here.
  for (std::size_t j = 0; j < matrix.rows; ++j)
    dot_rows<1>(values + j * cols, cols, vector.data(), &out[j]);
  return out;
}

Vector add_scalar(std::span<const float> values, float s) {
  Vector out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) out[k] = values[k] + s;
  return out;
}

void add_row_broadcast(std::span<float> target, std::span<const float> row) {
  if (row.size() == target.size()) {
    for (std::size_t k = 0; k < target.size(); ++k) target[k] += row[k];
  } else if (row.size() == 1) {
    for (float& t : target) t += row[0];
  } else {
    fatal(messages::cannot_broadcast(row.size(), target.size()));
  }
}

float dot(std::span<const float> a, std::span<const float> b) {
  // The kernel of the matrix × vector product: a row's product with itself sums in the same
  // order as in a query, so a sample's distance to itself comes out exactly 0.
  float out;
  dot_rows<1>(a.data(), a.size(), b.data(), &out);
  return out;
}

}  // namespace brenmar_tovask
