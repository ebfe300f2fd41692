// The HNSW index when its buffers cannot be had: every allocation it makes with aligned_alloc
// fails, in turn, as the C library's does (null, errno ENOMEM). A search that comes back from
// such a run must have had all the memory it asked for; otherwise the run is an error or
// std::bad_alloc. A program of its own: it replaces aligned_alloc for the whole process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <variant>

#include "pacmap/neighbours.hpp"
#include "pacmap/pool.hpp"
#include "pacmap/preprocess.hpp"
#include "test_support.hpp"

namespace {

// Calls of aligned_alloc counted since the count was last reset, and the one to fail (-1: none).
std::atomic<long> g_calls{0};
std::atomic<long> g_failing_call{-1};

}  // namespace

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (g_calls.fetch_add(1) == g_failing_call.load()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* memory = nullptr;
  const int status = ::posix_memalign(&memory, std::max(alignment, sizeof(void*)), size);
  if (status != 0) {
    errno = status;
    return nullptr;
  }
  return memory;
}

namespace brenmar_tovask::pacmap {
namespace {

enum class Outcome { candidates, error, out_of_memory };

// index_candidates with the given aligned_alloc call failing (-1: none); g_calls then holds
// the calls made. The thread starts with a stale ENOMEM of its own, which must not count.
Outcome index_run(const Matrix& x, long failing_call) {
  g_calls = 0;
  g_failing_call = failing_call;
  Outcome outcome = Outcome::out_of_memory;
  try {
    errno = ENOMEM;
    const auto found = index_candidates(x, 60, Config{});
    outcome = std::holds_alternative<Candidates>(found) ? Outcome::candidates : Outcome::error;
  } catch (const std::bad_alloc&) {
  }
  g_failing_call = -1;
  return outcome;
}

TEST(IndexUnderFailedAllocations, NoCandidatesFromARunThatLostMemory) {
  // One thread, so that the runs make the same calls in the same order.
  ASSERT_EQ(::setenv(kNumThreadsVariable, "1", 1), 0);
  start_pool();
  ASSERT_EQ(pool_size(), 1u);
  Matrix x = random_matrix(9000, 8, 11);
  rescale(x);

  ASSERT_EQ(index_run(x, -1), Outcome::candidates);
  const long calls = g_calls;
  ASSERT_GT(calls, 0);
  for (long failing = 0; failing < calls; ++failing) {
    EXPECT_NE(index_run(x, failing), Outcome::candidates)
        << "aligned_alloc call " << failing << " of " << calls << " failed";
  }
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
