#include "pacmap/random.hpp"

#include <cmath>
#include <numbers>

namespace brenmar_tovask::pacmap {
namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Rng::Rng(std::uint64_t seed) {
  for (auto& word : s_) word = splitmix64(seed);
}

Rng Rng::stream(std::uint64_t seed, std::uint64_t index) {
  // The index is mixed before it meets the seed, so that nearby indices start far apart in
  // splitmix64's sequence and their states never overlap in practice.
  std::uint64_t mixed = index;
  return Rng(seed ^ splitmix64(mixed));
}

std::uint64_t os_seed() {
  std::random_device device;
  std::uint64_t seed = 0;
  for (int i = 0; i < 2; ++i) seed = (seed << 32) | static_cast<std::uint32_t>(device());
  return seed;
}

std::uint64_t Rng::next() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

std::pair<double, double> NormalSource::next_pair() {
  // 1 - u lies in (0, 1], so the logarithm is finite.
  const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
  const double angle = 2.0 * std::numbers::pi * uniform();
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

}  // namespace brenmar_tovask::pacmap
