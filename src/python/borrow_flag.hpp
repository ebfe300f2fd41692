// The per-object borrow flag: 0 free, -1 held exclusively, n >= 1 held shared by n holders.
#pragma once

#include <atomic>
#include <cstdint>

namespace brenmar_tovask::python {

class BorrowFlag {
 public:
  static constexpr std::int64_t kFree = 0;
  static constexpr std::int64_t kExclusive = -1;

  // 0 -> -1 in one compare-and-exchange; false (flag unchanged) when held in any way.
  bool try_borrow_exclusive() noexcept {
    std::int64_t expected = kFree;
    return value_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() noexcept { value_.store(kFree, std::memory_order_release); }

  // n -> n + 1, retried on contention; false (flag unchanged) when held exclusively.
  bool try_borrow_shared() noexcept {
    std::int64_t current = value_.load(std::memory_order_relaxed);
    do {
      if (current == kExclusive) return false;
    } while (!value_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void release_shared() noexcept { value_.fetch_sub(1, std::memory_order_release); }

  std::int64_t load() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{kFree};
};

}  // namespace brenmar_tovask::python
