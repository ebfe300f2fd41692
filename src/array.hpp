// Small helpers over plain contiguous float buffers: the arrays of the engines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

namespace brenmar_tovask {

using Vector = std::vector<float>;  // 1-D array of 32-bit floats
using Rows = std::vector<Vector>;   // embedding rows, one vector per row
using Indices = std::vector<std::uint64_t>;

// Embedding rows joined into one buffer, row after row, as the Python layer converts them.
// `lengths` is empty when every row has `first_length` values (`values` is then the row-major
// rows × first_length matrix); otherwise it holds every row's length.
struct JoinedRows {
  std::uint64_t rows = 0;
  std::uint64_t first_length = 0;  // 0 without rows
  Vector values;
  std::vector<std::uint64_t> lengths;

  JoinedRows() = default;
  // Joins separate rows, releasing each once its values are copied. Implicit, so that native
  // callers can pass rows wherever joined rows are taken.
  JoinedRows(Rows separate);
  JoinedRows(std::initializer_list<Vector> separate) : JoinedRows(Rows(separate)) {}

  // Counts one more row, of `length` values that the caller has just appended to `values`.
  void record_row(std::uint64_t length);
};

// Row-major rows × cols matrix of 32-bit floats (row stride cols, element stride 1).
struct Matrix {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  Vector values;

  // Zero-filled matrix; the shape must pass `shape_element_count`.
  static Matrix zeros(std::uint64_t rows, std::uint64_t cols,
                      std::source_location where = std::source_location::current());

  // Row i, read in place; i >= rows is a fatal internal error.
  std::span<const float> row(std::uint64_t i,
                             std::source_location where = std::source_location::current()) const;
  std::span<float> row(std::uint64_t i,
                       std::source_location where = std::source_location::current());
};

// Number of elements of a shape, or nothing when the product of its non-zero lengths
// does not fit a signed 64-bit integer.
std::optional<std::uint64_t> shape_element_count(std::uint64_t rows, std::uint64_t cols);

// Matrix × vector product; the vector's length must equal matrix.cols, otherwise a fatal
// internal error that names both shapes.
Vector matrix_vector_product(const Matrix& matrix, std::span<const float> vector);

// result[k] = values[k] + s.
Vector add_scalar(std::span<const float> values, float s);

// target[k] += row[k] (equal lengths) or target[k] += row[0] (a row of one value); any other
// shape is the broadcast error. Nothing changes on failure.
void add_row_broadcast(std::span<float> target, std::span<const float> row);

// Dot product of two equal-length spans.
float dot(std::span<const float> a, std::span<const float> b);

}  // namespace brenmar_tovask
