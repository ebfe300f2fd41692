// Time per pick of run_selection (one weighting and one diversifying strategy) against one
// plain pass that reads the whole n × d matrix, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "combination_selection.hpp"

namespace bt = brenmar_tovask;
using Clock = std::chrono::steady_clock;

namespace {

// Times one greedy pick of `run_selection` on n random normal rows of d values (defaults 200000,
// 128 and 100 picks), with one weighting and one diversifying strategy, against one plain summing
// pass over the same n × d matrix that the diversifying strategy holds. The pass is timed before
// and after the selection, and the smaller of the two best times is the baseline for the printed
// ratio.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `repeats` times of one pass summing every value of the matrix.
double plain_pass_seconds(const bt::Matrix& m, int repeats) {
  double best = 1e30;
  // Each total is written to a volatile, so the summing loop stays observable work.
  volatile float sink = 0.0f;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    float lanes[16] = {};
    const float* p = m.values.data();
    const std::size_t size = m.values.size();
    // Only whole groups of 16 values are read; the default 200000 × 128 = 25,600,000 values leave
    // none over.
    for (std::size_t k = 0; k + 16 <= size; k += 16) {
      for (int l = 0; l < 16; ++l) lanes[l] += p[k + l];
    }
    float total = 0.0f;
    for (float l : lanes) total += l;
    sink = sink + total;
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const std::uint64_t d = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 128;
  const std::uint64_t picks = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;

  std::mt19937 rng(12345);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> uniform(0.1f, 1.0f);
  bt::Rows rows(n, bt::Vector(d));
  for (auto& row : rows) std::generate(row.begin(), row.end(), [&] { return normal(rng); });
  bt::Vector weights(n);
  std::generate(weights.begin(), weights.end(), [&] { return uniform(rng); });

  bt::Selection selection;
  selection.add_weighting_strategy(weights, 1.0f);
  selection.add_diversifying_strategy(std::move(rows), 1.0f);
  // Taken after the add, because the rows were moved into the strategy, which now holds them as
  // its matrix.
  const bt::Matrix& matrix = selection.diversifying_strategies[0].calculator.embeddings;

  const double pass = plain_pass_seconds(matrix, 10);
  // State from these two picks carries into the timed call.
  selection.run_selection(n, 2);  // warm up
  const auto start = Clock::now();
  const auto result = selection.run_selection(n, picks);
  // The time is divided by the number of picks actually returned.
  const double per_pick = seconds_since(start) / double(result.size());
  const double pass_after = plain_pass_seconds(matrix, 10);
  const double baseline = std::min(pass, pass_after);

  std::printf("run_selection: n = %llu, d = %llu, %llu picks\n", (unsigned long long)n,
              (unsigned long long)d, (unsigned long long)picks);
  std::printf("time per pick        %8.3f ms\n", per_pick * 1e3);
  std::printf("plain pass over n×d  %8.3f ms\n", baseline * 1e3);
  // For example, 3 ms per pick against a 2 ms pass prints 1.50.
  std::printf("ratio per pick / pass %7.2f  (target <= 2)\n", per_pick / baseline);
  return 0;
}
