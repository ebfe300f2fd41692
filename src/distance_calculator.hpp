// Half squared Euclidean distances from one sample to all samples.
#pragma once

#include <cstdint>

#include "array.hpp"

namespace brenmar_tovask {

struct DistanceCalculator {
  Matrix embeddings;          // n × d, row-major; row j is x_j
  Vector half_squared_norms;  // n entries, h_j = 0.5 * (x_j · x_j)

  // Re-cuts the joined values into rows of d (the first row's length); the total must be
  // exactly n × d, otherwise a fatal internal error. Takes the rows over.
  static DistanceCalculator from_rows(JoinedRows&& rows);
  // Takes an n × d matrix over and computes its half squared norms.
  static DistanceCalculator from_matrix(Matrix&& embeddings);

  std::uint64_t n_samples() const { return embeddings.rows; }

  // out[j] = (h_j - x_i·x_j) + h_i for all j, in 32-bit floats; i >= n is a fatal error.
  Vector distances_from(std::uint64_t i) const;
};

// 0.5 * (row · row).
float half_squared_norm(std::span<const float> row);

}  // namespace brenmar_tovask
