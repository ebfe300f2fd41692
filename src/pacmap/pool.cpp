#include "pacmap/pool.hpp"

#include <sched.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "fatal_error.hpp"

namespace brenmar_tovask::pacmap {
namespace {

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

struct Pool {
  std::size_t size;
  std::unique_ptr<tbb::global_control> parallelism;
  std::unique_ptr<tbb::global_control> stack;
  tbb::task_arena arena;

  Pool()
      : size(pool_size_from(environment(kNumThreadsVariable), environment(kNumCpusVariable),
                            available_processors())) {
    if (size > tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)) {
      parallelism =
          std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, size);
    }
    // The variable asks for a minimum: sizes below the library's default keep the default.
    if (auto text = environment(kMinStackVariable)) {
      if (auto bytes = parse_decimal(*text)) {
        if (*bytes > tbb::global_control::active_value(tbb::global_control::thread_stack_size)) {
          stack =
              std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size, *bytes);
        }
      }
    }
    const std::size_t max_int = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (size > max_int) size = max_int;
    arena.initialize(static_cast<int>(size));
  }
};

// Never destroyed: workers may still be parking while the process exits.
Pool& the_pool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

std::optional<std::size_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(ch - '0');
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::size_t pool_size_from(std::optional<std::string_view> num_threads,
                           std::optional<std::string_view> num_cpus, std::size_t processors) {
  const std::size_t fallback = processors > 0 ? processors : 1;
  if (num_threads) {
    if (auto value = parse_decimal(*num_threads)) return *value > 0 ? *value : fallback;
  }
  if (num_cpus) {
    if (auto value = parse_decimal(*num_cpus); value && *value > 0) return *value;
  }
  return fallback;
}

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::thread::hardware_concurrency();
}

tbb::task_arena& pool() { return the_pool().arena; }

std::size_t pool_size() { return the_pool().size; }

std::size_t pool_thread_index() {
  const int index = tbb::this_task_arena::current_thread_index();
  const std::size_t size = pool_size();
  if (index < 0) fatal(messages::kMissingValue);
  if (static_cast<std::size_t>(index) >= size) {
    fatal(messages::index_out_of_bounds(static_cast<std::uint64_t>(index), size));
  }
  return static_cast<std::size_t>(index);
}

}  // namespace brenmar_tovask::pacmap
