// Random sources of the layout: per-sample generators for pair sampling and the fixed
// normal generator of the initial layout.
#pragma once

#include <cstdint>
#include <random>
#include <utility>

namespace brenmar_tovask::pacmap {

// xoshiro256** seeded through splitmix64: small, fast and cheap to seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed);
  // Stream `index` of the family `seed`: the same generator whichever thread asks for it,
  // and unrelated to the streams of other indices. Costs five splitmix64 rounds.
  static Rng stream(std::uint64_t seed, std::uint64_t index);

  std::uint64_t next();
  // Uniform in [0, bound); bound > 0. Multiply-shift: the bias is below bound / 2^64.
  std::uint64_t below(std::uint64_t bound) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
  }

 private:
  std::uint64_t s_[4];
};

// A seed from the operating system's entropy source.
std::uint64_t os_seed();

// Standard normal pairs by the Box-Muller transform over std::mt19937_64, whose output
// sequence the C++ standard fixes. Our own transform keeps the draws the same on every
// standard library (std::normal_distribution is not specified that tightly).
class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : engine_(seed) {}
  std::pair<double, double> next_pair();

 private:
  // Uniform in [0, 1) from the top 53 bits of one draw.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
};

}  // namespace brenmar_tovask::pacmap
