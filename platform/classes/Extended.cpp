#include "platform/classes/Extended.h"

#include <bit>

namespace {
constexpr int kBias80 = 16383, kBias64 = 1023;

TExtended80 Pack(bool negative, int exponent, std::uint64_t significand) {
  TExtended80 out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(significand >> (8 * i));
  unsigned word = static_cast<unsigned>(exponent) | (negative ? 0x8000u : 0u);
  out[8] = static_cast<std::uint8_t>(word);
  out[9] = static_cast<std::uint8_t>(word >> 8);
  return out;
}

double FromBits(bool negative, std::uint64_t bits) {
  return std::bit_cast<double>(bits | (negative ? 1ull << 63 : 0));
}
}  // namespace

TExtended80 DoubleToExtended(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  bool negative = bits >> 63;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((1ull << 52) - 1);
  if (exponent == 0x7FF) return Pack(negative, 0x7FFF, (1ull << 63) | (fraction << 11));
  if (exponent == 0) {
    if (fraction == 0) return Pack(negative, 0, 0);
    // A subnormal double is a normal extended: move its leading bit to bit 63.
    int shift = std::countl_zero(fraction);
    return Pack(negative, kBias80 + 63 - 1074 - shift, fraction << shift);
  }
  return Pack(negative, exponent - kBias64 + kBias80, (1ull << 63) | (fraction << 11));
}

double ExtendedToDouble(const TExtended80& b) {
  std::uint64_t sig = 0;
  for (int i = 0; i < 8; ++i) sig |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  unsigned word = b[8] | (b[9] << 8);
  bool negative = word & 0x8000;
  int exponent = static_cast<int>(word & 0x7FFF);
  if (exponent == 0x7FFF) {
    std::uint64_t fraction = (sig << 1) >> 12;
    if ((sig << 1) == 0) return FromBits(negative, 0x7FFull << 52);
    return FromBits(negative, (0x7FFull << 52) | (1ull << 51) | fraction);  // a quiet NaN
  }
  if (sig == 0) return FromBits(negative, 0);
  // value = sig * 2^e2, normalised so that bit 63 of sig is set (unnormals and denormals too).
  int e2 = (exponent == 0 ? 1 : exponent) - kBias80 - 63;
  int lead = std::countl_zero(sig);
  sig <<= lead;
  e2 -= lead;
  int unbiased = e2 + 63;  // value = 1.f * 2^unbiased
  if (unbiased > kBias64) return FromBits(negative, 0x7FFull << 52);
  if (unbiased >= 1 - kBias64) {
    std::uint64_t mantissa = sig >> 11, rest = sig & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (mantissa & 1))) ++mantissa;
    if (mantissa >> 53) mantissa >>= 1, ++unbiased;
    if (unbiased > kBias64) return FromBits(negative, 0x7FFull << 52);
    return FromBits(negative, (static_cast<std::uint64_t>(unbiased + kBias64) << 52) |
                                  (mantissa & ((1ull << 52) - 1)));
  }
  // Subnormal result: count in units of 2^-1074, rounded to nearest even.
  int shift = -(e2 + 1074);  // at least 12 here
  if (shift > 64) return FromBits(negative, 0);
  std::uint64_t units, rest, half;
  if (shift == 64) {
    units = 0, rest = sig, half = 1ull << 63;
  } else {
    units = sig >> shift, rest = sig & ((1ull << shift) - 1), half = 1ull << (shift - 1);
  }
  if (rest > half || (rest == half && (units & 1))) ++units;
  return FromBits(negative, units);  // a carry into bit 52 is the smallest normal, as it should
}
