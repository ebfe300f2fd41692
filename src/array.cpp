#include "array.hpp"

#include <Eigen/Core>
#include <limits>

#include "fatal_error.hpp"

namespace brenmar_tovask {

namespace {
std::string shape_text(std::initializer_list<std::uint64_t> dims) {
  std::string text = "[";
  bool first = true;
  for (auto d : dims) {
    if (!first) text += ", ";
    text += std::to_string(d);
    first = false;
  }
  return text + "]";
}

using ConstRowMajor =
    Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>;
using ConstVec = Eigen::Map<const Eigen::VectorXf>;
}  // namespace

std::optional<std::uint64_t> shape_element_count(std::uint64_t rows, std::uint64_t cols) {
  constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t a = rows == 0 ? 1 : rows;
  const std::uint64_t b = cols == 0 ? 1 : cols;
  if (a > limit || b > limit / a) return std::nullopt;
  return rows * cols;
}

std::string shape_overflow_text(std::uint64_t rows, std::uint64_t cols) {
  return std::string(messages::kShapeTooLarge) + " (shape " + shape_text({rows, cols}) + ")";
}

Matrix Matrix::zeros(std::uint64_t rows, std::uint64_t cols, std::source_location where) {
  const auto count = shape_element_count(rows, cols);
  if (!count) fatal(shape_overflow_text(rows, cols), where);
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

Vector matrix_vector_product(const Matrix& matrix, std::span<const float> vector) {
  if (vector.size() != matrix.cols) {
    fatal("the shapes " + shape_text({matrix.rows, matrix.cols}) + " and " +
          shape_text({vector.size()}) + " are not compatible for matrix multiplication");
  }
  Vector out(matrix.rows, 0.0f);
  if (matrix.rows == 0 || matrix.cols == 0) return out;
  ConstRowMajor m(matrix.values.data(), Eigen::Index(matrix.rows), Eigen::Index(matrix.cols));
  Eigen::Map<Eigen::VectorXf>(out.data(), Eigen::Index(out.size())).noalias() =
      m * ConstVec(vector.data(), Eigen::Index(vector.size()));
  return out;
}

void add_row_broadcast(std::span<float> target, std::span<const float> row) {
  if (row.size() == target.size()) {
    for (std::size_t k = 0; k < target.size(); ++k) target[k] += row[k];
  } else if (row.size() == 1) {
    for (float& t : target) t += row[0];
  } else {
    fatal("could not broadcast array from shape " + shape_text({row.size()}) + " to shape " +
          shape_text({target.size()}));
  }
}

float dot(std::span<const float> a, std::span<const float> b) {
  if (a.empty()) return 0.0f;
  return ConstVec(a.data(), Eigen::Index(a.size())).dot(ConstVec(b.data(), Eigen::Index(b.size())));
}

}  // namespace brenmar_tovask
