// The log score that every strategy contributes to a pick: strength · ln(max(value, 1e-8)).
#pragma once

#include <span>

#include "array.hpp"

namespace brenmar_tovask {

// The float nearest 1e-8 (bits 0x322BCC77): the floor of every value before its logarithm.
inline constexpr float kLogScoreClamp = 1e-8f;

// result[k] = strength * logf(maxNum(values[k], 1e-8)); NaN counts as the clamp.
Vector log_score(std::span<const float> values, float strength);
// The same, written over `values`, which it takes over and hands back.
Vector log_score(Vector&& values, float strength);

}  // namespace brenmar_tovask
