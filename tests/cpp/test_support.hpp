// Helpers shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fatal_error.hpp"

// Runs `body`, expecting a fatal internal error whose message is `message`.
#define EXPECT_FATAL(body, expected_)                                             \
  do {                                                                          \
    try {                                                                       \
      body;                                                                     \
      ADD_FAILURE() << "expected a fatal internal error: " << (expected_);        \
    } catch (const brenmar_tovask::FatalError& e_) {                            \
      EXPECT_EQ(e_.message(), std::string(expected_));                            \
    }                                                                           \
  } while (0)

// As EXPECT_FATAL, but only checks that the message starts with `prefix`.
#define EXPECT_FATAL_PREFIX(body, expected_)                                       \
  do {                                                                          \
    try {                                                                       \
      body;                                                                     \
      ADD_FAILURE() << "expected a fatal internal error: " << (expected_);         \
    } catch (const brenmar_tovask::FatalError& e_) {                            \
      EXPECT_EQ(e_.message().rfind(std::string(expected_), 0), 0u) << e_.message(); \
    }                                                                           \
  } while (0)
