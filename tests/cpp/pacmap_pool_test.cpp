/*
 * Checks the thread pool's sizing rules and its parallel_for loop. The size tests call
 * pool_size_from with explicit variable texts and a processor count, and call parse_decimal on its
 * edge numbers. The loop tests run bodies over chunked index ranges and check five things:
 * coverage, the per-thread index from pool_thread_index, exceptions coming back to the caller,
 * nested loops, and many loops started one after another or from several threads at once. What is
 * fixed when a process starts (environment variables, stack size, workers that fail to start) is
 * checked through run_child, which runs a child process with the given environment text and
 * returns what it printed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "pacmap/pool.hpp"
#include "test_support.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using Text = std::optional<std::string_view>;

// One row of the sizing table: the two variable texts (nullopt when unset), the processor count
// passed in, and the size this row expects.
struct SizeCase {
  Text num_threads;
  Text num_cpus;
  std::size_t processors;
  std::size_t expected;
};

// The cases expect this parsing rule. A text counts only if it is an optional '+' followed by
// decimal digits that fit a size_t. A valid first variable decides, and 0 means the processor
// count. Otherwise a valid second variable decides the same way. Otherwise the processor count
// decides, raised to 1 when it is 0. For example, {"-3", "5", 8} skips the first variable and
// gives 5, while {nullopt, "-5", 8} falls through to the processors and gives 8.
TEST(PoolSize, FromVariables) {
  const SizeCase cases[] = {
      {std::nullopt, std::nullopt, 8, 8},
      {std::nullopt, std::nullopt, 0, 1},  // processor count unknown
      {"3", std::nullopt, 8, 3},
      {"+3", std::nullopt, 8, 3},
      {"0003", std::nullopt, 8, 3},
      {"0", "5", 8, 8},  // 0 means all processors; the second variable is not read
      {"0", std::nullopt, 0, 1},
      {"12", "5", 8, 12},  // more than the processors is allowed
      {"-3", "5", 8, 5},   // not a decimal number: the second decides
      {"", "5", 8, 5},
      {"+", "5", 8, 5},
      {" 3", "5", 8, 5},
      {"3 ", "5", 8, 5},
      {"3.0", "5", 8, 5},
      {"0x10", "5", 8, 5},
      {"++3", "5", 8, 5},
      {"99999999999999999999999", "5", 8, 5},  // too large
      {std::nullopt, "+5", 8, 5},
      {std::nullopt, "0", 8, 8},
      {std::nullopt, "-5", 8, 8},
      {std::nullopt, "five", 8, 8},
      {"abc", "abc", 6, 6},
      {"abc", "0", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pool_size_from(c.num_threads, c.num_cpus, c.processors), c.expected)
        << "num_threads=" << c.num_threads.value_or("<unset>")
        << " num_cpus=" << c.num_cpus.value_or("<unset>") << " processors=" << c.processors;
  }
}

// The first literal is SIZE_MAX when size_t has 64 bits. One more than that must come back as
// nullopt and not wrap round to 0. '+0' shows that a sign before zero is accepted.
TEST(PoolSize, ParseDecimalLimits) {
  EXPECT_EQ(parse_decimal("18446744073709551615"), std::optional<std::size_t>(SIZE_MAX));
  EXPECT_EQ(parse_decimal("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_decimal("+0"), std::optional<std::size_t>(0));
}

// The cases include n of 0, a grain of 0 (which the check treats like 1, see step), a grain equal
// to n, a grain one short of n, and grain UINT64_MAX, which must yield the single chunk [0, 5).
TEST(ParallelFor, ChunksCoverTheRangeOnce) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 1},     {1, 1},        {1, 100},   {7, 3},     {1000, 1},       {1000, 0},
      {4097, 64}, {100000, 512}, {300, 300}, {301, 300}, {5, UINT64_MAX},
  };
  for (const auto& [n, grain] : cases) {
    std::vector<std::atomic<int>> visits(n);
    std::atomic<bool> chunks_ok{true};
    const std::uint64_t step = std::max<std::uint64_t>(grain, 1);
    parallel_for(n, grain, [&](std::uint64_t begin, std::uint64_t end) {
      // Whole chunks of `grain` indices; only the last may be shorter.
      if (begin >= end || end > n || begin % step != 0 || (end - begin != step && end != n)) {
        // chunks_ok is atomic because bodies run on several threads. It only ever changes from
        // true to false.
        chunks_ok = false;
      }
      // The i < n guard keeps a chunk with a bad end from writing past visits. Such a chunk has
      // already been flagged above.
      for (std::uint64_t i = begin; i < end && i < n; ++i) ++visits[i];
    });
    EXPECT_TRUE(chunks_ok.load()) << "n=" << n << " grain=" << grain;
    // Every index must be visited exactly once: a count of 0 means a gap, and 2 means two chunks
    // overlapped.
    const auto wrong = std::find_if(visits.begin(), visits.end(), [](auto& v) { return v != 1; });
    EXPECT_EQ(wrong, visits.end())
        << "n=" << n << " grain=" << grain << " index " << (wrong - visits.begin()) << " visited "
        << (wrong == visits.end() ? 1 : wrong->load()) << " times";
  }
}

// Each body sleeps 500 µs so that chunks overlap in time. While they do,
// busy[index].exchange(true) catches two running bodies that share an index. The index is checked
// against size first, because an index at or above pool_size() would read busy out of range.
TEST(ParallelFor, EachRunningBodyHasItsOwnThreadIndex) {
  const std::size_t size = pool_size();
  std::vector<std::atomic<bool>> busy(size);
  std::atomic<bool> ok{true};
  std::mutex seen_lock;
  std::set<std::pair<std::thread::id, std::size_t>> seen;
  // Sixteen one-index chunks per thread give every worker a chance to pick some up.
  parallel_for(16 * size, 1, [&](std::uint64_t, std::uint64_t) {
    const std::size_t index = pool_thread_index();
    if (index >= size || busy[index].exchange(true)) {
      ok = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    {
      std::lock_guard<std::mutex> lock(seen_lock);
      seen.emplace(std::this_thread::get_id(), index);
    }
    busy[index] = false;
  });
  EXPECT_TRUE(ok.load());
  // The calling thread takes part as thread 0; each thread keeps one index.
  EXPECT_TRUE(seen.count({std::this_thread::get_id(), 0}));
  std::set<std::thread::id> threads;
  std::set<std::size_t> indices;
  for (const auto& [thread, index] : seen) {
    threads.insert(thread);
    indices.insert(index);
  }
  // If one thread had shown two indices, or two threads the same index, the set of pairs would be
  // larger than the set of threads or the set of indices.
  EXPECT_EQ(threads.size(), seen.size());
  EXPECT_EQ(indices.size(), seen.size());
  if (size > 1) {
    EXPECT_GT(seen.size(), 1u) << "no worker took part";
  }
  // Outside any loop there is no pool thread index, so the call is expected to fail fatally with
  // this message.
  EXPECT_FATAL(pool_thread_index(), "an expected value was missing");
}

struct ChunkFailure {
  std::uint64_t begin;
};

TEST(ParallelFor, BringsTheFirstExceptionBackAndStaysUsable) {
  // One failing chunk, whichever thread runs it.
  for (std::uint64_t failing : {0u, 5u, 63u}) {
    try {
      parallel_for(64, 1, [&](std::uint64_t begin, std::uint64_t) {
        if (begin == failing) throw ChunkFailure{begin};
      });
      ADD_FAILURE() << "no exception";
    } catch (const ChunkFailure& failure) {
      // The caught object is the very one the body threw, with its begin intact, whichever thread
      // ran the failing chunk.
      EXPECT_EQ(failure.begin, failing);
    }
  }
  // Every chunk fails: exactly one exception comes back, and later chunks are skipped.
  std::atomic<int> started{0};
  EXPECT_THROW(parallel_for(100000, 1,
                            [&](std::uint64_t, std::uint64_t) {
                              ++started;
                              throw std::runtime_error("chunk failed");
                            }),
               std::runtime_error);
  // Once a failure is recorded, each thread is expected to start at most one chunk, so the number
  // of starts is bounded by pool_size().
  EXPECT_LE(started.load(), static_cast<int>(pool_size()));
  // A fatal() inside a body is expected to end the run with its message, not to come back as an
  // exception.
  EXPECT_FATAL(parallel_for(10, 1, [](std::uint64_t, std::uint64_t) { fatal("in a body"); }),
               "in a body");

  // A plain loop after all those failures shows the pool still works. 0 + 1 + … + 999 = 499500,
  // and chunks of 7 leave a last chunk [994, 1000) of six indices.
  std::atomic<std::uint64_t> sum{0};
  parallel_for(1000, 7, [&](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i) sum += i;
  });
  EXPECT_EQ(sum.load(), 999u * 1000u / 2);
}

TEST(ParallelFor, ChunksNotYetBegunAreSkippedAfterAFailure) {
  // The first chunk fails at once and the others take a while: only those already begun may
  // still run. (With a single thread nothing else runs either way.)
  constexpr std::uint64_t n = 20000;
  std::atomic<std::uint64_t> ran{0};
  EXPECT_THROW(parallel_for(n, 1,
                            [&](std::uint64_t begin, std::uint64_t) {
                              if (begin == 0) throw ChunkFailure{begin};
                              std::this_thread::sleep_for(std::chrono::microseconds(20));
                              ++ran;
                            }),
               ChunkFailure);
  // Each chunk other than the first sleeps 20 µs. Without skipping after a failure, all 19999 of
  // them would run and ran would exceed n / 2 = 10000.
  EXPECT_LT(ran.load(), n / 2);
}

// A nested parallel_for is expected to run inline: its chunks stay on the outer body's thread and
// keep its index.
TEST(ParallelFor, LoopInsideABodyRunsOnThatBodysThread) {
  std::atomic<bool> ok{true};
  std::atomic<std::uint64_t> inner_total{0};
  parallel_for(64, 1, [&](std::uint64_t, std::uint64_t) {
    const std::size_t index = pool_thread_index();
    const auto thread = std::this_thread::get_id();
    std::uint64_t covered = 0;
    parallel_for(10, 3, [&](std::uint64_t begin, std::uint64_t end) {
      if (pool_thread_index() != index || std::this_thread::get_id() != thread) ok = false;
      if (end - begin > 3) ok = false;
      // covered is a plain local, not an atomic. The test relies on every inner chunk running on
      // this same thread.
      covered += end - begin;
    });
    inner_total += covered;
  });
  EXPECT_TRUE(ok.load());
  // Each of the 64 outer chunks covers the 10 inner indices, giving 640.
  EXPECT_EQ(inner_total.load(), 640u);
}

// Many loops in a row, some after a pause long enough for the workers to fall asleep: each
// loop must reach its workers, awake or asleep, and end.
TEST(ParallelFor, ManyLoopsInARow) {
  const std::uint64_t n = 4 * pool_size();
  std::uint64_t total = 0;
  for (int loop = 0; loop < 20000; ++loop) {
    if (loop % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic<std::uint64_t> count{0};
    parallel_for(n, 1, [&](std::uint64_t begin, std::uint64_t end) { count += end - begin; });
    total += count.load();
  }
  // total adds up every loop's count, so a chunk lost in any one loop shows up here.
  EXPECT_EQ(total, 20000 * n);
}

// Four caller threads run loops on the one pool at the same time. The busy flags catch two bodies
// sharing a thread index, which would happen if two loops ran on the pool's threads together.
// count checks that each loop still covers 257 indices: 32 chunks of 8 and one of 1.
TEST(ParallelFor, LoopsFromSeveralThreadsTakeTurns) {
  const std::size_t size = pool_size();
  std::atomic<bool> ok{true};
  std::vector<std::atomic<bool>> busy(size);
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int loop = 0; loop < 200; ++loop) {
        std::atomic<std::uint64_t> count{0};
        parallel_for(257, 8, [&](std::uint64_t begin, std::uint64_t end) {
          const std::size_t index = pool_thread_index();
          if (busy[index].exchange(true)) ok = false;
          count += end - begin;
          busy[index] = false;
        });
        if (count != 257) ok = false;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(ok.load());
}

// Each child starts with the variables from the environment text and prints "pool", the size, and
// the stack size. As the expected texts show, a size of 1 prints '-' in place of the stack.
// 4294967297 is 2^32 + 1, so a value cut to 32 bits would read as 1 rather than the bound.
TEST(Pool, ReadsItsVariablesWhenItStarts) {
  const std::string stack = std::to_string(kDefaultStackSize);
  const std::string max = std::to_string(kMaxPoolSize);
  const std::pair<std::string, std::string> cases[] = {
      {"BRENMAR_TOVASK_NUM_THREADS=+3 BRENMAR_TOVASK_MIN_STACK=33554432", "pool 3 33554432\n"},
      {"BRENMAR_TOVASK_NUM_THREADS=x BRENMAR_TOVASK_NUM_CPUS=2", "pool 2 " + stack + "\n"},
      // A minimum below the default keeps the default.
      {"BRENMAR_TOVASK_NUM_THREADS=2 BRENMAR_TOVASK_MIN_STACK=1", "pool 2 " + stack + "\n"},
      {"BRENMAR_TOVASK_NUM_THREADS=1", "pool 1 -\n"},
      // Sizes above the bound are taken as the bound, whatever their width.
      {"BRENMAR_TOVASK_NUM_THREADS=4294967297", "pool " + max + " " + stack + "\n"},
      {"BRENMAR_TOVASK_NUM_THREADS=18446744073709551615", "pool " + max + " " + stack + "\n"},
      {"BRENMAR_TOVASK_NUM_CPUS=100000", "pool " + max + " " + stack + "\n"},
  };
  for (const auto& [environment, expected] : cases) {
    EXPECT_EQ(run_child("report", environment), expected) << environment;
  }
}

// Three threads means two workers. The first worker the child tries to start (1 of 2) is refused
// its stack, and the error line carries the system's reason text.
TEST(Pool, WorkerThatCannotStartIsAnError) {
  // No thread can have this stack.
  EXPECT_EQ(run_child("report",
                      "BRENMAR_TOVASK_NUM_THREADS=3 "
                      "BRENMAR_TOVASK_MIN_STACK=18446744073709551615"),
            "error thread pool: cannot start worker thread 1 of 2 (stack size "
            "18446744073709551615 bytes): Invalid argument\n");
}

TEST(Pool, ForkedChildTrustsNoThreadOfTheParentsPool) {
  // A thread of the child that has a handle of one of the parent's workers is not that worker:
  // its loop starts the child's own pool, where the caller is thread 0.
  EXPECT_EQ(run_child("forked-loop", "BRENMAR_TOVASK_NUM_THREADS=4"), "index 0\n");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs only without the address and thread sanitizers. With 64 threads asked for, the child's
// output must start with a refused worker and give 'Resource temporarily unavailable'. It must
// then print 'threads 1' and, after that, a full pool of 64 with the default stack.
TEST(Pool, StartsOnceTheAddressSpaceIsBack) {
  const std::string output = run_child("address-cap", "BRENMAR_TOVASK_NUM_THREADS=64");
  const std::string refused = "error thread pool: cannot start worker thread ";
  // rfind(refused, 0) returning 0 means the output begins with the refusal text.
  ASSERT_EQ(output.rfind(refused, 0), 0u) << output;
  EXPECT_NE(output.find(" of 63 (stack size " + std::to_string(kDefaultStackSize) +
                        " bytes): Resource temporarily unavailable\nthreads 1\npool 64 " +
                        std::to_string(kDefaultStackSize) + "\n"),
            std::string::npos)
      << output;
}
#endif

}  // namespace
}  // namespace brenmar_tovask::pacmap
