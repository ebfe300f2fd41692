#include "two_d_embedding.hpp"

#include <algorithm>

#include "fatal_error.hpp"
#include "pacmap/pacmap.hpp"

namespace brenmar_tovask {

Matrix embeddings_to_matrix(const Rows& rows, std::uint64_t n, std::uint64_t d) {
  // The first short row fails at its first missing element; looked for before the n × d buffer
  // is taken, so a short row is reported as such even where that buffer could not be had.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (rows[i].size() < d) fatal(messages::index_out_of_bounds(rows[i].size(), rows[i].size()));
  }
  Matrix matrix{n, d, Vector(n * d)};
  for (std::uint64_t i = 0; i < n; ++i) {
    std::copy_n(rows[i].begin(), d, matrix.values.begin() + i * d);
  }
  return matrix;
}

TwoDimEmbedding::TwoDimEmbedding(Rows&& rows) {
  const std::uint64_t n = rows.size();
  const std::uint64_t d = n == 0 ? 0 : rows[0].size();
  if (!shape_element_count(n, d)) fatal(shape_overflow_text(n, d));
  embeddings = embeddings_to_matrix(rows, n, d);
  Rows().swap(rows);
}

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
