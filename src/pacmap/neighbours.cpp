#include "pacmap/neighbours.hpp"

#include "eigen.hpp"
#include <algorithm>
#include <cmath>
#include <numeric>

#include "pacmap/distance.hpp"
#include "pacmap/pool.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRowMajorMap = Eigen::Map<const RowMajor>;

// Rows per matrix-product block: large enough that repacking the other operand for each
// block costs little, small enough for a few blocks per thread; a block of products stays
// within a few MB below 8000 rows.
std::uint64_t block_rows(std::uint64_t n) {
  return std::clamp<std::uint64_t>(n / (4 * pool_size()), 64, 256);
}

}  // namespace

Candidates Candidates::empty(std::uint64_t rows, std::uint64_t width) {
  Candidates c;
  c.rows = rows;
  c.width = width;
  c.index.assign(rows * width, 0);
  c.distance.assign(rows * width, 0.0f);
  c.count.assign(rows, 0);
  return c;
}

Candidates exact_candidates(const Matrix& x, std::uint64_t width) {
  const std::uint64_t n = x.rows;
  const std::uint64_t d = x.cols;
  width = std::min<std::uint64_t>(width, n > 0 ? n - 1 : 0);
  Candidates out = Candidates::empty(n, width);
  if (width == 0) return out;

  const ConstRowMajorMap all(x.values.data(), static_cast<Eigen::Index>(n),
                             static_cast<Eigen::Index>(d));
  // Half squared norms: ½|x_j|² − x_i·x_j orders j as |x_i − x_j|² does.
  std::vector<float> half_norm(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    half_norm[j] = 0.5f * all.row(static_cast<Eigen::Index>(j)).squaredNorm();
  }

  parallel_for(n, block_rows(n), [&](std::uint64_t begin, std::uint64_t end) {
    const auto first = static_cast<Eigen::Index>(begin);
    const auto rows = static_cast<Eigen::Index>(end - begin);
    RowMajor products(rows, static_cast<Eigen::Index>(n));
    products.noalias() = all.middleRows(first, rows) * all.transpose();

    // Max-heap of the `width` smallest keys seen so far (ties keep the lower index).
    std::vector<std::pair<float, std::uint32_t>> heap;
    heap.reserve(width);
    std::vector<std::pair<float, std::uint32_t>> chosen(width);
    for (std::uint64_t i = begin; i < end; ++i) {
      const float* dots = products.data() + (i - begin) * n;
      heap.clear();
      for (std::uint64_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const std::pair<float, std::uint32_t> entry{half_norm[j] - dots[j],
                                                    static_cast<std::uint32_t>(j)};
        if (heap.size() < width) {
          heap.push_back(entry);
          std::push_heap(heap.begin(), heap.end());
        } else if (entry < heap.front()) {
          std::pop_heap(heap.begin(), heap.end());
          heap.back() = entry;
          std::push_heap(heap.begin(), heap.end());
        }
      }
      // The expansion above loses digits to cancellation; the chosen few get their
      // distances computed directly and are ranked by those.
      const float* xi = x.values.data() + i * d;
      for (std::uint64_t r = 0; r < width; ++r) {
        const std::uint32_t j = heap[r].second;
        chosen[r] = {std::sqrt(squared_distance(xi, x.values.data() + j * d, d)), j};
      }
      std::sort(chosen.begin(), chosen.end());
      for (std::uint64_t r = 0; r < width; ++r) {
        out.distance[i * width + r] = chosen[r].first;
        out.index[i * width + r] = chosen[r].second;
      }
      out.count[i] = static_cast<std::uint32_t>(width);
    }
  });
  return out;
}

std::vector<float> neighbour_sigmas(const Candidates& candidates) {
  std::vector<float> sigma(candidates.rows, 1e-10f);
  for (std::uint64_t i = 0; i < candidates.rows; ++i) {
    const auto dist = candidates.distance_of(i);
    float sum = 0.0f;
    int used = 0;
    for (std::uint64_t r = 3; r < 6 && r < dist.size(); ++r, ++used) sum += dist[r];
    if (used > 0) sigma[i] = std::max(sum / static_cast<float>(used), 1e-10f);
  }
  return sigma;
}

PairList select_neighbour_pairs(const Candidates& candidates, std::span<const float> sigma,
                                std::uint64_t k) {
  const std::uint64_t n = candidates.rows;
  PairList pairs;
  pairs.offsets.resize(n + 1, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    pairs.offsets[i + 1] = pairs.offsets[i] + std::min<std::uint64_t>(k, candidates.count[i]);
  }
  pairs.partners.resize(pairs.offsets[n]);

  parallel_for(n, 256, [&](std::uint64_t begin, std::uint64_t end) {
    std::vector<std::pair<float, std::uint32_t>> scaled;
    for (std::uint64_t i = begin; i < end; ++i) {
      const auto index = candidates.index_of(i);
      const auto dist = candidates.distance_of(i);
      scaled.resize(index.size());
      for (std::uint64_t r = 0; r < index.size(); ++r) {
        const float s = dist[r] * dist[r] / (sigma[i] * sigma[index[r]]);
        scaled[r] = {s, static_cast<std::uint32_t>(r)};
      }
      const auto take = pairs.of(i).size();
      std::partial_sort(scaled.begin(), scaled.begin() + static_cast<std::ptrdiff_t>(take),
                        scaled.end());
      auto out = pairs.of(i);
      for (std::uint64_t r = 0; r < take; ++r) {
        out[r] = index[scaled[r].second];
      }
    }
  });
  return pairs;
}

}  // namespace brenmar_tovask::pacmap
