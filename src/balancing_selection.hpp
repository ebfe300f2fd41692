// Balancing strategy: favours picks that move the class mix towards a target.
#pragma once

#include <cstdint>
#include <span>

#include "array.hpp"

namespace brenmar_tovask {

// 1e-10 as a 32-bit float, added to the row sums, inside the logarithm and before the reciprocal.
inline constexpr float kBalancingEpsilon = 1e-10f;

struct BalancingStrategy {
  Matrix class_matrix;          // n × c, row i holds sample i's per-class values
  Vector target_distribution;   // t class weights
  Vector current_distribution;  // m running class totals of the picks
  float strength = 0.0f;

  // One score per row: -1 / (Σ_j T[j] · ln(P[i][j] + ε) + ε), with P the class proportions
  // if sample i were picked next.
  Vector calculate_scores() const;
  // Adds row idx of class_matrix to current_distribution.
  void update(std::uint64_t idx);
};

// Adds s to every element, in place, and hands the matrix back.
Matrix add_scalar_matrix(Matrix&& matrix, float s);
// ln(x + 1e-10) per element.
Matrix log_eps(const Matrix& matrix);
// -1 / (x + 1e-10) per element.
Vector negative_reciprocal_eps(std::span<const float> values);

}  // namespace brenmar_tovask
