/*
 * Pins down the conversion between double and the ten-byte extended format in both directions. A
 * table of known byte patterns fixes the layout, a list of awkward doubles goes out and comes
 * back, and hand-built significands probe the narrowing step where rounding happens.
 */
#include "platform/classes/Extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {
struct Case {
  double value;
  // Bytes 0 to 7 hold the significand, low byte first, with its leading 1 stored; bytes 8 and 9
  // hold the exponent biased by 0x3FFF, with the sign on top. 100 is 1.5625 * 2^6, so the top
  // significand byte is 0xC8 and the exponent word is 0x4005.
  TExtended80 bytes;
};

TEST(Extended, KnownEncodings) {
  const Case cases[] = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF}},
      {0.5, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F}},
      {2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40}},
      {100.0, {0, 0, 0, 0, 0, 0, 0, 0xC8, 0x05, 0x40}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      // The smallest subnormal double, 2^-1074, is a normal extended.
      {std::numeric_limits<double>::denorm_min(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleToExtended(c.value), c.bytes) << c.value;
    double back = ExtendedToDouble(c.bytes);
    // Compares bits because == takes -0.0 for 0.0 and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.value;
  }
}

TEST(Extended, EveryDoubleRoundTrips) {
  const double values[] = {0.1,
                           -3.75,
                           1e300,
                           -1e-300,
                           10930928.0,
                           4.9e-320,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           1.0 / 3.0};
  for (double v : values) EXPECT_EQ(ExtendedToDouble(DoubleToExtended(v)), v) << v;
  // A NaN is unequal even to itself, so it needs its own check.
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
}

// The 11 bits an extended has beyond a double round to nearest, ties to even.
TEST(Extended, NarrowingRoundsToNearestEven) {
  auto with = [](std::uint64_t sig, unsigned word) {
    TExtended80 e{};
    for (int i = 0; i < 8; ++i) e[i] = static_cast<std::uint8_t>(sig >> (8 * i));
    e[8] = static_cast<std::uint8_t>(word), e[9] = static_cast<std::uint8_t>(word >> 8);
    return ExtendedToDouble(e);
  };
  // With the exponent word 0x3FFF this is exactly 1.0. One ulp of the double is 0x800 here and
  // half an ulp is 0x400, so 0xC00 is 1.5 ulp, a tie between 1 and 2.
  const std::uint64_t one = 1ull << 63;
  const double ulp = std::ldexp(1.0, -52);
  EXPECT_EQ(with(one | 0x3FF, 0x3FFF), 1.0);            // below half: down
  EXPECT_EQ(with(one | 0x400, 0x3FFF), 1.0);            // tie, even stays
  EXPECT_EQ(with(one | 0xC00, 0x3FFF), 1.0 + 2 * ulp);  // tie, odd goes up
  EXPECT_EQ(with(one | 0x401, 0x3FFF), 1.0 + ulp);      // above half: up
  EXPECT_EQ(with(~0ull, 0x3FFF), 2.0);                  // carry into the exponent
  EXPECT_TRUE(std::isinf(with(one, 0x3FFF + 1024)));    // 2^1024 overflows
  EXPECT_EQ(with(one, 0x3FFF - 1075), 0.0);             // 2^-1075: tie to even zero
  // One bit above the tie is enough to round up to the smallest subnormal.
  EXPECT_EQ(with(one | 1, 0x3FFF - 1075), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(with(0x4000000000000000ull, 0x3FFF), 0.5);  // an unnormal: leading bit clear
}
}  // namespace
