#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/classes/TPersistent.h"
#include "platform/graphics/TFont.h"
#include "platform/graphics/TRect.h"
#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

class TBitmap;

// Raster operations of block transfers (Windows codes).
constexpr std::int32_t cmSrcCopy = 0x00CC0020;     // D := S
constexpr std::int32_t cmNotSrcCopy = 0x00330008;  // D := NOT S
constexpr std::int32_t cmSrcAnd = 0x008800C6;      // D := D AND S
constexpr std::int32_t cmSrcPaint = 0x00EE0086;    // D := D OR S
constexpr std::int32_t cmSrcErase = 0x00440328;    // D := S AND NOT D

enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psClear };
enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
};
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Pixels a canvas draws on: 0x00RRGGBB values, Stride pixels from one row to the next.
struct TSurface {
  std::uint32_t* Bits = nullptr;
  int Width = 0, Height = 0, Stride = 0;
};

// Draws on a surface: a bitmap's own pixels, or the part of a form's surface under a control.
// Coordinates are the canvas's own; Origin is where (0, 0) lies on the surface, and nothing is
// drawn outside Clip (surface coordinates) or outside the surface.
class TCanvas : public TPersistent {
 public:
  TCanvas() = default;
  void Bind(TSurface surface, TPoint origin, TRect clip);
  void Bind(TSurface surface);  // the whole surface, origin (0, 0)
  const TSurface& Surface() const { return surface_; }
  TPoint Origin() const { return origin_; }
  TRect ClipRect() const { return clip_; }  // in surface coordinates

  TPen& Pen() { return pen_; }
  TBrush& Brush() { return brush_; }
  TFont& Font() { return font_; }
  std::int32_t CopyMode = cmSrcCopy;

  // One pixel; reading outside gives -1, writing outside does nothing.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // Fills with the brush colour (whatever the brush style).
  void FillRect(const TRect& r);
  // Outline with the pen (solid or dashed), inside filled with the brush unless bsClear.
  void Rectangle(int x1, int y1, int x2, int y2);
  // The ellipse inscribed in the box (left, top inclusive; right, bottom exclusive): its
  // one-pixel outline in the pen colour (none for psClear), its inside in the brush colour
  // (none for bsClear).
  void Ellipse(int x1, int y1, int x2, int y2);
  // One-to-one block transfer of src on source to dest on this canvas with CopyMode; the
  // sizes are those of dest (no stretching).
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& src);
  // CopyRect from a source of the given bounds whose pixels are made a row at a time:
  // row(x, y, n, d) writes n pixels of source row y from column x on to d. Copies, whatever
  // CopyMode.
  void CopyRows(const TRect& dest, const TRect& bounds, TPoint src,
                const std::function<void(int x, int y, int n, std::uint32_t* d)>& row);
  // The whole bitmap at (x, y) with CopyMode.
  void Draw(int x, int y, const TBitmap& bitmap);

  // Text in Font (face, size, style, colour), top-left corner of its cell at (x, y). With the
  // brush bsClear the background stays; with bsSolid the text's box is filled first.
  TSize TextExtent(const ShortString& text);
  int TextWidth(const ShortString& text) { return TextExtent(text).cx; }
  int TextHeight(const ShortString& text) { return TextExtent(text).cy; }
  void TextOut(int x, int y, const ShortString& text);

  // Called after every drawing operation (a bitmap marks itself changed).
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  TSurface surface_;
  TPoint origin_;
  TRect clip_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
};

// Per-pixel access is hot (button images are computed pixel by pixel): kept inline.
inline TColor TCanvas::Pixel(int x, int y) const {
  x += origin_.X;
  y += origin_.Y;
  if (!clip_.Contains(x, y)) return -1;
  return PixelToColor(surface_.Bits[static_cast<std::ptrdiff_t>(y) * surface_.Stride + x]);
}

inline void TCanvas::SetPixel(int x, int y, TColor color) {
  x += origin_.X;
  y += origin_.Y;
  if (!clip_.Contains(x, y)) return;
  surface_.Bits[static_cast<std::ptrdiff_t>(y) * surface_.Stride + x] =
      ColorToPixel(color < 0 ? ColorToRGB(color) : color);
  Changed();
}
