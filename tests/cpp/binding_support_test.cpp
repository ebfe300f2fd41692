// The parts of the Python layer that need no interpreter: binding texts, the borrow flag and
// the narrowing of doubles to floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "python/borrow_flag.hpp"
#include "python/float_narrowing.hpp"
#include "python/texts.hpp"

namespace texts = brenmar_tovask::python::texts;
using brenmar_tovask::python::BorrowFlag;
using brenmar_tovask::python::float_round_trip;
using brenmar_tovask::python::narrow_to_float;
using brenmar_tovask::python::narrow_to_floats;

// Like the interpreter, the list puts one name alone, joins two with " and ", and for three or
// more uses commas with ", and" before the last.
TEST(BindingTexts, NameListsJoinLikeTheInterpreter) {
  const std::vector<std::string_view> names{"a", "b", "c", "d"};
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "'a'"},
      {2, "'a' and 'b'"},
      {3, "'a', 'b', and 'c'"},
      {4, "'a', 'b', 'c', and 'd'"},
  };
  for (const auto& [count, expected] : cases) {
    // The first count names of the four are joined, so each case checks one list length.
    EXPECT_EQ(texts::quoted_name_list(std::span(names).first(count)), expected) << count;
  }
}

TEST(BindingTexts, CountsAndNumber) {
  const std::string full = texts::full_name("Typicality", "__new__");
  EXPECT_EQ(full, "Typicality.__new__()");
  // The taken count always keeps the plural "arguments", even at 1; only the given count switches
  // between "was" and "were".
  EXPECT_EQ(texts::too_many_positional(full, 1, 1),
            "Typicality.__new__() takes 1 positional arguments but 1 was given");
  EXPECT_EQ(texts::too_many_positional(full, 0, 2),
            "Typicality.__new__() takes 0 positional arguments but 2 were given");
  const std::vector<std::string_view> one{"embeddings"};
  // A single missing name takes the singular "argument", and three take the plural with the
  // serial-comma list.
  EXPECT_EQ(texts::missing_required(full, one),
            "Typicality.__new__() missing 1 required positional argument: 'embeddings'");
  const std::vector<std::string_view> three{"x", "y", "z"};
  EXPECT_EQ(texts::missing_required("f()", three),
            "f() missing 3 required positional arguments: 'x', 'y', and 'z'");
}

// The flag holds 0 when free, the number of shared borrows when positive, and -1 while one
// exclusive borrow is held.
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
  // While the exclusive borrow is held, both kinds of borrow are refused and the flag stays at -1.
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
  // Each pair is a double and the float it must round to, nearest with ties to even; magnitudes
  // past the largest float become infinity of the same sign.
  const std::pair<double, float> cases[] = {
      {0.1, 0.1f},
      {-1.0, -1.0f},
      {1.0 + 0x1p-24, 1.0f},                 // a tie rounds to even (down)
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},  // a tie rounds to even (up)
      {0x1.fffffep127, kLargest},
      {0x1.fffffefffffffp127, kLargest},  // just below halfway to 2^128
      {0x1.ffffffp127, kInf},             // halfway: ties to even overflow
      {1e39, kInf},
      {-1e39, -kInf},
      {-0x1.fffffefffffffp127, -kLargest},
      {0x1p-150, 0.0f},  // halfway to the smallest subnormal: even is 0
      {0x1.8p-150, 0x1p-149f},
      {std::numeric_limits<double>::infinity(), kInf},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(narrow_to_float(input), expected) << std::hexfloat << input;
  }
  // Negative zero keeps its sign bit, which an equality check against 0.0f could not tell apart.
  EXPECT_TRUE(std::signbit(narrow_to_float(-0.0)));
  EXPECT_TRUE(std::isnan(narrow_to_float(std::numeric_limits<double>::quiet_NaN())));
}

