// The parts of the Python layer that need no interpreter: binding texts, the borrow flag and
// the narrowing of doubles to floats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "python/borrow_flag.hpp"
#include "python/float_narrowing.hpp"
#include "python/texts.hpp"

namespace texts = brenmar_tovask::python::texts;
using brenmar_tovask::python::BorrowFlag;
using brenmar_tovask::python::narrow_to_float;

TEST(BindingTexts, NameListsJoinLikeTheInterpreter) {
  const std::vector<std::string_view> names{"a", "b", "c", "d"};
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "'a'"},
      {2, "'a' and 'b'"},
      {3, "'a', 'b', and 'c'"},
      {4, "'a', 'b', 'c', and 'd'"},
  };
  for (const auto& [count, expected] : cases) {
    EXPECT_EQ(texts::quoted_name_list(std::span(names).first(count)), expected) << count;
  }
}

TEST(BindingTexts, CountsAndNumber) {
  const std::string full = texts::full_name("Typicality", "__new__");
  EXPECT_EQ(full, "Typicality.__new__()");
  EXPECT_EQ(texts::too_many_positional(full, 1, 1),
            "Typicality.__new__() takes 1 positional arguments but 1 was given");
  EXPECT_EQ(texts::too_many_positional(full, 0, 2),
            "Typicality.__new__() takes 0 positional arguments but 2 were given");
  const std::vector<std::string_view> one{"embeddings"};
  EXPECT_EQ(texts::missing_required(full, one),
            "Typicality.__new__() missing 1 required positional argument: 'embeddings'");
  const std::vector<std::string_view> three{"x", "y", "z"};
  EXPECT_EQ(texts::missing_required("f()", three),
            "f() missing 3 required positional arguments: 'x', 'y', and 'z'");
}

TEST(BorrowFlag, StateTable) {
  BorrowFlag flag;
  EXPECT_EQ(flag.load(), 0);
  ASSERT_TRUE(flag.try_borrow_shared());
  ASSERT_TRUE(flag.try_borrow_shared());
  EXPECT_EQ(flag.load(), 2);
  EXPECT_FALSE(flag.try_borrow_exclusive());  // held shared: refused, unchanged
  EXPECT_EQ(flag.load(), 2);
  flag.release_shared();
  flag.release_shared();
  EXPECT_EQ(flag.load(), 0);

  ASSERT_TRUE(flag.try_borrow_exclusive());
  EXPECT_EQ(flag.load(), -1);
  EXPECT_FALSE(flag.try_borrow_exclusive());
  EXPECT_FALSE(flag.try_borrow_shared());
  EXPECT_EQ(flag.load(), -1);
  flag.release_exclusive();
  EXPECT_EQ(flag.load(), 0);
  EXPECT_TRUE(flag.try_borrow_shared());
}

TEST(FloatNarrowing, RoundsToNearestAndOverflowsToInfinity) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::pair<double, float> cases[] = {
      {0.1, 0.1f},
      {-1.0, -1.0f},
      {1.0 + 0x1p-24, 1.0f},                   // a tie rounds to even (down)
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},    // a tie rounds to even (up)
      {0x1.fffffep127, kLargest},
      {0x1.fffffefffffffp127, kLargest},       // just below halfway to 2^128
      {0x1.ffffffp127, kInf},                  // halfway: ties to even overflow
      {1e39, kInf},
      {-1e39, -kInf},
      {-0x1.fffffefffffffp127, -kLargest},
      {0x1p-150, 0.0f},                        // halfway to the smallest subnormal: even is 0
      {0x1.8p-150, 0x1p-149f},
      {std::numeric_limits<double>::infinity(), kInf},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(narrow_to_float(input), expected) << std::hexfloat << input;
  }
  EXPECT_TRUE(std::signbit(narrow_to_float(-0.0)));
  EXPECT_TRUE(std::isnan(narrow_to_float(std::numeric_limits<double>::quiet_NaN())));
}
