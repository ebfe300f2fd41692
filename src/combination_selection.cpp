#include "combination_selection.hpp"

#include <algorithm>
#include <cmath>

#include "fatal_error.hpp"
#include "log_score.hpp"

namespace brenmar_tovask {

namespace {

// scores := scores ⊕ contribution, broadcasting a length-1 operand; a score vector of length 1
// takes the contribution's length.
void add_broadcast(Vector& scores, Vector&& contribution) {
  const std::size_t a = scores.size();
  const std::size_t b = contribution.size();
  if (a == b || b == 1) {
    add_row_broadcast(scores, contribution);
  } else if (a == 1) {
    const float s = scores[0];
    for (float& c : contribution) c = s + c;
    scores = std::move(contribution);
  } else {
    fatal(messages::kIncompatibleShapes);
  }
}

// n scores must form an array shape (its element count fits a signed 64-bit integer) and a
// buffer whose byte size (4 · n) does too.
void check_score_capacity(std::uint64_t n) {
  if (n >= (std::uint64_t{1} << 63)) fatal(messages::kShapeTooLarge);
  if (n >= (std::uint64_t{1} << 61)) fatal(messages::kCapacityOverflow);
}

// Room reserved up front for the picks: a huge request must not take a huge buffer before
// the first pick fails.
constexpr std::uint64_t kMaxReservedPicks = std::uint64_t{1} << 20;

}  // namespace

void Selection::add_weighting_strategy(Vector weights, float strength) {
  weighting_strategies.emplace_back(std::move(weights), strength);
}

void Selection::add_diversifying_strategy(JoinedRows embeddings, float strength) {
  diversifying_strategies.emplace_back(std::move(embeddings), strength);
}

std::uint64_t select_best_sample(std::span<const float> scores) {
  if (scores.empty()) fatal(messages::kMissingValue);
  std::uint64_t best = 0;
  for (std::uint64_t k = 1; k < scores.size(); ++k) {
    if (std::isunordered(scores[k], scores[best])) fatal(messages::kMissingValue);
    if (scores[k] > scores[best]) best = k;
  }
  return best;
}

Indices Selection::run_selection(std::uint64_t n_total_samples, std::uint64_t n_samples_to_select) {
  Indices picked;
  if (n_samples_to_select == 0) return picked;
  check_score_capacity(n_total_samples);
  picked.reserve(std::min(n_samples_to_select, kMaxReservedPicks));

  // One buffer serves every iteration; each starts from n_total_samples zeros.
  Vector scores;
  for (std::uint64_t iteration = 0; iteration < n_samples_to_select; ++iteration) {
    scores.assign(n_total_samples, 0.0f);
    for (const auto& s : weighting_strategies) {
      add_broadcast(scores, log_score(s.calculate_scores(), s.strength));
    }
    for (const auto& s : diversifying_strategies) {
      add_broadcast(scores, log_score(s.calculate_scores(), s.strength));
    }
    for (const auto& s : balancing_strategies) {
      add_broadcast(scores, log_score(s.calculate_scores(), s.strength));
    }
    for (const std::uint64_t p : picked) scores[p] = kMaskValue;

    const std::uint64_t pick = select_best_sample(scores);

    for (auto& s : weighting_strategies) s.update(pick);
    for (auto& s : diversifying_strategies) s.update(pick);
    for (auto& s : balancing_strategies) s.update(pick);
    picked.push_back(pick);
  }
  return picked;
}

}  // namespace brenmar_tovask
