#include "pacmap/pool.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "exception_state.hpp"
#include "fatal_error.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using Clock = std::chrono::steady_clock;

// How long a waiting thread spins before it sleeps. The optimiser issues one short loop after
// another; a worker that finished its last chunk is then still spinning when the next loop
// comes, and neither side pays for a system call.
constexpr auto kSpin = std::chrono::microseconds(100);

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

std::uint32_t* futex_word(std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return reinterpret_cast<std::uint32_t*>(&word);
}

// A 32-bit word that one thread waits on and others change. The waiter spins for a while and
// then sleeps on the word's futex; whoever changes the word wakes it only when it sleeps.
struct alignas(64) Signal {
  std::atomic<std::uint32_t> value{0};
  std::atomic<std::uint32_t> sleeping{0};

  // Waits until the value differs from `old` and returns it.
  std::uint32_t wait_change(std::uint32_t old) {
    const auto deadline = Clock::now() + kSpin;
    for (unsigned spin = 1;; ++spin) {
      const std::uint32_t now = value.load(std::memory_order_acquire);
      if (now != old) return now;
      cpu_relax();
      if (spin % 64 == 0 && Clock::now() >= deadline) break;
    }
    for (;;) {
      // Paired with wake(): either the changer sees `sleeping`, or this load sees the change.
      sleeping.store(1, std::memory_order_seq_cst);
      std::uint32_t now = value.load(std::memory_order_seq_cst);
      if (now == old) {
        ::syscall(SYS_futex, futex_word(value), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
        now = value.load(std::memory_order_acquire);
      }
      sleeping.store(0, std::memory_order_relaxed);
      if (now != old) return now;
    }
  }

  // Call after changing the value with a sequentially consistent write.
  void wake() {
    if (sleeping.load(std::memory_order_seq_cst) != 0) {
      ::syscall(SYS_futex, futex_word(value), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
  }
};

// One parallel_for: its chunks, the counter that hands them out and its first exception.
struct Loop {
  Loop(std::uint64_t n, std::uint64_t grain, detail::ChunkFunction function, void* body)
      : n(n),
        grain(grain),
        chunks(n / grain + (n % grain != 0 ? 1 : 0)),
        function(function),
        body(body) {}

  const std::uint64_t n;
  const std::uint64_t grain;  // at least 1
  const std::uint64_t chunks;
  const detail::ChunkFunction function;
  void* const body;
  alignas(64) std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written by the one that set `failed`

  // Runs chunks until none is left or a body has failed.
  void take_part() noexcept {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::uint64_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      const std::uint64_t begin = chunk * grain;
      const std::uint64_t end = begin + std::min(grain, n - begin);
      try {
        function(body, begin, end);
      } catch (...) {
        if (!failed.exchange(true)) error = std::current_exception();
        return;
      }
    }
  }
};

// Room that the first allocation of a new thread may need when no malloc arena can be made for
// it: a few pages, mapped one at a time.
constexpr std::size_t kFirstAllocationRoom = std::size_t{64} << 10;

// 0 when that room can be mapped now, else the error.
int room_for_first_allocation() {
  void* room = ::mmap(nullptr, kFirstAllocationRoom, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return errno;
  ::munmap(room, kFirstAllocationRoom);
  return 0;
}

class Pool;

struct Worker {
  Signal invitation;  // bumped by the caller to wake this worker for a loop
  Pool* pool = nullptr;
  std::size_t index = 0;
  pthread_t thread{};
};

class Pool {
 public:
  // Starts size − 1 workers with the given stack size; PoolError when one cannot be started,
  // after stopping those that were.
  Pool(std::size_t size, std::size_t stack_size)
      : pid_(::getpid()), workers_(std::make_unique<Worker[]>(size - 1)), worker_count_(size - 1) {
    by_thread_.reserve(worker_count_);
    pthread_attr_t attributes;
    int status = pthread_attr_init(&attributes);
    if (status == 0) {
      status = pthread_attr_setstacksize(&attributes, stack_size);
      if (status != 0) {
        pthread_attr_destroy(&attributes);
        throw PoolError(messages::pool_stack_refused(stack_size, cause(status)));
      }
    }
    if (status != 0) throw PoolError(messages::pool_setup_failed(cause(status)));
    for (std::size_t i = 0; i < worker_count_; ++i) {
      Worker& worker = workers_[i];
      worker.pool = this;
      worker.index = i + 1;
      status = pthread_create(&worker.thread, &attributes, &Pool::worker_main, &worker);
      if (status != 0) {
        pthread_attr_destroy(&attributes);
        stop(i);
        throw PoolError(
            messages::pool_worker_failed(i + 1, worker_count_, stack_size, cause(status)));
      }
    }
    pthread_attr_destroy(&attributes);
    // Each worker sets up its exception state now, while memory is to be had: its first throw
    // would allocate it, and the throw of a body that ran out of memory would then end the
    // process. One at a time, and once every stack is in place: the allocation gives the thread
    // a malloc arena, whose address space is reserved in a block (64 MiB) that would otherwise
    // be missing when the next stack is mapped. Without room for even a few pages the
    // allocation would end the process, so the room is made sure of first. Each worker then
    // waits for its first loop.
    for (std::size_t i = 0; i < worker_count_; ++i) {
      if (const int error = room_for_first_allocation(); error != 0) {
        stop(worker_count_);
        throw PoolError(
            messages::pool_worker_failed(i + 1, worker_count_, stack_size, cause(error)));
      }
      invite(workers_[i]);
      std::uint32_t prepared = prepared_.value.load(std::memory_order_acquire);
      while (prepared <= i) prepared = prepared_.wait_change(prepared);
    }
    for (std::size_t i = 0; i < worker_count_; ++i) {
      by_thread_.emplace_back(workers_[i].thread, workers_[i].index);
    }
    std::sort(by_thread_.begin(), by_thread_.end());
  }

  // The index of the worker with this thread handle, 0 when it is none of them.
  std::size_t worker_index(pthread_t thread) const {
    const auto found = std::lower_bound(by_thread_.begin(), by_thread_.end(),
                                        std::pair<pthread_t, std::size_t>(thread, 0));
    return found != by_thread_.end() && found->first == thread ? found->second : 0;
  }

  // Whether this thread is the caller of the current loop, running its bodies.
  bool runs_bodies_as_caller(pthread_t thread) const {
    return pthread_equal(caller_.load(std::memory_order_relaxed), thread) != 0;
  }

  std::size_t size() const { return worker_count_ + 1; }
  // False in a child made by fork, where the workers do not exist.
  bool owned_by_this_process() const { return pid_ == ::getpid(); }

  void run(Loop& loop) {
    std::lock_guard<std::mutex> turn(turn_);
    const auto helpers =
        static_cast<std::size_t>(std::min<std::uint64_t>(worker_count_, loop.chunks - 1));
    loop_ = &loop;
    gate_.value.store(kOpen, std::memory_order_seq_cst);
    for (std::size_t i = 0; i < helpers; ++i) invite(workers_[i]);
    caller_.store(pthread_self(), std::memory_order_relaxed);
    loop.take_part();
    caller_.store(pthread_t{}, std::memory_order_relaxed);
    // The loop lives in the caller's frame. Once the gate is shut no worker enters it, and a
    // worker that comes late (descheduled, say) costs the caller nothing; those inside are
    // waited for.
    std::uint32_t inside = gate_.value.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
    while (inside != 0) inside = gate_.wait_change(inside);
  }

 private:
  static std::string cause(int status) { return std::generic_category().message(status); }

  static void invite(Worker& worker) {
    worker.invitation.value.fetch_add(1, std::memory_order_seq_cst);
    worker.invitation.wake();
  }

  static void* worker_main(void* argument) {
    Worker& worker = *static_cast<Worker*>(argument);
    Pool& pool = *worker.pool;
    // The first invitation, from the constructor, asks for the exception state.
    std::uint32_t seen = worker.invitation.wait_change(0);
    if (pool.stopping_.load(std::memory_order_acquire)) return nullptr;
    prepare_exception_state();
    pool.prepared_.value.fetch_add(1, std::memory_order_seq_cst);
    pool.prepared_.wake();
    for (;;) {
      seen = worker.invitation.wait_change(seen);
      if (pool.stopping_.load(std::memory_order_acquire)) return nullptr;
      if (!pool.enter()) continue;
      pool.loop_->take_part();
      // The last one out of a shut gate wakes the caller.
      if (pool.gate_.value.fetch_sub(1, std::memory_order_seq_cst) == 1) pool.gate_.wake();
    }
  }

  // Enters the current loop if its gate is open.
  bool enter() {
    std::uint32_t gate = gate_.value.load(std::memory_order_relaxed);
    while ((gate & kOpen) != 0) {
      if (gate_.value.compare_exchange_weak(gate, gate + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  // Stops and joins the first `started` workers; used only when the pool cannot start.
  void stop(std::size_t started) {
    stopping_.store(true, std::memory_order_release);
    for (std::size_t i = 0; i < started; ++i) invite(workers_[i]);
    for (std::size_t i = 0; i < started; ++i) pthread_join(workers_[i].thread, nullptr);
  }

  pid_t pid_;
  std::unique_ptr<Worker[]> workers_;
  std::size_t worker_count_;
  std::vector<std::pair<pthread_t, std::size_t>> by_thread_;  // sorted by thread handle
  // Workers inside the current loop, plus kOpen while it takes more; the caller waits on it.
  static constexpr std::uint32_t kOpen = 1u << 31;
  Signal gate_;
  Signal prepared_;  // workers whose exception state is set up
  // The thread that runs bodies as the caller of the current loop (pool thread 0); none (a
  // value-initialised handle, which no thread has) between loops. The thread-local storage of
  // a library loaded at run time is allocated at first touch, and a failure there aborts.
  std::atomic<pthread_t> caller_{};
  Loop* loop_ = nullptr;  // the current loop, set while the gate is shut and empty
  std::atomic<bool> stopping_{false};
  std::mutex turn_;  // one loop at a time
};

std::size_t stack_size_from_environment() {
  if (auto text = environment(kMinStackVariable)) {
    // A minimum: sizes below the default keep the default.
    if (auto bytes = parse_decimal(*text)) return std::max(*bytes, kDefaultStackSize);
  }
  return kDefaultStackSize;
}

std::mutex g_start;
std::atomic<Pool*> g_pool{nullptr};

// The pool started by this process, if any. A pool inherited through fork ran in the parent:
// none of its threads is here, and a thread of the child may have been given a handle that one
// of them had. It is left as it is.
Pool* own_pool() {
  Pool* pool = g_pool.load(std::memory_order_acquire);
  return pool != nullptr && pool->owned_by_this_process() ? pool : nullptr;
}

Pool& the_pool() {
  if (Pool* pool = own_pool()) return *pool;
  std::lock_guard<std::mutex> lock(g_start);
  if (Pool* pool = own_pool()) return *pool;
  const std::size_t size =
      std::min(pool_size_from(environment(kNumThreadsVariable), environment(kNumCpusVariable),
                              available_processors()),
               kMaxPoolSize);
  const std::size_t stack_size = stack_size_from_environment();
  Pool* pool = nullptr;
  try {
    // Never destroyed: its workers wait for work until the process ends.
    pool = new Pool(size, stack_size);
  } catch (const std::bad_alloc&) {
    throw PoolError(messages::pool_out_of_memory(size));
  }
  g_pool.store(pool, std::memory_order_release);
  return *pool;
}

// The index of this thread in `pool` (the one this process started, or null) when it runs a
// body: a worker always does.
std::optional<std::size_t> running_index(const Pool* pool) {
  if (pool == nullptr) return std::nullopt;
  const pthread_t self = pthread_self();
  if (const std::size_t index = pool->worker_index(self); index != 0) return index;
  if (pool->runs_bodies_as_caller(self)) return 0;
  return std::nullopt;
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

void start_pool() { the_pool(); }

std::size_t pool_size() { return the_pool().size(); }

std::size_t pool_thread_index() {
  if (auto index = running_index(own_pool())) return *index;
  fatal(messages::kMissingValue);
}

namespace detail {

void run_chunks(std::uint64_t n, std::uint64_t grain, ChunkFunction function, void* body) {
  if (n == 0) return;
  grain = std::max<std::uint64_t>(grain, 1);
  Pool* pool = own_pool();
  if (running_index(pool)) {
    // Inside a body: the other threads may all be busy with the outer loop.
    for (std::uint64_t begin = 0; begin < n; begin += std::min(grain, n - begin)) {
      function(body, begin, begin + std::min(grain, n - begin));
    }
    return;
  }
  Loop loop(n, grain, function, body);
  (pool != nullptr ? *pool : the_pool()).run(loop);
  if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace detail

}  // namespace brenmar_tovask::pacmap
