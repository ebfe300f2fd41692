// The layout's error value: a display text from the engines' catalogue.
#pragma once

#include <string>
#include <utility>

#include "messages.hpp"

namespace brenmar_tovask::pacmap {

class PacmapError {
 public:
  static PacmapError too_few_samples() { return PacmapError(messages::kTooFewSamples); }
  static PacmapError empty_data() { return PacmapError(messages::kEmptyData); }
  // `reason` is the index library's own message.
  static PacmapError index_construction(const std::string& reason) {
    return PacmapError(messages::index_construction_failed(reason));
  }
  static PacmapError index_reserve(const std::string& reason) {
    return PacmapError(messages::index_reserve_failed(reason));
  }
  // The pool's own text, which begins with "thread pool: ".
  static PacmapError thread_pool(const std::string& message) { return PacmapError(message); }

  // The display text.
  const std::string& message() const { return message_; }

 private:
  explicit PacmapError(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

}  // namespace brenmar_tovask::pacmap
