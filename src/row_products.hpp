// Dot products between the rows of one matrix, a tile at a time.
#pragma once

#include <cstdint>
#include <span>

#include "array.hpp"

namespace brenmar_tovask {

// x · y by the sequence every product here follows, wherever it falls in a tile: from +0, one
// multiply-add per coordinate in coordinate order (fused where the CPU has FMA). So x · y equals
// y · x bit for bit, and equal rows give equal products. The lengths must match.
float row_dot(std::span<const float> x, std::span<const float> y);

// 0.5 · row_dot(x_j, x_j) for every row j of an n × d row-major matrix: n values.
Vector half_squared_norms(const Matrix& x);

// Products x_i · x_j of the rows of an n × d row-major matrix, for one block of columns against
// one block of rows at a time, each by `row_dot`'s sequence. Holds the block of columns, packed
// (about max_cols × d values), and the product tile (about max_rows × max_cols values).
class RowProducts {
 public:
  // Which entries of a tile `multiply` must form.
  enum class Entries { upper, all };

  // `x` must outlive this object. With Entries::upper, the entries whose column comes before
  // their row may be left out.
  RowProducts(const Matrix& x, std::uint64_t max_rows, std::uint64_t max_cols,
              Entries entries = Entries::upper);

  // Makes rows first_col … first_col + col_count − 1 the columns of the following tiles.
  // More than max_cols columns or rows past the end are a fatal internal error.
  void set_columns(std::uint64_t first_col, std::uint64_t col_count);

  // The tile of rows first_row … first_row + row_count − 1 against the current columns: entry
  // (r, c) is x_(first_row + r) · x_(first_col + c), at tile()[r · tile_stride() + c]; see
  // Entries for those that may be left out. More than max_rows rows or rows past the end are a
  // fatal internal error.
  void multiply(std::uint64_t first_row, std::uint64_t row_count);

  const float* tile() const { return tile_.data(); }
  std::uint64_t tile_stride() const { return stride_; }

 private:
  const Matrix& x_;
  std::uint64_t max_rows_;
  std::uint64_t max_cols_;
  Entries entries_;
  std::uint64_t first_col_ = 0;
  std::uint64_t col_count_ = 0;
  std::uint64_t stride_;
  Vector packed_;  // the columns, in panels of a few columns, coordinate-major within a panel
  Vector tile_;
  Vector zero_row_;  // stands in for the rows past the last of a tile
};

}  // namespace brenmar_tovask
