// Every text the engines put into an error: the messages of fatal internal errors and the texts
// of the layout's error values. The Python layer's own texts live in src/python/texts.hpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace brenmar_tovask::messages {

// Fatal internal errors: one sentence per kind of failure, used everywhere that kind occurs.
inline constexpr const char* kMissingValue = "an expected value was missing";
inline constexpr const char* kIncompatibleShapes =
    "an array operation failed because the shapes are incompatible";
inline constexpr const char* kCapacityOverflow = "the capacity overflowed";
inline constexpr const char* kShapeTooLarge = "the array shape is too large";
inline constexpr const char* kExpectedSuccess =
    "an operation expected to succeed returned an error: ";
inline constexpr const char* kValueCountMismatch =
    "the number of values does not fill the requested array shape";
// The reason of the failed assertion on the requested neighbour count.
inline constexpr const char* kPositiveK = "num_nearest_neighbors (K) has to be positive";

// "[a, b, ...]".
std::string shape(std::initializer_list<std::uint64_t> dims);
// kShapeTooLarge naming the shape rows × cols.
std::string shape_too_large(std::uint64_t rows, std::uint64_t cols);
// kValueCountMismatch naming the value count and the shape rows × cols.
std::string value_count_mismatch(std::uint64_t values, std::uint64_t rows, std::uint64_t cols);
// A matrix × vector product of incompatible shapes.
std::string incompatible_product(std::uint64_t rows, std::uint64_t cols, std::uint64_t length);
// A row of `length` values that cannot be added to an array of `target` values.
std::string cannot_broadcast(std::uint64_t length, std::uint64_t target);
// "The index of the selected_sample (<i>) is bigger than the number of samples (<n>)".
std::string selected_sample_out_of_range(std::uint64_t index, std::uint64_t count);
// Row selection past the end of a 2-D array.
std::string row_index_out_of_range(std::uint64_t index, std::uint64_t rows);
// Element access past the end of a sequence.
std::string index_out_of_bounds(std::uint64_t index, std::uint64_t length);
// An assertion that two values differ failed.
std::string assert_not_equal_failed(const std::string& reason, const std::string& left,
                                    const std::string& right);

// The layout's errors.
inline constexpr const char* kLayoutErrorPrefix = "PaCMap error: ";
inline constexpr const char* kTooFewSamples = "Sample size must be larger than one";
inline constexpr const char* kEmptyData = "Failed to compute min or max of X: the array is empty";
// `reason` is the index library's own message.
std::string index_construction_failed(const std::string& reason);
std::string index_reserve_failed(const std::string& reason);
// The reason when the index cannot reserve its rows: the text the library itself gives.
inline constexpr const char* kIndexReserveReason = "failed to reserve memory";

// The layout's thread pool could not be started; `cause` is the system's description.
std::string pool_stack_refused(std::uint64_t stack_size, const std::string& cause);
std::string pool_setup_failed(const std::string& cause);
std::string pool_worker_failed(std::uint64_t worker, std::uint64_t workers,
                               std::uint64_t stack_size, const std::string& cause);
std::string pool_out_of_memory(std::uint64_t threads);

}  // namespace brenmar_tovask::messages
