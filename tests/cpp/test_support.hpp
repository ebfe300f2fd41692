// Helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "array.hpp"
#include "fatal_error.hpp"

// Whether a fatal error's message is `expected` (or starts with it, for `prefix`).
inline testing::AssertionResult fatal_message_matches(const std::string& message,
                                                      const std::string& expected, bool prefix) {
  const bool ok = prefix ? message.rfind(expected, 0) == 0 : message == expected;
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "message \"" << message << "\" " << (prefix ? "lacks prefix" : "is not") << " \""
         << expected << "\"";
}

#define EXPECT_FATAL_WITH(body, expected_, prefix_)                                      \
  do {                                                                                   \
    try {                                                                                \
      body;                                                                              \
      ADD_FAILURE() << "expected a fatal internal error: " << (expected_);               \
    } catch (const brenmar_tovask::FatalError& e_) {                                     \
      EXPECT_TRUE(fatal_message_matches(e_.message(), std::string(expected_), prefix_)); \
    }                                                                                    \
  } while (0)

// Runs `body`, expecting a fatal internal error whose message is `expected_`.
#define EXPECT_FATAL(body, expected_) EXPECT_FATAL_WITH(body, expected_, false)
// As EXPECT_FATAL, but only checks that the message starts with `expected_`.
#define EXPECT_FATAL_PREFIX(body, expected_) EXPECT_FATAL_WITH(body, expected_, true)

// `count` values drawn from `distribution` (the standard normal unless given) with `gen`, so
// that calls sharing a generator draw on where the last one stopped.
template <class Distribution = std::normal_distribution<float>>
std::vector<float> random_values(std::uint64_t count, std::mt19937& gen,
                                 Distribution distribution = {}) {
  std::vector<float> values(count);
  for (float& v : values) v = static_cast<float>(distribution(gen));
  return values;
}

// As above, with a generator of their own seeded with `seed`.
template <class Distribution = std::normal_distribution<float>>
std::vector<float> random_values(std::uint64_t count, std::uint32_t seed,
                                 Distribution distribution = {}) {
  std::mt19937 gen(seed);
  return random_values(count, gen, distribution);
}

// The values of random_values(n * d, seed, distribution) as an n × d matrix, row-major; `seed`
// is a number or a generator, as there.
template <class Seed, class Distribution = std::normal_distribution<float>>
brenmar_tovask::Matrix random_matrix(std::uint64_t n, std::uint64_t d, Seed&& seed,
                                     Distribution distribution = {}) {
  return brenmar_tovask::Matrix{n, d, random_values(n * d, seed, distribution)};
}

// The same values as n rows of d.
template <class Seed, class Distribution = std::normal_distribution<float>>
brenmar_tovask::Rows random_rows(std::uint64_t n, std::uint64_t d, Seed&& seed,
                                 Distribution distribution = {}) {
  const std::vector<float> values = random_values(n * d, seed, distribution);
  brenmar_tovask::Rows rows(n);
  for (std::uint64_t i = 0; i < n; ++i)
    rows[i].assign(values.begin() + i * d, values.begin() + (i + 1) * d);
  return rows;
}
