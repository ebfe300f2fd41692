#include "balancing_selection.hpp"

#include <cmath>

#include "fatal_error.hpp"

namespace brenmar_tovask {

Matrix add_scalar_matrix(Matrix&& matrix, float s) {
  for (float& x : matrix.values) x += s;
  return std::move(matrix);
}

Matrix log_eps(const Matrix& matrix) {
  Matrix out{matrix.rows, matrix.cols, Vector(matrix.values.size())};
  for (std::size_t k = 0; k < out.values.size(); ++k) {
    out.values[k] = std::log(matrix.values[k] + kBalancingEpsilon);
  }
  return out;
}

Vector negative_reciprocal_eps(std::span<const float> values) {
  Vector out(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) out[k] = -1.0f / (values[k] + kBalancingEpsilon);
  return out;
}

Vector BalancingStrategy::calculate_scores() const {
  const std::uint64_t n = class_matrix.rows;
  const std::uint64_t c = class_matrix.cols;
  const std::uint64_t m = current_distribution.size();
  std::uint64_t w;
  if (c == m || m == 1) {
    w = c;
  } else if (c == 1) {
    w = m;
  } else {
    fatal(messages::kIncompatibleShapes);
  }
  if (!shape_element_count(n, w)) fatal(messages::kIncompatibleShapes);

  // Each row plus the running totals, stretching a length-1 operand.
  Matrix sums{n, w, Vector(n * w)};
  for (std::uint64_t i = 0; i < n; ++i) {
    const float* row = class_matrix.values.data() + i * c;
    for (std::uint64_t j = 0; j < w; ++j) {
      sums.values[i * w + j] = row[c == 1 ? 0 : j] + current_distribution[m == 1 ? 0 : j];
    }
  }
  // Row sums as an n × 1 column, plus ε.
  Matrix row_sums{n, 1, Vector(n, 0.0f)};
  for (std::uint64_t i = 0; i < n; ++i) {
    float s = 0.0f;
    for (std::uint64_t j = 0; j < w; ++j) s += sums.values[i * w + j];
    row_sums.values[i] = s;
  }
  row_sums = add_scalar_matrix(std::move(row_sums), kBalancingEpsilon);
  // Class proportions if the sample were picked, in place of the sums.
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = 0; j < w; ++j) sums.values[i * w + j] /= row_sums.values[i];
  }
  // Target-weighted sum of the proportions' logarithms per row, then −1 / (sum + ε).
  const Matrix logs = log_eps(sums);
  const Vector v = matrix_vector_product(logs, target_distribution);
  return negative_reciprocal_eps(v);
}

void BalancingStrategy::update(std::uint64_t idx) {
  const auto row = class_matrix.row(idx);
  add_row_broadcast(current_distribution, row);
}

}  // namespace brenmar_tovask
