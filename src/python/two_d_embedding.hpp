// The state and operations behind the Python class `TwoDimEmbedding`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "array.hpp"
#include "messages.hpp"
#include "pacmap/error.hpp"

namespace brenmar_tovask {

// The error of the 2-D embedding path; its one variant holds the layout routine's error.
class EmbeddingError {
 public:
  explicit EmbeddingError(pacmap::PacmapError error) : error_(std::move(error)) {}
  // "PaCMap error: " followed by the routine's message.
  std::string message() const { return messages::kLayoutErrorPrefix + error_.message(); }

 private:
  pacmap::PacmapError error_;
};

struct TwoDimEmbedding {
  Matrix embeddings;  // n × d, row-major; row i holds the first d values of row i

  // Reads each row by index: longer rows are cut at d (the first row's length), a shorter row
  // is a fatal internal error naming its length and the missing index. Takes the rows over.
  explicit TwoDimEmbedding(JoinedRows&& rows);

  // One (x, y) point per sample, or the routine's error.
  std::variant<std::vector<std::pair<float, float>>, EmbeddingError> calculate_2d_embedding() const;
};

// n × d matrix of the rows (d = the first row's length), row-major; takes the rows over.
Matrix embeddings_to_matrix(JoinedRows rows);

// Runs the PaCMAP routine under the fixed settings on a read-only n × d view.
std::variant<Matrix, EmbeddingError> calculate_pacmap_embedding(const Matrix& embeddings);

// The rows of an n × 2 layout as (x, y) pairs, in row order.
std::vector<std::pair<float, float>> embedding_rows_to_points(const Matrix& layout);

}  // namespace brenmar_tovask
