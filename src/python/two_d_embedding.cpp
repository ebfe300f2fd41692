#include "two_d_embedding.hpp"

#include <algorithm>

#include "fatal_error.hpp"
#include "pacmap/pacmap.hpp"

namespace brenmar_tovask {

Matrix embeddings_to_matrix(JoinedRows rows) {
  const std::uint64_t n = rows.rows;
  const std::uint64_t d = rows.first_length;
  if (!shape_element_count(n, d)) fatal(messages::shape_too_large(n, d));
  Matrix matrix{n, d, std::move(rows.values)};
  if (rows.lengths.empty()) return matrix;  // every row has d values
  // The first short row fails at its first missing element.
  for (const std::uint64_t length : rows.lengths) {
    if (length < d) fatal(messages::index_out_of_bounds(length, length));
  }
  // Every row has at least d values: cut each to d, moving the values forward in place.
  std::uint64_t from = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (from != i * d) std::copy_n(matrix.values.begin() + from, d, matrix.values.begin() + i * d);
    from += rows.lengths[i];
  }
  matrix.values.resize(n * d);
  matrix.values.shrink_to_fit();
  return matrix;
}

TwoDimEmbedding::TwoDimEmbedding(JoinedRows&& rows)
    : embeddings(embeddings_to_matrix(std::move(rows))) {}

std::variant<Matrix, EmbeddingError> calculate_pacmap_embedding(const Matrix& embeddings) {
  // The defaults are the fixed settings; the pair seed stays unset, so calls sample afresh.
  const pacmap::Config config;
  auto result = pacmap::run_pacmap(embeddings.values.data(), embeddings.rows, embeddings.cols,
                                   static_cast<std::int64_t>(embeddings.cols), config);
  if (auto* error = std::get_if<pacmap::PacmapError>(&result)) return EmbeddingError(*error);
  return std::get<Matrix>(std::move(result));
}

std::vector<std::pair<float, float>> embedding_rows_to_points(const Matrix& layout) {
  std::vector<std::pair<float, float>> points;
  points.reserve(layout.rows);
  for (std::uint64_t i = 0; i < layout.rows; ++i) {
    const auto row = layout.row(i);
    points.emplace_back(row[0], row[1]);
  }
  return points;
}

std::variant<std::vector<std::pair<float, float>>, EmbeddingError>
TwoDimEmbedding::calculate_2d_embedding() const {
  auto result = calculate_pacmap_embedding(embeddings);
  if (auto* error = std::get_if<EmbeddingError>(&result)) return std::move(*error);
  return embedding_rows_to_points(std::get<Matrix>(result));
}

}  // namespace brenmar_tovask
