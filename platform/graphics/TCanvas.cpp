#include "platform/graphics/TCanvas.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/TBitmap.h"

namespace {

std::uint32_t ToPixel(TColor c) {
  return ColorToPixel(ColorToRGB(c));
}

// Writes surface pixels inside a clip rectangle.
struct Plotter {
  const TSurface& S;
  const TRect& Clip;
  void Put(int x, int y, std::uint32_t p) const {
    if (Clip.Contains(x, y)) S.Bits[static_cast<std::ptrdiff_t>(y) * S.Stride + x] = p;
  }
  void Span(int x0, int x1, int y, std::uint32_t p) const {  // [x0, x1)
    if (y < Clip.Top || y >= Clip.Bottom) return;
    x0 = std::max<int>(x0, Clip.Left);
    x1 = std::min<int>(x1, Clip.Right);
    if (x0 >= x1) return;
    std::fill_n(S.Bits + static_cast<std::ptrdiff_t>(y) * S.Stride + x0, x1 - x0, p);
  }
};

// Ellipse rasterisation: a pixel of a W x H box belongs to the filled shape when its centre
// lies inside or on the ellipse with semi-axes W/2 and H/2 about the box centre, computed in
// exact integers, so the shape is symmetric about the centre for odd and even sizes alike.
// The middle row(s) and column(s) are always in it, so the shape touches every side of the box
// even when it is very thin. Each row is one contiguous span; first[j] is its leftmost column,
// the span being [first[j], W - 1 - first[j]].
std::vector<int> EllipseSpans(int w, int h) {
  std::vector<int> first(h);
  const long long w2 = static_cast<long long>(w) * w, h2 = static_cast<long long>(h) * h;
  const int mid = (w - 1) / 2;
  for (int j = 0; j < (h + 1) / 2; ++j) {
    long long py = 2LL * j + 1 - h;
    int l = 0;
    if (py < -1) {
      l = mid;
      for (int i = 0; i < mid; ++i) {
        long long px = 2LL * i + 1 - w;
        if (px * px * h2 + py * py * w2 <= w2 * h2) {
          l = i;
          break;
        }
      }
    }
    first[j] = first[h - 1 - j] = l;
  }
  return first;
}

// One row of a block transfer. The rows never overlap (a copy within one surface reads a
// snapshot), and blocks of 8 let the compiler use vector registers at -O2.
template <class Op>
inline void TransferRow(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n,
                        Op op) {
  int i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) d[i + k] = op(d[i + k], s[i + k]);
  for (; i < n; ++i) d[i] = op(d[i], s[i]);
}

}  // namespace

void TCanvas::Bind(TSurface surface, TPoint origin, TRect clip) {
  surface_ = surface;
  origin_ = origin;
  clip_ = clip.Intersect(Rect(0, 0, surface.Width, surface.Height));
  if (!surface.Bits) clip_ = TRect{};
}

void TCanvas::Bind(TSurface surface) {
  Bind(surface, TPoint{}, Rect(0, 0, surface.Width, surface.Height));
}

void TCanvas::FillRect(const TRect& r) {
  Plotter plot{surface_, clip_};
  std::uint32_t p = ToPixel(brush_.Color);
  for (int y = r.Top; y < r.Bottom; ++y)
    plot.Span(r.Left + origin_.X, r.Right + origin_.X, y + origin_.Y, p);
  Changed();
}

// Windows' cosmetic pen patterns: a dash is 18 pixels on, 6 off; a dot 3 on, 3 off. The pattern
// runs on around the outline, clockwise from the top-left corner.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 += origin_.X, x2 += origin_.X, y1 += origin_.Y, y2 += origin_.Y;
  Plotter plot{surface_, clip_};
  if (brush_.Style != TBrushStyle::bsClear) {
    std::uint32_t fill = ToPixel(brush_.Color);
    for (int y = y1; y < y2; ++y) plot.Span(x1, x2, y, fill);
  }
  if (pen_.Style != TPenStyle::psClear && x2 > x1 && y2 > y1) {
    int on = 1, period = 1;
    if (pen_.Style == TPenStyle::psDash) on = 18, period = 24;
    if (pen_.Style == TPenStyle::psDot) on = 3, period = 6;
    std::uint32_t p = ToPixel(pen_.Color);
    int k = 0;
    auto put = [&](int x, int y) {
      if (k++ % period < on) plot.Put(x, y, p);
    };
    for (int x = x1; x < x2; ++x) put(x, y1);
    for (int y = y1 + 1; y < y2; ++y) put(x2 - 1, y);
    if (y2 - 1 > y1)
      for (int x = x2 - 2; x >= x1; --x) put(x, y2 - 1);
    if (x2 - 1 > x1)
      for (int y = y2 - 2; y > y1; --y) put(x1, y);
  }
  Changed();
}

