#pragma once
// Roundings of a double to an int, inline: the pixel paths run them for every pixel, and the
// library's are calls without SSE4.1 (the first of which, at start, maps pages of libm). The
// same results as std::nearbyint (half to even), std::floor and std::ceil, which take the
// values too large for the shortcuts.
#include <cmath>

inline int RoundNearest(double v) {
  // Adding and taking away 1.5 * 2^52 rounds in the current (to nearest even) mode.
  constexpr double kShift = 6755399441055744.0;
  if (!(std::fabs(v) < 1e15)) return static_cast<int>(std::nearbyint(v));
  return static_cast<int>((v + kShift) - kShift);
}

inline int RoundDown(double v) {
  if (!(std::fabs(v) < 1e9)) return static_cast<int>(std::floor(v));
  const int t = static_cast<int>(v);  // toward zero
  return t - (v < t);
}

inline int RoundUp(double v) {
  if (!(std::fabs(v) < 1e9)) return static_cast<int>(std::ceil(v));
  const int t = static_cast<int>(v);
  return t + (v > t);
}
