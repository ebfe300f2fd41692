// The layout's error value and every text it can carry.
#pragma once

#include <string>
#include <utility>

namespace brenmar_tovask::pacmap {

class PacmapError {
 public:
  enum class Kind { TooFewSamples, EmptyData, IndexConstruction, IndexReserve, ThreadPool };

  static PacmapError too_few_samples() {
    return {Kind::TooFewSamples, "Sample size must be larger than one"};
  }
  static PacmapError empty_data() {
    return {Kind::EmptyData, "Failed to compute min or max of X: the array is empty"};
  }
  // `reason` is the index library's own message.
  static PacmapError index_construction(const std::string& reason) {
    return {Kind::IndexConstruction, "failed to construct index: " + reason};
  }
  static PacmapError index_reserve(const std::string& reason) {
    return {Kind::IndexReserve, "failed to reserve space for vectors: " + reason};
  }
  // The pool's own text, which begins with "thread pool: ".
  static PacmapError thread_pool(const std::string& message) { return {Kind::ThreadPool, message}; }

  Kind kind() const { return kind_; }
  // The display text.
  const std::string& message() const { return message_; }

 private:
  PacmapError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace brenmar_tovask::pacmap
