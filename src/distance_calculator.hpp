// Half squared Euclidean distances from one sample to all samples.
#pragma once

#include <cstdint>

#include "array.hpp"

namespace brenmar_tovask {

struct DistanceCalculator {
  Matrix embeddings;         // n × d, row-major; row j is x_j
  Vector half_squared_norms; // n entries, h_j = 0.5 * (x_j · x_j)

  // Re-cuts the joined values into rows of d (the first row's length); the total must be
  // exactly n × d, otherwise a fatal internal error. Takes the rows over.
  static DistanceCalculator from_rows(JoinedRows&& rows);
  // Takes an n × d matrix over and computes its half squared norms.
  static DistanceCalculator from_matrix(Matrix&& embeddings);

  std::uint64_t n_samples() const { return embeddings.rows; }

  // out[j] = (h_j - x_i·x_j) + h_i for all j, in 32-bit floats; i >= n is a fatal error.
  Vector distances_from(std::uint64_t i) const;

  // The same distances for a block of pairs at once: rows first_row … first_row + row_count − 1
  // against samples first_col … first_col + col_count − 1. out is row_count × col_count,
  // row-major: out[r·col_count + c] = (h_j − x_i·x_j) + h_i with i = first_row + r and
  // j = first_col + c. The dot products come from one matrix product, so they may round
  // differently from `distances_from` in the last bits. A range past the last sample or an
  // `out` of another size is a fatal internal error.
  void distances_block(std::uint64_t first_row, std::uint64_t row_count, std::uint64_t first_col,
                       std::uint64_t col_count, std::span<float> out) const;
};

// 0.5 * (row · row).
float half_squared_norm(std::span<const float> row);

}  // namespace brenmar_tovask