// narrow_to_floats reads doubles from a byte buffer with a stride in bytes and must give, bit for
// bit, what narrow_to_float gives one at a time.
TEST(FloatNarrowing, EightAtATimeGivesTheSameBits) {
  // Hand-picked edges: signed zeros, subnormal and overflow rounding points, infinities and
  // several NaN bit patterns.
  const double specials[] = {0.0,
                             -0.0,
                             0.1,
                             -1.0,
                             0x1p-149,
                             0x1p-150,
                             0x1.8p-150,
                             0x1p-1074,
                             0x1.fffffep127,
                             0x1.fffffefffffffp127,
                             0x1.ffffffp127,
                             0x1.ffffff0000001p127,
                             0x1p128,
                             1e300,
                             -0x1.fffffefffffffp127,
                             -0x1.ffffffp127,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::bit_cast<double>(0x7ff8000000000000ull),
                             std::bit_cast<double>(0xfff0000000000001ull),
                             std::bit_cast<double>(0x7ff0000020000001ull),
                             std::bit_cast<double>(0x7ff7ffffffffffffull)};
  std::vector<double> values(std::begin(specials), std::end(specials));
  // A fixed seed makes every run check the same values.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(std::bit_cast<double>(rng()));  // every exponent, NaNs included
    // rng() >> 11 leaves a 53-bit integer and the exponent runs from -200 to 99, so magnitudes
    // reach from well below the float subnormals to well past the float overflow.
    values.push_back(std::ldexp(double(rng() >> 11), int(rng() % 300) - 200));
  }
  // Step 3 reads every third double, with a stride of 24 bytes, so the stride is honoured and not
  // assumed to be one double.
  for (const std::ptrdiff_t step : {1, 3}) {
    // Counts 0 to 20 go one by one to cover every short tail, then jump by 997; the bound
    // values.size() / step keeps the strided reads inside the vector.
    for (std::size_t count = 0; count <= values.size() / step; count += count < 20 ? 1 : 997) {
      std::vector<float> out(count, -1.0f);
      narrow_to_floats(reinterpret_cast<const char*>(values.data()), step * sizeof(double), count,
                       out.data());
      for (std::size_t k = 0; k < count; ++k) {
        // The check compares bits, so NaN payloads and signs must match too, which a float
        // comparison cannot check since NaN is unequal to itself.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]),
                  std::bit_cast<std::uint32_t>(narrow_to_float(values[k * step])))
            << std::hexfloat << values[k * step] << " step " << step << " count " << count;
      }
    }
  }
}

// The hardware's widening and narrowing, which the compiler must not fold away.
std::uint32_t hardware_round_trip(std::uint32_t bits) {
  volatile float value = std::bit_cast<float>(bits);
  // The volatile stores force a real widening on the hardware, which quiets a signalling NaN.
  volatile double wide = value;
  return std::bit_cast<std::uint32_t>(narrow_to_float(wide));
}

// float_round_trip must give the same bits as the hardware's widening followed by narrow_to_float.
TEST(FloatNarrowing, RoundTripOfAFloatQuietsOnlySignallingNaNs) {
  const std::uint32_t patterns[] = {
      0x00000000, 0x80000000, 0x00000001, 0x3f800000, 0x7f7fffff, 0x7f800000, 0xff800000,
      0x7f800001,  // signalling NaNs: the smallest and largest payloads, either sign
      0x7fbfffff, 0xff800001, 0xffbfffff,
      0x7fc00000,  // quiet NaNs
      0x7fc00001, 0xffffffff,
  };
  for (const std::uint32_t bits : patterns) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float_round_trip(bits)), hardware_round_trip(bits))
        << std::hex << bits;
  }
  // The smallest signalling NaN comes back with only the quiet bit added and its payload kept.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(float_round_trip(0x7f800001)), 0x7fc00001u);
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    // Every exponent, NaNs included, with random sign and fraction.
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    // ASSERT stops at the first mismatch, so a bad pattern is not reported thousands of times.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(float_round_trip(bits)), hardware_round_trip(bits))
        << std::hex << bits;
  }
}
