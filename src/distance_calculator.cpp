#include "distance_calculator.hpp"

#include "eigen.hpp"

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
    fatal(std::string(messages::kExpectedSuccess) + shape_overflow_text(n, d));
  }
  if (total != *count) {
    rows = JoinedRows();
    fatal(std::string(messages::kExpectedSuccess) + messages::kValueCountMismatch + " (" +
          std::to_string(total) + " values for shape [" + std::to_string(n) + ", " +
          std::to_string(d) + "])");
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
  for (std::size_t j = 0; j < out.size(); ++j) out[j] = (half_squared_norms[j] - out[j]) + h_i;
  return out;
}

namespace {
// Fatal unless first … first + count − 1 are rows of an n-row matrix; reports the first
// missing row.
void check_row_range(std::uint64_t first, std::uint64_t count, std::uint64_t n) {
  if (first > n) fatal(messages::row_index_out_of_range(first, n));
  if (count > n - first) fatal(messages::row_index_out_of_range(n, n));
}
}  // namespace

void DistanceCalculator::distances_block(std::uint64_t first_row, std::uint64_t row_count,
                                         std::uint64_t first_col, std::uint64_t col_count,
                                         std::span<float> out) const {
  const std::uint64_t n = embeddings.rows;
  const std::uint64_t d = embeddings.cols;
  check_row_range(first_row, row_count, n);
  check_row_range(first_col, col_count, n);
  if (out.size() != row_count * col_count) fatal(messages::kIncompatibleShapes);
  if (out.empty()) return;
  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Eigen::Map<RowMajor> dots(out.data(), Eigen::Index(row_count), Eigen::Index(col_count));
  if (d == 0) {
    dots.setZero();
  } else {
    Eigen::Map<const RowMajor> x(embeddings.values.data(), Eigen::Index(n), Eigen::Index(d));
    dots.noalias() = x.middleRows(Eigen::Index(first_row), Eigen::Index(row_count)) *
                     x.middleRows(Eigen::Index(first_col), Eigen::Index(col_count)).transpose();
  }
  const float* h_col = half_squared_norms.data() + first_col;
  for (std::uint64_t r = 0; r < row_count; ++r) {
    float* row = out.data() + r * col_count;
    const float h_i = half_squared_norms[first_row + r];
    for (std::uint64_t c = 0; c < col_count; ++c) row[c] = (h_col[c] - row[c]) + h_i;
  }
}

}  // namespace brenmar_tovask
