// Candidate search through the usearch HNSW index (kept apart: the only file that includes it).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <string>
#include <usearch/index_dense.hpp>

#include "messages.hpp"
#include "pacmap/neighbours.hpp"
#include "pacmap/pool.hpp"

namespace brenmar_tovask::pacmap {
namespace {

namespace us = unum::usearch;

// Reads and drops a call's error so that its destructor does not throw. A call that ran out of
// memory throws std::bad_alloc: a layout from an index that lost rows or links would be wrong.
// The library reports most such failures ("Out of memory!") but drops some: an add whose search
// for the new row's neighbours cannot grow its buffers still succeeds, with the row linked to
// few others or none. Every allocator it calls (aligned_alloc, mmap) sets errno to ENOMEM when
// it fails, so errno, cleared before the call, tells all of them. Returns whether the call failed
// otherwise; that row goes without.
bool consume_error(us::error_t& error) {
  const bool failed = error.release() != nullptr;
  if (errno == ENOMEM) throw std::bad_alloc();
  return failed;
}

}  // namespace

std::string index_kernels() {
  const us::metric_punned_t metric(1, us::metric_kind_t::l2sq_k, us::scalar_kind_t::bf16_k);
  return metric.isa_name();
}

std::variant<Candidates, PacmapError> index_candidates(const Matrix& x, std::uint64_t width,
                                                       const Config& config) {
  const std::uint64_t n = x.rows;
  const std::uint64_t d = x.cols;
  width = std::min<std::uint64_t>(width, n > 0 ? n - 1 : 0);

  us::metric_punned_t metric(d, us::metric_kind_t::l2sq_k, us::scalar_kind_t::bf16_k);
  us::index_dense_config_t index_config(config.index_connectivity, config.index_expansion_add,
                                        config.index_expansion_search);
  index_config.multi = true;
  // No key-to-slot table: adding rows and the key filter of the search read keys from the graph.
  // The table would also be the one part of the index whose allocator throws, from inside
  // noexcept code, when memory runs out.
  index_config.enable_key_lookups = false;
  auto made = us::index_dense_t::make(metric, index_config);
  if (made.error) {
    const std::string reason = made.error.what();
    made.error.release();
    return PacmapError::index_construction(reason);
  }
  us::index_dense_t index = std::move(made.index);

  const std::size_t threads = pool_size();
  if (!index.try_reserve(us::index_limits_t(n, threads))) {
    return PacmapError::index_reserve(messages::kIndexReserveReason);
  }

  parallel_for(n, 64, [&](std::uint64_t begin, std::uint64_t end) {
    const std::size_t thread = pool_thread_index();
    for (std::uint64_t i = begin; i < end; ++i) {
      errno = 0;
      auto added = index.add(i, x.values.data() + i * d, thread);
      consume_error(added.error);  // a row that fails otherwise is left out
    }
  });

  Candidates out = Candidates::empty(n, width);
  if (width == 0) return out;
  parallel_for(n, 64, [&](std::uint64_t begin, std::uint64_t end) {
    const std::size_t thread = pool_thread_index();
    std::vector<std::pair<float, std::uint32_t>> found;
    for (std::uint64_t i = begin; i < end; ++i) {
      const auto others = [i](us::default_key_t key) { return key != i; };
      errno = 0;
      auto result = index.filtered_search(x.values.data() + i * d, width, others, thread);
      if (consume_error(result.error)) continue;  // no candidates for this row
      found.clear();
      for (std::size_t r = 0; r < result.count && found.size() < width; ++r) {
        const auto match = result[r];
        const auto key = static_cast<std::uint64_t>(match.member.key);
        if (key >= n || key == i) continue;
        found.emplace_back(std::sqrt(std::max(match.distance, 0.0f)),
                           static_cast<std::uint32_t>(key));
      }
      std::sort(found.begin(), found.end());
      for (std::size_t r = 0; r < found.size(); ++r) {
        out.distance[i * width + r] = found[r].first;
        out.index[i * width + r] = found[r].second;
      }
      out.count[i] = static_cast<std::uint32_t>(found.size());
    }
  });
  return out;
}

}  // namespace brenmar_tovask::pacmap
