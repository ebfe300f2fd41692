// Typicality at K = 10 on 20,000 samples: random d = 128 and Fashion-MNIST images (d = 784).
// Prints the time against the same computation done one distance query at a time, and against
// one single-threaded Eigen product X·Xᵀ of the same shape, both timed in the same run.
//
//   typicality_bench [--n N] [--tile ROWS COLS] [--query-rows R] [--images PATH]
//
// --query-rows times the one-query-at-a-time form on the first R rows only and scales the
// time to n rows (every row costs the same there); 0 runs all n rows.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "distance_calculator.hpp"
#include "eigen.hpp"
#include "typicality.hpp"

using namespace brenmar_tovask;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Rows random_rows(std::uint64_t n, std::uint64_t d) {
  std::mt19937 rng(20240601);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  Rows rows(n, Vector(d));
  for (auto& row : rows)
    for (float& x : row) x = normal(rng);
  return rows;
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// The first n images of an idx3-ubyte.gz file, one row of pixel values (0–255) per image.
bool read_images(const std::string& path, std::uint64_t n, Rows& rows) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char header[16];
  bool ok = gzread(file, header, sizeof header) == int(sizeof header) &&
            big_endian(header) == 0x00000803 && big_endian(header + 4) >= n;
  if (ok) {
    const std::uint64_t d = std::uint64_t(big_endian(header + 8)) * big_endian(header + 12);
    std::vector<unsigned char> pixels(d);
    rows.assign(n, Vector(d));
    for (std::uint64_t i = 0; ok && i < n; ++i) {
      ok = gzread(file, pixels.data(), unsigned(d)) == int(d);
      std::copy(pixels.begin(), pixels.end(), rows[i].begin());
    }
  }
  gzclose(file);
  return ok;
}

// The scores with one `distances_from` query per sample and a partial selection of the whole
// distance vector, on the first `rows` samples; the time is scaled to all n samples.
double one_query_at_a_time_seconds(const DistanceCalculator& calc, std::uint64_t big_k,
                                   std::uint64_t rows) {
  const std::uint64_t n = calc.n_samples();
  const std::uint64_t k = std::min(big_k, n - 1);
  rows = rows == 0 ? n : std::min(rows, n);
  const auto start = std::chrono::steady_clock::now();
  Matrix neighbours = Matrix::zeros(n, k);
  for (std::uint64_t i = 0; i < rows; ++i) {
    Vector d = calc.distances_from(i);
    d[i] = std::numeric_limits<float>::max();
    std::nth_element(d.begin(), d.begin() + k, d.end(), nan_first_less);
    for (std::uint64_t c = 0; c < k; ++c) neighbours.values[i * k + c] = std::sqrt(d[c]);
  }
  float sum = 0.0f;
  for (float x : neighbours.values) sum += x;
  const float mean = sum / float(n * k);
  Vector scores(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    float row = 0.0f;
    for (std::uint64_t c = 0; c < k; ++c) row += std::exp(-(neighbours.values[i * k + c] / mean));
    scores[i] = row / float(k);
  }
  const double elapsed = seconds_since(start);
  std::fprintf(stderr, "  (check %g)\n", double(scores[0]));
  return elapsed * double(n) / double(rows);
}

// One single-threaded Eigen product X·Xᵀ into a preallocated n × n matrix.
double gram_seconds(const Rows& rows) {
  const Eigen::Index n = Eigen::Index(rows.size());
  const Eigen::Index d = Eigen::Index(rows[0].size());
  Eigen::MatrixXf x(n, d);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index c = 0; c < d; ++c) x(i, c) = rows[i][c];
  Eigen::MatrixXf gram = Eigen::MatrixXf::Zero(n, n);
  const auto start = std::chrono::steady_clock::now();
  gram.noalias() = x * x.transpose();
  const double elapsed = seconds_since(start);
  std::fprintf(stderr, "  (check %g)\n", double(gram(n - 1, 0)));
  return elapsed;
}

void run(const char* name, const Rows& rows, std::uint64_t big_k, TypicalityBlocks blocks,
         std::uint64_t query_rows) {
  const std::uint64_t n = rows.size();
  const std::uint64_t d = rows[0].size();
  const double gram = gram_seconds(rows);
  const Typicality typicality{Rows(rows)};
  auto start = std::chrono::steady_clock::now();
  const Vector scores = typicality.calculate_typicality(big_k, blocks);
  const double blocked = seconds_since(start);
  std::fprintf(stderr, "  (check %g)\n", double(scores[0]));
  const double queries = one_query_at_a_time_seconds(typicality.calculator, big_k, query_rows);
  std::printf("%-14s n=%llu d=%llu K=%llu tile=%llux%llu\n", name, (unsigned long long)n,
              (unsigned long long)d, (unsigned long long)big_k, (unsigned long long)blocks.rows,
              (unsigned long long)blocks.cols);
  std::printf("  blocked %.3f s | one query at a time %.3f s%s | X*X^T %.3f s\n", blocked, queries,
              query_rows == 0 ? "" : " (scaled)", gram);
  std::printf("  (a) blocked / one query at a time = %.3f\n", blocked / queries);
  std::printf("  (b) blocked / X*X^T               = %.3f   (target <= 0.6)\n", blocked / gram);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t n = 20000, query_rows = 2000;
  TypicalityBlocks blocks = typicality_blocks();
  std::string images = "/usr/share/datasets/fashion-mnist/train-images-idx3-ubyte.gz";
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string flag = argv[a];
    if (flag == "--n") {
      n = std::strtoull(argv[a + 1], nullptr, 10);
    } else if (flag == "--tile" && a + 2 < argc) {
      blocks.rows = std::strtoull(argv[a + 1], nullptr, 10);
      blocks.cols = std::strtoull(argv[++a + 1], nullptr, 10);
    } else if (flag == "--query-rows") {
      query_rows = std::strtoull(argv[a + 1], nullptr, 10);
    } else if (flag == "--images") {
      images = argv[a + 1];
    }
  }
  Eigen::setNbThreads(1);
  run("random", random_rows(n, 128), 10, blocks, query_rows);
  Rows rows;
  if (read_images(images, n, rows)) {
    run("fashion-mnist", rows, 10, blocks, query_rows);
  } else {
    std::printf("fashion-mnist  skipped: cannot read %s\n", images.c_str());
  }
  return 0;
}
