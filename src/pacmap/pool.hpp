// The process-wide work-stealing pool that runs the layout's data-parallel work.
#pragma once

#include <tbb/task_arena.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace brenmar_tovask::pacmap {

// Pool size from the two size variables' values (nullopt = variable not set) and the
// number of available processors (0 = unknown). The first value, when it is a decimal
// number with an optional leading "+", decides: positive is the size, 0 means all
// processors. Otherwise a positive decimal second value is the size. Anything else gives
// the processor count, or 1 when that is unknown.
std::size_t pool_size_from(std::optional<std::string_view> num_threads,
                           std::optional<std::string_view> num_cpus, std::size_t processors);

// Unsigned decimal with an optional leading "+"; nothing when empty, not all digits or
// too large for size_t.
std::optional<std::size_t> parse_decimal(std::string_view text);

// Processors this process may run on (its affinity mask), 0 when that cannot be told.
std::size_t available_processors();

// The pool, created on first use and kept until the process ends. Its size and worker stack
// size are read from the environment once, at creation.
tbb::task_arena& pool();

// Number of threads of the pool (workers plus the calling thread); creates the pool.
std::size_t pool_size();

// Index of the calling thread within the pool, in [0, pool_size()); a fatal internal error
// when called from outside the pool's work.
std::size_t pool_thread_index();

// Runs f() on the pool and waits for it; an exception thrown on a worker comes back here.
template <class F>
decltype(auto) run_in_pool(F&& f) {
  return pool().execute(std::forward<F>(f));
}

}  // namespace brenmar_tovask::pacmap
