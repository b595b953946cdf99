/*
 * Draws on small bitmaps through TCanvas and reads single pixels back. Most tests use a bitmap's
 * own canvas, while one binds a separate canvas to a bitmap's surface to give it an origin and a
 * clip. Colours pass through the canvas as TColor, with red in the low byte, but ScanLine shows
 * the stored pixel with red on top, so the two views are checked against each other. New bitmaps
 * are white, which is how the tests recognise untouched pixels.
 */
#include <gtest/gtest.h>

#include "platform/graphics/TBitmap.h"

namespace {

TEST(Canvas, PixelOutsideReadsMinusOneAndWritesNothing) {
  TBitmap bmp;
  bmp.SetSize(4, 3);
  TCanvas& c = bmp.Canvas();
  // One point beyond each side and one far away. (4, 0) and (0, 3) are the first positions outside
  // a 4 by 3 bitmap.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {1000, 1000}}) {
    EXPECT_EQ(c.Pixel(x, y), -1);
    c.SetPixel(x, y, clBlack);
  }
  // Checks the whole bitmap, since an unchecked write to (4, 0) could have landed in the next row.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bmp.ScanLine(y)[x], 0xFFFFFFu);
  c.SetPixel(3, 2, clWindowText);  // a system colour resolves
  EXPECT_EQ(c.Pixel(3, 2), clBlack);
  // As a TColor this is 0x030201, yet the stored pixel must read 0x010203.
  c.SetPixel(0, 0, RGB(1, 2, 3));
  EXPECT_EQ(bmp.ScanLine(0)[0], 0x010203u);
}

TEST(Canvas, OriginAndClipLimitDrawing) {
  TBitmap surface;
  surface.SetSize(10, 10);
  TCanvas c;
  // The origin moves what the canvas draws, while the clip is given in surface coordinates:
  // columns 3 to 6 and rows 2 to 4, which makes the 12 pixels counted below.
  c.Bind(surface.Surface(), TPoint{3, 2}, Rect(3, 2, 7, 5));
  c.Brush().Color = clRed;
  c.FillRect(Rect(-5, -5, 50, 50));
  int red = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      EXPECT_EQ(surface.ScanLine(y)[x], inside ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
      red += inside;
    }
  EXPECT_EQ(red, 12);
  EXPECT_EQ(c.Pixel(0, 0), clRed);
  EXPECT_EQ(c.Pixel(4, 0), -1);  // surface (7, 2): outside the clip
}

// The wanted values follow bit by bit. For 0x123456 and 0xF0F0F0, paint ors them to 0xF2F4F6, and
// erase keeps the source bits that are clear in the destination: 0xF0F0F0 & 0xEDCBA9 = 0xE0C0A0.
TEST(Canvas, RasterOperationsOnPixelPairs) {
  struct Case {
    std::int32_t Mode;
    TColor Dest, Src, Want;
  };
  const Case cases[] = {
      {cmSrcCopy, 0x123456, 0xF0F0F0, 0xF0F0F0},    {cmSrcCopy, 0xFFFFFF, 0x000000, 0x000000},
      {cmNotSrcCopy, 0x123456, 0xF0F0F0, 0x0F0F0F}, {cmNotSrcCopy, 0x000000, 0x000000, 0xFFFFFF},
      {cmSrcAnd, 0x123456, 0xF0F0F0, 0x103050},     {cmSrcAnd, 0xFFFFFF, 0x00FF00, 0x00FF00},
      {cmSrcPaint, 0x123456, 0xF0F0F0, 0xF2F4F6},   {cmSrcPaint, 0x000000, 0x0000FF, 0x0000FF},
      {cmSrcErase, 0x123456, 0xF0F0F0, 0xE0C0A0},   {cmSrcErase, 0xFFFFFF, 0xFFFFFF, 0x000000},
      {cmSrcErase, 0x000000, 0xABCDEF, 0xABCDEF},
  };
  for (const Case& k : cases) {
    TBitmap d, s;
    d.SetSize(2, 1);
    s.SetSize(2, 1);
    // Source and destination use different columns, so the copy has to apply the offset between
    // the rectangles.
    d.Canvas().SetPixel(1, 0, k.Dest);
    s.Canvas().SetPixel(0, 0, k.Src);
    d.Canvas().CopyMode = k.Mode;
    d.Canvas().CopyRect(Rect(1, 0, 2, 1), s.Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(d.Canvas().Pixel(1, 0), k.Want)
        << std::hex << k.Mode << " " << k.Dest << " " << k.Src;
    // Inverting a stored pixel of 0 as a 32-bit number would also set its top byte; the stored
    // value must stay within 24 bits.
    EXPECT_EQ(d.ScanLine(0)[1] >> 24, 0u);
    EXPECT_EQ(d.Canvas().Pixel(0, 0), clWhite);  // outside the destination rectangle
  }
}

// The button's paint: the screen shows through where the mask is white, the look where black.
TEST(Canvas, MaskAndLookComposite) {
  const int w = 9, h = 7;
  TBitmap screen, mask, look, b1, b2;
  for (TBitmap* b : {&screen, &mask, &look}) b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      screen.Canvas().SetPixel(x, y, RGB(x * 20, y * 30, 77));
      look.Canvas().SetPixel(x, y, RGB(200, x * 25, y * 35));
    }
  // The bitmap starts white, so pen and brush in black leave a black ellipse on white.
  mask.Canvas().Brush().Color = clBlack;
  mask.Canvas().Pen().Color = clBlack;
  mask.Canvas().Ellipse(0, 0, w, h);
  const TRect all = Rect(0, 0, w, h);
  // Three steps build the picture. Anding the screen with the mask keeps the screen where the mask
  // is white and black elsewhere; erasing the mask with the look keeps the look where the mask is
  // black and black elsewhere. Each pixel is then black in one of the two, so oring them merges
  // both unharmed.
  b1.Assign(screen);
  b1.Canvas().CopyMode = cmSrcAnd;
  b1.Canvas().CopyRect(all, mask.Canvas(), all);
  b2.Assign(mask);
  b2.Canvas().CopyMode = cmSrcErase;
  b2.Canvas().CopyRect(all, look.Canvas(), all);
  b1.Canvas().CopyMode = cmSrcPaint;
  b1.Canvas().CopyRect(all, b2.Canvas(), all);
  int shown = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool button = mask.Canvas().Pixel(x, y) == clBlack;
      shown += button;
      EXPECT_EQ(b1.Canvas().Pixel(x, y), (button ? look : screen).Canvas().Pixel(x, y));
    }
  // Guards against a mask that is nearly all white or entirely black, with which the comparison
  // above would prove little.
  EXPECT_GT(shown, 20);
  EXPECT_LT(shown, w * h);
}

