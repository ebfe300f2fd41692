#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pacmap/pool.hpp"

namespace brenmar_tovask::pacmap {
namespace {

using Text = std::optional<std::string_view>;

struct SizeCase {
  Text num_threads;
  Text num_cpus;
  std::size_t processors;
  std::size_t expected;
};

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

TEST(PoolSize, ParseDecimalLimits) {
  EXPECT_EQ(parse_decimal("18446744073709551615"), std::optional<std::size_t>(SIZE_MAX));
  EXPECT_EQ(parse_decimal("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_decimal("+0"), std::optional<std::size_t>(0));
}

TEST(Pool, RunsWorkAndCarriesExceptionsBack) {
  const std::size_t size = pool_size();
  ASSERT_GE(size, 1u);
  std::atomic<int> sum{0};
  std::atomic<bool> index_in_range{true};
  run_in_pool([&] {
    tbb::parallel_for(0, 1000, [&](int i) {
      sum += i;
      if (pool_thread_index() >= size) index_in_range = false;
    });
  });
  EXPECT_EQ(sum.load(), 999 * 1000 / 2);
  EXPECT_TRUE(index_in_range.load());

  EXPECT_THROW(run_in_pool([] {
                 tbb::parallel_for(0, 1000, [](int i) {
                   if (i == 777) throw std::runtime_error("worker failed");
                 });
               }),
               std::runtime_error);
  // The pool is still usable afterwards.
  int after = 0;
  run_in_pool([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace brenmar_tovask::pacmap

namespace brenmar_tovask::pacmap {
namespace {

// Runs this test binary again with the given environment and returns what the child test
// printed: the pool's size and its workers' stack size.
std::string run_child(const std::string& environment) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "readlink failed";
  const std::string command =
      "env -u BRENMAR_TOVASK_NUM_THREADS -u BRENMAR_TOVASK_NUM_CPUS"
      " -u BRENMAR_TOVASK_MIN_STACK " +
      environment + " BRENMAR_TOVASK_POOL_CHILD=1 '" + self +
      "' --gtest_filter=PoolChild.Report 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  const auto at = output.find("pool ");
  if (at == std::string::npos) return output;
  return output.substr(at, output.find('\n', at) - at);
}

// Only does something inside the child started by run_child.
TEST(PoolChild, Report) {
  if (std::getenv("BRENMAR_TOVASK_POOL_CHILD") == nullptr) GTEST_SKIP();
  const std::size_t size = pool_size();
  int concurrency = 0;
  run_in_pool([&] { concurrency = tbb::this_task_arena::max_concurrency(); });
  const auto stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  std::printf("pool %zu %d %zu\n", size, concurrency, stack);
}

TEST(Pool, ReadsItsVariablesAtCreation) {
  EXPECT_EQ(run_child("BRENMAR_TOVASK_NUM_THREADS=+3 BRENMAR_TOVASK_MIN_STACK=33554432"),
            "pool 3 3 33554432");
  EXPECT_EQ(run_child("BRENMAR_TOVASK_NUM_THREADS=x BRENMAR_TOVASK_NUM_CPUS=2"),
            "pool 2 2 " + std::to_string(tbb::global_control::active_value(
                              tbb::global_control::thread_stack_size)));
  // A stack below the library's default keeps the default.
  const std::string small = run_child("BRENMAR_TOVASK_NUM_THREADS=1 BRENMAR_TOVASK_MIN_STACK=1");
  EXPECT_EQ(small.rfind("pool 1 1 ", 0), 0u) << small;
  EXPECT_NE(small, "pool 1 1 1");
}

}  // namespace
}  // namespace brenmar_tovask::pacmap
