#pragma once
// The 80-bit x87 extended format of form streams: the 64-bit significand (explicit integer bit)
// little-endian, then the sign and the 15-bit exponent (bias 16383).
#include <array>
#include <cstdint>

using TExtended80 = std::array<std::uint8_t, 10>;

// Exact: every double has an extended form.
TExtended80 DoubleToExtended(double value);
// Rounded to nearest, ties to even; too large gives infinity, too small a subnormal or zero.
double ExtendedToDouble(const TExtended80& bytes);
