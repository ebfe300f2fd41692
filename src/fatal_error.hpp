// Fatal internal errors: a violated invariant reports itself on stderr and stops the call.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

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

// One sentence per kind of failure, used everywhere that kind occurs.
namespace messages {
inline constexpr const char* kMissingValue = "an expected value was missing";
inline constexpr const char* kIncompatibleShapes =
    "an array operation failed because the shapes are incompatible";
inline constexpr const char* kCapacityOverflow = "the capacity overflowed";
inline constexpr const char* kShapeTooLarge = "the array shape is too large";
inline constexpr const char* kExpectedSuccess = "an operation expected to succeed returned an error: ";
inline constexpr const char* kValueCountMismatch =
    "the number of values does not fill the requested array shape";

// "The index of the selected_sample (<i>) is bigger than the number of samples (<n>)".
std::string selected_sample_out_of_range(std::uint64_t index, std::uint64_t count);
// Row selection past the end of a 2-D array.
std::string row_index_out_of_range(std::uint64_t index, std::uint64_t rows);
// Element access past the end of a sequence.
std::string index_out_of_bounds(std::uint64_t index, std::uint64_t length);
// An assertion that two values differ failed.
std::string assert_not_equal_failed(const std::string& reason, const std::string& left,
                                    const std::string& right);
}  // namespace messages

}  // namespace brenmar_tovask
