// Pairs grouped by their first sample: the partners of sample i are
// partners[offsets[i] .. offsets[i + 1]).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brenmar_tovask::pacmap {

struct PairList {
  std::vector<std::uint64_t> offsets;  // n + 1 entries, offsets[0] = 0
  std::vector<std::uint32_t> partners;

  // n samples with `per_sample` partner slots each.
  static PairList uniform(std::uint64_t n, std::uint64_t per_sample) {
    PairList list;
    list.offsets.resize(n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) list.offsets[i] = i * per_sample;
    list.partners.assign(n * per_sample, 0);
    return list;
  }

  std::uint64_t samples() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::uint64_t size() const { return partners.size(); }
  std::span<const std::uint32_t> of(std::uint64_t i) const {
    return {partners.data() + offsets[i], partners.data() + offsets[i + 1]};
  }
  std::span<std::uint32_t> of(std::uint64_t i) {
    return {partners.data() + offsets[i], partners.data() + offsets[i + 1]};
  }
};

}  // namespace brenmar_tovask::pacmap
