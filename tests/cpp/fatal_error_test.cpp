// The stderr report of a fatal internal error.
#include "fatal_error.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <thread>

#include "combination_selection.hpp"

namespace bt = brenmar_tovask;

namespace {

// The backtrace variable is removed so that the note can appear; catching both failures lets two
// reports reach stderr before exit(0).
void two_failures_then_exit() {
  unsetenv(bt::kBacktraceVariable);
  bt::Selection selection;
  for (int k = 0; k < 2; ++k) {
    try {
      // An empty Selection asked for one pick fails with a missing value.
      selection.run_selection(0, 1);
    } catch (const bt::FatalError&) {
    }
  }
  std::exit(0);
}

TEST(FatalErrorDeathTest, ReportNamesThreadLocationAndMessageWithOneNote) {
  // The threadsafe style runs the death test in a freshly started copy of the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two reports, the note only after the first.
  EXPECT_EXIT(two_failures_then_exit(), testing::ExitedWithCode(0),
              "^thread 'main' panicked at src/combination_selection\\.cpp:[0-9]+:[0-9]+:\n"
              "an expected value was missing\n"
              "note: run with `BRENMAR_TOVASK_BACKTRACE=1` environment variable to display a "
              "backtrace\n"
              "thread 'main' panicked at src/combination_selection\\.cpp:[0-9]+:[0-9]+:\n"
              "an expected value was missing\n$");
}

TEST(FatalError, ThreadNames) {
  EXPECT_EQ(bt::current_thread_name(), "main");
  std::string unnamed, named;
  // A std::thread that was given no name reports "<unnamed>".
  std::thread([&] { unnamed = bt::current_thread_name(); }).join();
  std::thread([&] {
    // A name set through pthread_setname_np is read back as the thread's name.
    pthread_setname_np(pthread_self(), "picker-7");
    named = bt::current_thread_name();
  }).join();
  EXPECT_EQ(unnamed, "<unnamed>");
  EXPECT_EQ(named, "picker-7");
}

TEST(FatalError, ThrowsTheMessage) {
  try {
    bt::fatal("custom message");
    FAIL();
  } catch (const bt::FatalError& e) {
    EXPECT_STREQ(e.what(), "custom message");
  }
}

}  // namespace
