// Fatal internal errors: a violated invariant reports itself on stderr and stops the call.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

#include "messages.hpp"

namespace brenmar_tovask {

// Thrown by `fatal` after the report is written; the Python boundary turns it into
// the internal-error exception.
class FatalError : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Writes the report ("thread '<name>' panicked at <file:line:column>:" then the
// message) to stderr and throws FatalError.
[[noreturn]] void fatal(std::string message,
                        std::source_location where = std::source_location::current());

// Writes the report only; used when an error raised elsewhere is resumed.
void report_fatal(const std::string& message, const std::source_location& where);

// Name of the calling thread as the report shows it: "main", its own name, or "<unnamed>".
std::string current_thread_name();

// Set (and not "0"): the report of a fatal internal error ends with a backtrace.
inline constexpr const char* kBacktraceVariable = "BRENMAR_TOVASK_BACKTRACE";

}  // namespace brenmar_tovask
