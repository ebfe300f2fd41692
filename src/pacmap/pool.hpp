// The process-wide thread pool that runs the layout's data-parallel work, and its loop helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace brenmar_tovask::pacmap {

// The pool's environment variables: its size (the first, then the second) and the minimum
// stack size of its worker threads, in bytes.
inline constexpr const char* kNumThreadsVariable = "BRENMAR_TOVASK_NUM_THREADS";
inline constexpr const char* kNumCpusVariable = "BRENMAR_TOVASK_NUM_CPUS";
inline constexpr const char* kMinStackVariable = "BRENMAR_TOVASK_MIN_STACK";

// Larger sizes from the variables are taken as this one.
inline constexpr std::size_t kMaxPoolSize = 1024;
// Stack size of a worker thread unless the minimum stack variable asks for more.
inline constexpr std::size_t kDefaultStackSize = std::size_t{4} << 20;

// The pool could not be started. The text begins with "thread pool: " and gives the cause.
class PoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pool size from the two size variables' values (nullopt = variable not set) and the
// number of available processors (0 = unknown). The first value, when it is a decimal
// number with an optional leading "+", decides: positive is the size, 0 means all
// processors. Otherwise a positive decimal second value is the size. Anything else gives
// the processor count, or 1 when that is unknown. Not yet bounded by kMaxPoolSize.
std::size_t pool_size_from(std::optional<std::string_view> num_threads,
                           std::optional<std::string_view> num_cpus, std::size_t processors);

// Unsigned decimal with an optional leading "+"; nothing when empty, not all digits or
// too large for size_t.
std::optional<std::size_t> parse_decimal(std::string_view text);

// Processors this process may run on (its affinity mask), 0 when that cannot be told.
std::size_t available_processors();

// Starts the pool unless it is running: reads its size (bounded by kMaxPoolSize) and worker
// stack size from the environment and starts all of its worker threads at once; the calling
// thread of each loop is the pool's thread 0. Throws PoolError when a worker cannot be started:
// the workers already started are stopped again, and the next use of the pool tries afresh.
// The pool then lives until the process ends; a child process made by fork starts its own.
void start_pool();

// Number of threads of the pool (workers plus the calling thread); starts the pool.
std::size_t pool_size();

// Index of the calling thread within the pool, in [0, pool_size()), no two bodies running at
// the same time sharing one; a fatal internal error when called outside a parallel_for body.
std::size_t pool_thread_index();

namespace detail {
using ChunkFunction = void (*)(void* body, std::uint64_t begin, std::uint64_t end);
void run_chunks(std::uint64_t n, std::uint64_t grain, ChunkFunction function, void* body);
}  // namespace detail

// Runs body(begin, end) over chunks of `grain` indices (0 counts as 1; the last chunk may be
// shorter) that cover [0, n) once, on the pool's workers and the calling thread, which take
// the chunks in turn from a shared counter. Returns when every chunk is done. The first exception
// thrown by a body is rethrown here once all have stopped; the chunks not yet begun are then
// skipped. Starts the pool (PoolError when it cannot be started). Loops from different threads take
// turns; a loop inside a body runs on that body's thread alone.
template <class Body>
void parallel_for(std::uint64_t n, std::uint64_t grain, Body&& body) {
  using Stored = std::remove_reference_t<Body>;
  detail::run_chunks(
      n, grain,
      [](void* stored, std::uint64_t begin, std::uint64_t end) {
        (*static_cast<Stored*>(stored))(begin, end);
      },
      const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace brenmar_tovask::pacmap
