/*
 * Builds a distance calculator from joined rows or from a matrix, caching every row's half squared
 * norm. With those norms, a query needs one matrix × vector product and n additions to give ½‖x_i
 * − x_j‖² = h_j − x_i·x_j + h_i.
 */
#include "distance_calculator.hpp"

#include "fatal_error.hpp"

namespace brenmar_tovask {

float half_squared_norm(std::span<const float> row) { return dot(row, row) * 0.5f; }

DistanceCalculator DistanceCalculator::from_rows(JoinedRows&& rows) {
  const std::uint64_t n = rows.rows;
  const std::uint64_t d = rows.first_length;
  const std::uint64_t total = rows.values.size();
  const auto count = shape_element_count(n, d);
  if (!count) {
    rows = JoinedRows();
    // The rows are emptied before the fatal error, so their buffer is released.
    fatal(messages::kExpectedSuccess + messages::shape_too_large(n, d));
  }
  if (total != *count) {
    rows = JoinedRows();
    fatal(messages::kExpectedSuccess + messages::value_count_mismatch(total, n, d));
  }
  Matrix embeddings{n, d, std::move(rows.values)};
  rows = JoinedRows();
  return from_matrix(std::move(embeddings));
}

DistanceCalculator DistanceCalculator::from_matrix(Matrix&& embeddings) {
  DistanceCalculator calc;
  calc.embeddings = std::move(embeddings);
  const std::uint64_t n = calc.embeddings.rows;
  calc.half_squared_norms.resize(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    calc.half_squared_norms[j] = half_squared_norm(calc.embeddings.row(j));
  }
  return calc;
}

Vector DistanceCalculator::distances_from(std::uint64_t i) const {
  const auto x_i = embeddings.row(i);
  Vector out = matrix_vector_product(embeddings, x_i);
  const float h_i = half_squared_norms[i];
  // For x_j = (3, 4) and x_i = (0, 0): h_j = 12.5 and the product is 0, so out[j] = 12.5 = ½ · 25.
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = (half_squared_norms[j] - out[j]) + h_i;
  return out;
}

}  // namespace brenmar_tovask
