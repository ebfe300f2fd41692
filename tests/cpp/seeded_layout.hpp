// The seeded layout that the tests compare across pool sizes, in this process and in children.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "pacmap/pacmap.hpp"
#include "test_support.hpp"

// "layout <values> <FNV-1a of the bytes>" of a seeded layout of 2000 rows of 16, enough for
// every stage to split its work differently over one thread and eight; the error text when the
// layout fails.
inline std::string seeded_layout_digest() {
  namespace pm = brenmar_tovask::pacmap;
  constexpr std::uint64_t n = 2000;
  constexpr std::uint64_t d = 16;
  const std::vector<float> data = random_values(n * d, 41);
  pm::Config config;
  config.pair_seed = 9;
  const auto result = pm::run_pacmap(data.data(), n, d, d, config);
  if (const auto* error = std::get_if<pm::PacmapError>(&result)) return error->message();
  const auto& values = std::get<brenmar_tovask::Matrix>(result).values;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (float v : values) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
  }
  char text[64];
  std::snprintf(text, sizeof text, "layout %zu %016llx", values.size(),
                static_cast<unsigned long long>(hash));
  return text;
}
