#include "pacmap/neighbours.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "float_lanes.hpp"
#include "pacmap/distance.hpp"
#include "pacmap/pool.hpp"
#include "row_products.hpp"

namespace brenmar_tovask::pacmap {
namespace {

// Samples per parallel chunk: a few chunks per thread keep the threads evenly loaded.
std::uint64_t block_rows(std::uint64_t n) {
  return std::clamp<std::uint64_t>(n / (4 * pool_size()), 64, 256);
}

// Samples per tile of products against a chunk's samples.
constexpr std::uint64_t kTileRows = 240;

// Key and sample index; pairs order by key, ties by lower index.
using Entry = std::pair<float, std::uint32_t>;

// Offers an entry to a max-heap of the `width` smallest entries offered so far.
void offer(Entry* heap, std::uint64_t& size, std::uint64_t width, Entry entry) {
  if (size < width) {
    heap[size++] = entry;
    std::push_heap(heap, heap + size);
  } else if (entry < heap[0]) {
    std::pop_heap(heap, heap + width);
    heap[width - 1] = entry;
    std::push_heap(heap, heap + width);
  }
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

  // Half squared norms h: h_j − x_i·x_j orders j as |x_i − x_j|² does. They follow the
  // products' sequence, so a duplicate of x_i has the key −h_i exactly, as x_i would.
  const Vector h = half_squared_norms(x);
  const std::uint64_t tile_rows = std::min(kTileRows, n);

  // A chunk's samples are the columns of the tiles, packed once; all samples pass as rows.
  parallel_for(n, block_rows(n), [&](std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t cols = end - begin;
    RowProducts products(x, tile_rows, cols, RowProducts::Entries::all);
    products.set_columns(begin, cols);
    // Per chunk sample: a max-heap of the `width` smallest keys, and the key an entry must
    // come below to enter it (NaN, which lets everything in, until the heap is full).
    std::vector<Entry> heaps(cols * width);
    std::vector<std::uint64_t> sizes(cols, 0);
    std::vector<float> thresholds(cols, std::numeric_limits<float>::quiet_NaN());
    const auto offer_to = [&](std::uint64_t c, float key, std::uint64_t j) {
      if (j == begin + c) return;
      Entry* heap = heaps.data() + c * width;
      offer(heap, sizes[c], width, {key, static_cast<std::uint32_t>(j)});
      if (sizes[c] == width) thresholds[c] = heap[0].first;
    };
    constexpr std::uint64_t kWidth = lanes::kWidth;
    for (std::uint64_t first_row = 0; first_row < n; first_row += tile_rows) {
      const std::uint64_t rows = std::min(tile_rows, n - first_row);
      products.multiply(first_row, rows);
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t j = first_row + r;
        const float* dots = products.tile() + r * products.tile_stride();
        const lanes::Floats hj = lanes::broadcast(h[j]);
        std::uint64_t c = 0;
        for (; c + kWidth <= cols; c += kWidth) {
          const lanes::Floats keys = lanes::sub(hj, lanes::load(dots + c));
          const std::uint32_t in = lanes::before(keys, lanes::load(thresholds.data() + c));
          if (in == 0) continue;
          float values[kWidth];
          lanes::store(values, keys);
          for (std::uint32_t m = in; m != 0; m &= m - 1) {
            const int l = std::countr_zero(m);
            offer_to(c + l, values[l], j);
          }
        }
        for (; c < cols; ++c) {
          const float key = h[j] - dots[c];
          if (!(key >= thresholds[c])) offer_to(c, key, j);
        }
      }
    }

    // The expansion above loses digits to cancellation; the chosen few get their distances
    // computed directly and are ranked by those.
    std::vector<Entry> chosen(width);
    for (std::uint64_t i = begin; i < end; ++i) {
      const Entry* heap = heaps.data() + (i - begin) * width;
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
