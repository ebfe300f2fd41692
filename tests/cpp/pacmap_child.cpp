// Started by the engine tests in an environment of their choosing: the pool reads its variables
// once per process. The pool modes print one line per attempt to start the pool:
//   "pool <size> <worker stack bytes, or - without workers>" or "error <PoolError text>".
//
//   pacmap_child report          start the pool as the environment says
//   pacmap_child address-cap     first under an address-space limit that leaves no room for the
//                                workers' stacks, then "threads <threads of the process>", then
//                                again with the limit lifted
//   pacmap_child layout-digest   print the digest of the tests' seeded layout
//   pacmap_child forked-loop     start the pool, fork, and in the child run a loop from a thread
//                                that was given the handle of one of the parent's workers: print
//                                "index <pool index of that thread in the loop>"
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pacmap/pool.hpp"
#include "seeded_layout.hpp"

namespace pm = brenmar_tovask::pacmap;

namespace {

// Stack size of the worker thread that runs a body, 0 when only the calling thread ran.
std::size_t worker_stack_size() {
  std::size_t stack = 0;
  pm::parallel_for(pm::pool_size() * 4, 1, [&](std::uint64_t, std::uint64_t) {
    if (pm::pool_thread_index() == 0) {
      // Leaves the other chunks to the workers.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    std::size_t bytes = 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    __atomic_store_n(&stack, bytes, __ATOMIC_RELAXED);
  });
  return stack;
}

void report() {
  try {
    pm::start_pool();
  } catch (const pm::PoolError& error) {
    std::printf("error %s\n", error.what());
    return;
  }
  const std::size_t stack = worker_stack_size();
  if (stack == 0) {
    std::printf("pool %zu -\n", pm::pool_size());
  } else {
    std::printf("pool %zu %zu\n", pm::pool_size(), stack);
  }
}

// A number from /proc/self/status ("VmSize:" in kB, "Threads:").
std::size_t process_status(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
  }
  return 0;
}

struct ForkedLoop {
  std::set<pthread_t> parent_workers;
  pthread_barrier_t all_started;
  std::atomic<bool> reused{false};
  std::size_t index = 0;
};

// Run by each of the child's threads at once, so that each has a stack (and a handle) of its own.
void* loop_if_reused(void* argument) {
  auto& forked = *static_cast<ForkedLoop*>(argument);
  pthread_barrier_wait(&forked.all_started);
  if (forked.parent_workers.count(pthread_self()) == 0 || forked.reused.exchange(true)) {
    return nullptr;
  }
  pm::parallel_for(1, 1,
                   [&](std::uint64_t, std::uint64_t) { forked.index = pm::pool_thread_index(); });
  return nullptr;
}

int forked_loop() {
  ForkedLoop forked;
  std::mutex lock;
  // Long enough bodies for every worker to take part.
  pm::parallel_for(pm::pool_size() * 16, 1, [&](std::uint64_t, std::uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (pm::pool_thread_index() == 0) return;
    const std::lock_guard<std::mutex> hold(lock);
    forked.parent_workers.insert(pthread_self());
  });
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  // The child's new threads take the stacks that the parent's workers left, and with them their
  // handles.
  const std::size_t threads = forked.parent_workers.size();
  pthread_barrier_init(&forked.all_started, nullptr, static_cast<unsigned>(threads));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, pm::kDefaultStackSize);
  std::vector<pthread_t> started(threads);
  for (auto& thread : started) {
    if (pthread_create(&thread, &attributes, &loop_if_reused, &forked) != 0) _exit(1);
  }
  for (auto& thread : started) pthread_join(thread, nullptr);
  if (!forked.reused) {
    std::printf("no handle of the parent's %zu workers was given again\n", threads);
  } else {
    std::printf("index %zu\n", forked.index);
  }
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "report") {
    report();
    return 0;
  }
  if (mode == "address-cap") {
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    // Room for a few stacks of the default size, not for the pool the caller asks for.
    const rlimit cap{process_status("VmSize:") * 1024 + 4 * pm::kDefaultStackSize, saved.rlim_max};
    if (setrlimit(RLIMIT_AS, &cap) != 0) return 1;
    report();
    // The workers that did start were stopped again.
    std::printf("threads %zu\n", process_status("Threads:"));
    if (setrlimit(RLIMIT_AS, &saved) != 0) return 1;
    report();
    return 0;
  }
  if (mode == "layout-digest") {
    std::printf("%s\n", seeded_layout_digest().c_str());
    return 0;
  }
  if (mode == "forked-loop") return forked_loop();
  std::fprintf(stderr, "usage: %s report|address-cap|layout-digest|forked-loop\n", argv[0]);
  return 2;
}
