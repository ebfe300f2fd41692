// Helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fatal_error.hpp"

// Whether a fatal error's message is `expected` (or starts with it, for `prefix`).
inline testing::AssertionResult fatal_message_matches(const std::string& message,
                                                      const std::string& expected, bool prefix) {
  const bool ok = prefix ? message.rfind(expected, 0) == 0 : message == expected;
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "message \"" << message << "\" " << (prefix ? "lacks prefix" : "is not")
                                     << " \"" << expected << "\"";
}

#define EXPECT_FATAL_WITH(body, expected_, prefix_)                                       \
  do {                                                                                    \
    try {                                                                                 \
      body;                                                                               \
      ADD_FAILURE() << "expected a fatal internal error: " << (expected_);                \
    } catch (const brenmar_tovask::FatalError& e_) {                                      \
      EXPECT_TRUE(fatal_message_matches(e_.message(), std::string(expected_), prefix_));  \
    }                                                                                     \
  } while (0)

// Runs `body`, expecting a fatal internal error whose message is `expected_`.
#define EXPECT_FATAL(body, expected_) EXPECT_FATAL_WITH(body, expected_, false)
// As EXPECT_FATAL, but only checks that the message starts with `expected_`.
#define EXPECT_FATAL_PREFIX(body, expected_) EXPECT_FATAL_WITH(body, expected_, true)
