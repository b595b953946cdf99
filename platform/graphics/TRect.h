#pragma once
#include <algorithm>
#include <cstdint>

// Geometry is int; the 16-bit fields of stored properties and of the Win16 records widen into it.
struct TPoint {
  int X = 0, Y = 0;
};
struct TSize {
  int cx = 0, cy = 0;
};
// Left and Top inclusive, Right and Bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Every pixel of r lies in this one (an empty r lies anywhere).
  bool Contains(const TRect& r) const {
    return r.IsEmpty() ||
           (r.Left >= Left && r.Top >= Top && r.Right <= Right && r.Bottom <= Bottom);
  }
  // The overlap; an empty rectangle (Right = Left or Bottom = Top) where the two do not meet.
  TRect Intersect(const TRect& r) const {
    TRect o{std::max(Left, r.Left), std::max(Top, r.Top), std::min(Right, r.Right),
            std::min(Bottom, r.Bottom)};
    o.Right = std::max(o.Right, o.Left);
    o.Bottom = std::max(o.Bottom, o.Top);
    return o;
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  TRect Union(const TRect& r) const {
    if (r.IsEmpty()) return *this;
    if (IsEmpty()) return r;
    return {std::min(Left, r.Left), std::min(Top, r.Top), std::max(Right, r.Right),
            std::max(Bottom, r.Bottom)};
  }
  friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int l, int t, int r, int b) {
  return {l, t, r, b};
}
