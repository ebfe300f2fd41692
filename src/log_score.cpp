#include "log_score.hpp"

#include <cmath>

namespace brenmar_tovask {

namespace {
void log_score_into(std::span<const float> values, float strength, float* out) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    // IEEE maxNum against a non-NaN clamp: NaN fails the comparison and takes the clamp.
    const float v = values[k] > kLogScoreClamp ? values[k] : kLogScoreClamp;
    out[k] = strength * std::log(v);
  }
}
}  // namespace

Vector log_score(std::span<const float> values, float strength) {
  Vector out(values.size());
  log_score_into(values, strength, out.data());
  return out;
}

Vector log_score(Vector&& values, float strength) {
  log_score_into(values, strength, values.data());
  return std::move(values);
}

}  // namespace brenmar_tovask
