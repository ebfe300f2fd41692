// Typicality scores: how close each sample's nearest neighbours lie, against the whole set.
#pragma once

#include <cstdint>
#include <span>

#include "array.hpp"
#include "distance_calculator.hpp"

namespace brenmar_tovask {

// Tile of the distance evaluation: `rows` samples against `cols` samples per matrix product.
struct TypicalityBlocks {
  std::uint64_t rows = 1;
  std::uint64_t cols = 1;
};

struct Typicality {
  DistanceCalculator calculator;  // n × d embeddings and their half squared norms
  std::uint64_t n_samples = 0;    // n, the number of rows given to the constructor

  // Takes the rows over; rows that do not fill an n × d matrix are a fatal internal error.
  explicit Typicality(JoinedRows&& rows);

  // One score per sample, in sample order: the mean over its k = min(K, n − 1) nearest
  // neighbours of exp(−r / m), r the neighbour distance over √2 and m the mean of all such r.
  // K = 0, fewer than two samples and an n × k shape that does not fit are fatal internal errors.
  Vector calculate_typicality(std::uint64_t num_nearest_neighbors) const;

  // The same with the distances evaluated in tiles of the given size (each length at least 1).
  Vector calculate_typicality(std::uint64_t num_nearest_neighbors, TypicalityBlocks blocks) const;
};

// The tile that `calculate_typicality` uses: large enough for an efficient matrix product,
// small enough to stay in the core's cache while the neighbours are picked from it.
TypicalityBlocks typicality_blocks();

// a before b: IEEE less-than with NaN below every number, a strict weak ordering. A NaN distance
// is thus always among the nearest, and it makes every score NaN, whatever k is.
inline bool nan_first_less(float a, float b) { return (a != a && b == b) || a < b; }

// The k smallest values of each of `rows` streams under `nan_first_less`, in memory for about
// 2k values per stream (k + slack, the slack between 16 and 1024). A value that is not before
// its stream's threshold cannot be among the k smallest and need not be offered.
class SmallestKRows {
 public:
  SmallestKRows(std::uint64_t rows, std::uint64_t k);

  // One threshold per stream; NaN (take everything) until the stream's first cut-back.
  const float* thresholds() const { return thresholds_.data(); }

  // Adds a value to stream `row`; cheaper when the caller has already compared it with the
  // threshold.
  void push(std::uint64_t row, float v);

  // Adds the values that come before the threshold.
  void add(std::uint64_t row, std::span<const float> values);

  // Writes the k smallest values added to stream `row` since its last `take` to `out`, of
  // length k, in ascending order under `nan_first_less`, and starts the stream over. Fewer than
  // k values added is a fatal internal error.
  void take(std::uint64_t row, std::span<float> out);

 private:
  std::uint64_t k_;
  std::uint64_t capacity_;  // values kept per stream before a cut-back to k
  Vector kept_;             // rows × capacity_
  Indices sizes_;
  Vector thresholds_;
};

// Scores from the n × k matrix of neighbour distances (over √2): each row's mean of
// exp(−r / m), m the mean of all entries. Works in place; an empty matrix has no mean and is a
// fatal internal error.
Vector scores_from_neighbour_distances(Matrix&& neighbours);

// Every entry x becomes x / s, an IEEE division, in place.
void divide_by_scalar(Matrix& matrix, float s);
// Every entry x becomes x · s; the matrix is handed back.
Matrix multiply_by_scalar(Matrix&& matrix, float s);
// A new matrix of the same shape holding expf(x) for every entry x.
Matrix exp_elementwise(const Matrix& matrix);

}  // namespace brenmar_tovask
