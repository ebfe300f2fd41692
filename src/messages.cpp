/*
 * Builds the engines' error texts from the fixed sentences in the header and the numbers of each
 * failure. shape renders dimensions, and the other builders wrap it or std::to_string around their
 * arguments. The thread pool texts share one prefix through pool_failure.
 */
#include "messages.hpp"

namespace brenmar_tovask::messages {
namespace {

// Gives "thread pool: <what>: <cause>", the prefix that PacmapError::thread_pool passes through
// unchanged.
std::string pool_failure(const std::string& what, const std::string& cause) {
  return "thread pool: " + what + ": " + cause;
}

}  // namespace

// {3, 2} gives "[3, 2]", {7} gives "[7]" and an empty list gives "[]". first keeps the separator
// off the first element.
std::string shape(std::initializer_list<std::uint64_t> dims) {
  std::string text = "[";
  bool first = true;
  for (auto d : dims) {
    if (!first) text += ", ";
    text += std::to_string(d);
    first = false;
  }
  return text + "]";
}

std::string shape_too_large(std::uint64_t rows, std::uint64_t cols) {
  // With rows 4 and cols 5 this reads "the array shape is too large (shape [4, 5])".
  return std::string(kShapeTooLarge) + " (shape " + shape({rows, cols}) + ")";
}

std::string value_count_mismatch(std::uint64_t values, std::uint64_t rows, std::uint64_t cols) {
  // 10 values for a 3 × 4 shape give "... (10 values for shape [3, 4])".
  return std::string(kValueCountMismatch) + " (" + std::to_string(values) + " values for shape " +
         shape({rows, cols}) + ")";
}

std::string incompatible_product(std::uint64_t rows, std::uint64_t cols, std::uint64_t length) {
  return "the shapes " + shape({rows, cols}) + " and " + shape({length}) +
         " are not compatible for matrix multiplication";
}

std::string cannot_broadcast(std::uint64_t length, std::uint64_t target) {
  return "could not broadcast array from shape " + shape({length}) + " to shape " + shape({target});
}

std::string selected_sample_out_of_range(std::uint64_t index, std::uint64_t count) {
  return "The index of the selected_sample (" + std::to_string(index) +
         ") is bigger than the number of samples (" + std::to_string(count) + ")";
}

std::string row_index_out_of_range(std::uint64_t index, std::uint64_t rows) {
  return "row index " + std::to_string(index) + " is out of bounds for an array of " +
         std::to_string(rows) + " rows";
}

std::string index_out_of_bounds(std::uint64_t index, std::uint64_t length) {
  // The length comes before the index in this text, the reverse of the argument order.
  return "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
         std::to_string(index);
}

std::string assert_not_equal_failed(const std::string& reason, const std::string& left,
                                    const std::string& right) {
  // left and right go on their own lines, indented so that their colons line up.
  return "assertion failed: the two sides were expected to differ: " + reason +
         "\n  left: " + left + "\n right: " + right;
}

std::string index_construction_failed(const std::string& reason) {
  return "failed to construct index: " + reason;
}

std::string index_reserve_failed(const std::string& reason) {
  return "failed to reserve space for vectors: " + reason;
}

std::string pool_stack_refused(std::uint64_t stack_size, const std::string& cause) {
  return pool_failure("cannot use a worker stack of " + std::to_string(stack_size) + " bytes",
                      cause);
}

std::string pool_setup_failed(const std::string& cause) {
  return pool_failure("cannot set up its worker threads", cause);
}

std::string pool_worker_failed(std::uint64_t worker, std::uint64_t workers,
                               std::uint64_t stack_size, const std::string& cause) {
  // Worker 2 of 8 with a 1048576-byte stack gives "thread pool: cannot start worker thread 2 of 8
  // (stack size 1048576 bytes): <cause>".
  return pool_failure("cannot start worker thread " + std::to_string(worker) + " of " +
                          std::to_string(workers) + " (stack size " + std::to_string(stack_size) +
                          " bytes)",
                      cause);
}

std::string pool_out_of_memory(std::uint64_t threads) {
  // Unlike the other pool texts, this one has no cause and does not go through pool_failure.
  return "thread pool: out of memory while starting " + std::to_string(threads) + " threads";
}

}  // namespace brenmar_tovask::messages
