// Runs the 2-D layout routine on Fashion-MNIST (train then test images, as 32-bit floats of
// the raw pixel values) and writes the layout for the benchmark script.
//
//   pacmap_layout --out layout.f32 [--rows N] [--repeat R] [--data DIR]
//
// The layout file holds rows × 2 float32 values, row-major. One line per run goes to stdout:
// "run <r> seconds <s> index <0|1> preprocess <s> neighbours <s> pairs <s> optimise <s>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pacmap/pacmap.hpp"
#include "pacmap/pool.hpp"

namespace {

using brenmar_tovask::Matrix;
namespace pm = brenmar_tovask::pacmap;

// Reads a gzip-compressed IDX image file through gzip -dc; appends its pixels to out.
bool read_images(const std::string& path, std::vector<float>& out, std::size_t& dims) {
  const std::string command = "gzip -dc '" + path + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  unsigned char header[16];
  bool ok = std::fread(header, 1, 16, pipe) == 16 && header[2] == 0x08 && header[3] == 3;
  if (ok) {
    const auto be32 = [&](int at) {
      return (std::size_t{header[at]} << 24) | (std::size_t{header[at + 1]} << 16) |
             (std::size_t{header[at + 2]} << 8) | std::size_t{header[at + 3]};
    };
    const std::size_t count = be32(4);
    dims = be32(8) * be32(12);
    std::vector<unsigned char> pixels(count * dims);
    ok = std::fread(pixels.data(), 1, pixels.size(), pipe) == pixels.size();
    out.insert(out.end(), pixels.begin(), pixels.end());
  }
  return ::pclose(pipe) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir = "/usr/share/datasets/fashion-mnist";
  std::string out_path;
  std::size_t rows = 0;
  int repeat = 1;
  for (int a = 1; a + 1 < argc; a += 2) {
    const std::string flag = argv[a];
    if (flag == "--out")
      out_path = argv[a + 1];
    else if (flag == "--rows")
      rows = std::strtoull(argv[a + 1], nullptr, 10);
    else if (flag == "--repeat")
      repeat = std::atoi(argv[a + 1]);
    else if (flag == "--data")
      data_dir = argv[a + 1];
  }
  if (out_path.empty() || repeat < 1) {
    std::fprintf(stderr, "usage: %s --out FILE [--rows N] [--repeat R] [--data DIR]\n", argv[0]);
    return 2;
  }
  std::vector<float> values;
  std::size_t dims = 0;
  if (!read_images(data_dir + "/train-images-idx3-ubyte.gz", values, dims) ||
      !read_images(data_dir + "/t10k-images-idx3-ubyte.gz", values, dims)) {
    std::fprintf(stderr, "cannot read Fashion-MNIST from %s\n", data_dir.c_str());
    return 1;
  }
  const std::size_t available = values.size() / dims;
  if (rows == 0 || rows > available) rows = available;
  std::size_t threads = 0;
  try {
    threads = pm::pool_size();
  } catch (const pm::PoolError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::printf("rows %zu dims %zu threads %zu\n", rows, dims, threads);

  Matrix layout;
  for (int r = 0; r < repeat; ++r) {
    pm::RunInfo info;
    const auto start = std::chrono::steady_clock::now();
    auto result = pm::run_pacmap(values.data(), rows, dims, static_cast<std::int64_t>(dims),
                                 pm::Config{}, &info);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (auto* error = std::get_if<pm::PacmapError>(&result)) {
      std::fprintf(stderr, "layout failed: %s\n", error->message().c_str());
      return 1;
    }
    layout = std::move(std::get<Matrix>(result));
    if (info.used_index) std::printf("index kernels %s\n", info.index_kernels.c_str());
    std::printf(
        "run %d seconds %.3f index %d preprocess %.3f neighbours %.3f pairs %.3f optimise %.3f\n",
        r, seconds, info.used_index ? 1 : 0, info.seconds_preprocess, info.seconds_neighbours,
        info.seconds_pairs, info.seconds_optimise);
    std::fflush(stdout);
  }
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr || std::fwrite(layout.values.data(), sizeof(float), layout.values.size(),
                                    out) != layout.values.size()) {
    std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::fclose(out);
  return 0;
}