// The outline is the filled shape's rim: its pixels that have a 4-neighbour outside the shape,
// which makes an 8-connected curve lying exactly on the filled shape.
void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int w = x2 - x1, h = y2 - y1;
  if (w > 0 && h > 0) {
    const int bx = x1 + origin_.X, by = y1 + origin_.Y;
    const std::vector<int> first = EllipseSpans(w, h);
    Plotter plot{surface_, clip_};
    if (brush_.Style != TBrushStyle::bsClear) {
      std::uint32_t fill = ToPixel(brush_.Color);
      for (int j = 0; j < h; ++j) plot.Span(bx + first[j], bx + w - first[j], by + j, fill);
    }
    if (pen_.Style != TPenStyle::psClear) {
      std::uint32_t p = ToPixel(pen_.Color);
      for (int j = 0; j < h; ++j) {
        int l = first[j];
        // Columns left of the neighbouring rows' spans have an empty neighbour above or below.
        int above = j > 0 ? first[j - 1] : w, below = j + 1 < h ? first[j + 1] : w;
        int end = std::min(std::max({l + 1, above, below}), w - l);
        plot.Span(bx + l, bx + end, by + j, p);
        plot.Span(bx + w - end, bx + w - l, by + j, p);
      }
    }
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& src) {
  const TSurface& ss = source.surface_;
  const int dx = dest.Left + origin_.X, dy = dest.Top + origin_.Y;
  const int sx = src.Left + source.origin_.X, sy = src.Top + source.origin_.Y;
  // The destination pixels whose source pixel is inside the source's clip.
  const TRect& sc = source.clip_;
  int x0 = std::max({dx, static_cast<int>(clip_.Left), sc.Left - sx + dx});
  int x1 = std::min({dx + dest.Width(), static_cast<int>(clip_.Right), sc.Right - sx + dx});
  int y0 = std::max({dy, static_cast<int>(clip_.Top), sc.Top - sy + dy});
  int y1 = std::min({dy + dest.Height(), static_cast<int>(clip_.Bottom), sc.Bottom - sy + dy});
  if (x0 < x1 && y0 < y1 && surface_.Bits && ss.Bits) {
    const int n = x1 - x0, rows = y1 - y0;
    // Copying within one buffer reads a snapshot, so overlapping areas come out right.
    const auto end = [](const TSurface& t) {
      return t.Bits + static_cast<std::ptrdiff_t>(t.Height) * t.Stride;
    };
    const std::less<const std::uint32_t*> before;
    const bool sameBuffer = ss.Bits == surface_.Bits ||
                            (before(ss.Bits, end(surface_)) && before(surface_.Bits, end(ss)));
    std::vector<std::uint32_t> snapshot;
    const std::uint32_t* sbase =
        ss.Bits + static_cast<std::ptrdiff_t>(y0 - dy + sy) * ss.Stride + (x0 - dx + sx);
    std::ptrdiff_t sstride = ss.Stride;
    if (sameBuffer) {
      snapshot.resize(static_cast<std::size_t>(n) * rows);
      for (int r = 0; r < rows; ++r)
        std::copy_n(sbase + r * sstride, n, snapshot.data() + static_cast<std::ptrdiff_t>(r) * n);
      sbase = snapshot.data();
      sstride = n;
    }
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t* s = sbase + r * sstride;
      std::uint32_t* d = surface_.Bits + static_cast<std::ptrdiff_t>(y0 + r) * surface_.Stride + x0;
      using P = std::uint32_t;
      switch (CopyMode) {
        case cmNotSrcCopy:
          TransferRow(d, s, n, [](P, P b) { return ~b & 0xFFFFFFu; });
          break;
        case cmSrcAnd:
          TransferRow(d, s, n, [](P a, P b) { return a & b; });
          break;
        case cmSrcPaint:
          TransferRow(d, s, n, [](P a, P b) { return (a | b) & 0xFFFFFFu; });
          break;
        case cmSrcErase:
          TransferRow(d, s, n, [](P a, P b) { return b & ~a & 0xFFFFFFu; });
          break;
        default:  // cmSrcCopy; other modes are not used here and copy too
          TransferRow(d, s, n, [](P, P b) { return b & 0xFFFFFFu; });
          break;
      }
    }
  }
  Changed();
}

void TCanvas::CopyRows(const TRect& dest, const TRect& bounds, TPoint src,
                       const std::function<void(int x, int y, int n, std::uint32_t* d)>& row) {
  const int dx = dest.Left + origin_.X, dy = dest.Top + origin_.Y;
  const int x0 = std::max({dx, static_cast<int>(clip_.Left), bounds.Left - src.X + dx});
  const int x1 =
      std::min({dx + dest.Width(), static_cast<int>(clip_.Right), bounds.Right - src.X + dx});
  const int y0 = std::max({dy, static_cast<int>(clip_.Top), bounds.Top - src.Y + dy});
  const int y1 =
      std::min({dy + dest.Height(), static_cast<int>(clip_.Bottom), bounds.Bottom - src.Y + dy});
  if (x0 < x1 && y0 < y1 && surface_.Bits)
    for (int y = y0; y < y1; ++y)
      row(x0 - dx + src.X, y - dy + src.Y, x1 - x0,
          surface_.Bits + static_cast<std::ptrdiff_t>(y) * surface_.Stride + x0);
  Changed();
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  // Only read from: the bitmap's canvas is bound to its pixels.
  const TCanvas& source = const_cast<TBitmap&>(bitmap).Canvas();
  CopyRect(Rect(x, y, x + bitmap.Width(), y + bitmap.Height()), source,
           Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

TSize TCanvas::TextExtent(const ShortString& text) {
  return tzv::FontEngine::Instance().Face(font_).Extent(text);
}

void TCanvas::TextOut(int x, int y, const ShortString& text) {
  tzv::FontFace& face = tzv::FontEngine::Instance().Face(font_);
  const int sx = x + origin_.X, sy = y + origin_.Y;
  if (brush_.Style != TBrushStyle::bsClear) {
    TSize size = face.Extent(text);
    Plotter plot{surface_, clip_};
    std::uint32_t fill = ToPixel(brush_.Color);
    for (int j = 0; j < size.cy; ++j) plot.Span(sx, sx + size.cx, sy + j, fill);
  }
  face.Draw(surface_, clip_, sx, sy, text, ToPixel(font_.Color()), font_.Style());
  Changed();
}
