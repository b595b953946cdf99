#pragma once
#include <cstdint>

struct TPoint {
  std::int16_t X = 0, Y = 0;
};
struct TSize {
  int cx = 0, cy = 0;
};
// Left and Top inclusive, Right and Bottom exclusive.
struct TRect {
  std::int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int l, int t, int r, int b) {
  return {static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
          static_cast<std::int16_t>(b)};
}