TEST(Canvas, CopyRectClipsToBothSurfaces) {
  TBitmap src, dst;
  src.SetSize(4, 4);
  dst.SetSize(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Canvas().SetPixel(x, y, RGB(x, y, 9));
  // Destination sticks out at the top-left, source at the bottom-right.
  dst.Canvas().CopyRect(Rect(-1, -1, 3, 3), src.Canvas(), Rect(1, 1, 5, 5));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Destination (0, 0) corresponds to source (2, 2), and the source ends at 3. Only a 2 by 2
      // corner is copied, and the rest stays white.
      bool copied = x < 3 && y < 3 && x + 2 < 4 && y + 2 < 4;
      EXPECT_EQ(dst.Canvas().Pixel(x, y), copied ? RGB(x + 2, y + 2, 9) : clWhite) << x << "," << y;
    }
}

// Shifts a row one pixel to the right onto itself. Copying from left to right without care would
// read pixels already overwritten and spread pixel 0's colour over the whole row.
TEST(Canvas, CopyWithinOneSurfaceHandlesOverlap) {
  TBitmap bmp;
  bmp.SetSize(6, 1);
  for (int x = 0; x < 6; ++x) bmp.Canvas().SetPixel(x, 0, RGB(x, 0, 0));
  bmp.Canvas().CopyRect(Rect(1, 0, 6, 1), bmp.Canvas(), Rect(0, 0, 5, 1));
  for (int x = 1; x < 6; ++x) EXPECT_EQ(bmp.Canvas().Pixel(x, 0), RGB(x - 1, 0, 0));
}

TEST(Canvas, DrawPlacesTheWholeBitmap) {
  TBitmap tile, dst;
  tile.SetSize(2, 2);
  tile.Canvas().Brush().Color = clNavy;
  tile.Canvas().FillRect(Rect(0, 0, 2, 2));
  dst.SetSize(5, 5);
  // At (3, 3) the 2 by 2 tile ends exactly in the far corner of the 5 by 5 bitmap.
  dst.Canvas().Draw(3, 3, tile);
  EXPECT_EQ(dst.Canvas().Pixel(3, 3), clNavy);
  EXPECT_EQ(dst.Canvas().Pixel(4, 4), clNavy);
  EXPECT_EQ(dst.Canvas().Pixel(2, 3), clWhite);
}

TEST(Canvas, RectangleOutlineFillAndDashes) {
  TBitmap bmp;
  bmp.SetSize(60, 8);
  TCanvas& c = bmp.Canvas();
  c.Pen().Color = clRed;
  c.Brush().Color = clBlue;
  c.Rectangle(1, 1, 5, 5);
  EXPECT_EQ(c.Pixel(1, 1), clRed);
  EXPECT_EQ(c.Pixel(4, 4), clRed);
  EXPECT_EQ(c.Pixel(2, 2), clBlue);
  EXPECT_EQ(c.Pixel(5, 5), clWhite);  // right and bottom are exclusive

  c.Pen().Style = TPenStyle::psDash;
  // The brush colour is still blue, so a fill that ignored the clear style would show at (30, 4).
  c.Brush().Style = TBrushStyle::bsClear;
  c.Rectangle(10, 1, 60, 8);
  int on = 0, off = 0;
  // Walks the top edge only, counting every colour other than red as a gap.
  for (int x = 10; x < 60; ++x) (c.Pixel(x, 1) == clRed ? on : off)++;
  EXPECT_GT(on, 0);
  EXPECT_GT(off, 0);
  EXPECT_EQ(c.Pixel(10, 1), clRed);    // the pattern starts on
  EXPECT_EQ(c.Pixel(30, 4), clWhite);  // inside stays with bsClear
}

}  // namespace
