// Glyph pictures on the face: centred and mapped lookup, strips of cells, transparency.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>

#include "ButtonFixture.h"

using namespace hemitest;

namespace {

// Every glyph pixel tells where it came from: red = 4 * column, green = 8 * row + 2, blue 200.
TColor GlyphColor(int gx, int gy) {
  return RGB(4 * gx, 8 * gy + 2, 200);
}
int ColumnOf(std::uint32_t px) {
  return ((px >> 16) & 0xFF) / 4;
}
int RowOf(std::uint32_t px) {
  return (((px >> 8) & 0xFF) - 2) / 8;
}
bool IsGlyph(std::uint32_t px) {
  return (px & 0xFF) == 200;
}

std::unique_ptr<TBitmap> Picture(int w, int h) {
  auto p = std::make_unique<TBitmap>();
  p->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->Canvas().SetPixel(x, y, GlyphColor(x, y));
  return p;
}

// A flat face (so pixels keep their colour) carrying the picture.
std::unique_ptr<TTestButton> Carrying(TBitmap& picture) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  b->SetFaceShaded(false);
  b->SetGlyphShaded(false);
  b->SetGlyph(&picture);
  return b;
}

}  // namespace

TEST(Glyph, CentredOnePixelPerFacePixel) {
  auto pic = Picture(16, 16);
  auto b = Carrying(*pic);
  EXPECT_TRUE(b->GlyphValid());
  EXPECT_EQ(b->NumGlyphs(), 1);
  const std::uint32_t face = Px(240, 202, 166);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x) {
      const std::uint32_t px = At(b->ImageOut(), x, y);
      const bool inCell = x >= 47 && x <= 62 && y >= 7 && y <= 22;
      if (!inCell || (x == 47 && y == 22)) {  // (0, 15) is the transparent colour
        if (At(b->ImageMask(), x, y) == 0 && y > 0 && y < 29) {
          ASSERT_FALSE(IsGlyph(px)) << x << "," << y;
        }
        continue;
      }
      ASSERT_EQ(px, ColorToPixel(GlyphColor(x - 47, y - 7))) << x << "," << y;
      ASSERT_EQ(At(b->ImageIn(), x, y), px);
    }
  EXPECT_EQ(At(b->ImageOut(), 47, 22), face);

  b->SetGlyphTransparent(false);
  EXPECT_EQ(At(b->ImageOut(), 47, 22), ColorToPixel(GlyphColor(0, 15)));
}

TEST(Glyph, MappedSpreadsTheCellOverTheDome) {
  auto pic = Picture(16, 16);
  auto b = Carrying(*pic);
  b->SetGlyphTransparent(false);
  b->SetGlyphMapped(true);
  for (int y = 1; y < 29; ++y) {
    ASSERT_TRUE(IsGlyph(At(b->ImageOut(), 55, y))) << y;
    EXPECT_EQ(ColumnOf(At(b->ImageOut(), 55, y)), 7) << y;
  }
  // The left rim point (z = 0) takes column 0; along the centre row the columns rise to the
  // right, every one of them shown. Column 15 lies on the right rim at x = 110, beyond the
  // image.
  EXPECT_EQ(ColumnOf(At(b->ImageOut(), 0, 15)), 0);
  std::set<int> columns;
  int last = -1;
  for (int x = 0; x < 110; ++x) {
    const std::uint32_t px = At(b->ImageOut(), x, 15);
    ASSERT_TRUE(IsGlyph(px)) << x;
    ASSERT_GE(ColumnOf(px), last) << x;
    last = ColumnOf(px);
    columns.insert(last);
  }
  EXPECT_EQ(columns.size(), 15u);
  EXPECT_EQ(RowOf(At(b->ImageOut(), 55, 15)), 7);
  // The glyph covers the whole face (checked well inside the rim).
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x) {
      const double u = (x - 55) / 55.0, v = (y - 15) / 15.0;
      if (u * u + v * v < 0.8) {
        ASSERT_TRUE(IsGlyph(At(b->ImageOut(), x, y))) << x << "," << y;
      }
    }
}

// The mapped glyph's angle keeps the signed zeros of the two-argument arc tangent.
TEST(Glyph, MappedGlyphAngleSpecialCases) {
  EXPECT_EQ(MappedGlyphAngle(0.0, -0.0), 0.0);
  EXPECT_TRUE(std::signbit(MappedGlyphAngle(-0.0, -0.0)));
  EXPECT_EQ(MappedGlyphAngle(0.0, 0.0), std::numbers::pi);
  EXPECT_EQ(MappedGlyphAngle(-0.0, 0.0), -std::numbers::pi);
  EXPECT_EQ(MappedGlyphAngle(2.0, -0.0), std::numbers::pi / 2);
  EXPECT_EQ(MappedGlyphAngle(-2.0, 0.0), -std::numbers::pi / 2);
}

TEST(Glyph, StripCellAndTransparentColourFromTheFirstCell) {
  auto pic = Picture(64, 16);
  // Cell 3's pixel (5, 4) gets the colour of the picture's bottom-left pixel.
  pic->Canvas().SetPixel(32 + 5, 4, GlyphColor(0, 15));
  auto b = Carrying(*pic);
  EXPECT_EQ(b->NumGlyphs(), 4);
  EXPECT_EQ(b->GlyphIndex(), 1);
  b->SetGlyphIndex(3);
  EXPECT_EQ(At(b->ImageOut(), 47, 7), ColorToPixel(GlyphColor(32, 0)));
  EXPECT_EQ(At(b->ImageOut(), 62, 22), ColorToPixel(GlyphColor(47, 15)));
  EXPECT_EQ(At(b->ImageOut(), 47 + 5, 7 + 4), Px(240, 202, 166));  // transparent
}

TEST(Glyph, LeftoverColumnsAreNeverShown) {
  auto pic = Picture(50, 16);
  auto b = Carrying(*pic);
  EXPECT_EQ(b->NumGlyphs(), 1);  // 50 is not a multiple of 16
  b->SetNumGlyphs(3);
  for (bool mapped : {false, true})
    for (int index = 1; index <= 3; ++index) {
      b->SetGlyphMapped(mapped);
      b->SetGlyphIndex(static_cast<std::int16_t>(index));
      std::set<int> columns;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 110; ++x)
          if (IsGlyph(At(b->ImageOut(), x, y))) columns.insert(ColumnOf(At(b->ImageOut(), x, y)));
      ASSERT_FALSE(columns.empty());
      EXPECT_EQ(*columns.begin(), 16 * (index - 1)) << mapped << " " << index;
      EXPECT_LE(*columns.rbegin(), 16 * index - 1) << mapped << " " << index;
    }
}

TEST(Glyph, UnshadedGlyphOnAShadedFace) {
  auto pic = Picture(16, 16);
  auto b = Carrying(*pic);
  b->SetFaceShaded(true);
  EXPECT_EQ(At(b->ImageOut(), 55, 15), ColorToPixel(GlyphColor(8, 8)));
  EXPECT_EQ(At(b->ImageIn(), 55, 15), ColorToPixel(GlyphColor(8, 8)));
  EXPECT_NE(At(b->ImageOut(), 30, 15), At(b->ImageIn(), 30, 15));  // the face is shaded

  // Shaded, the glyph takes part in the relief: at the centre S is +-K, K = 1 / sqrt(3), so the
  // grey 100 becomes 100 + round(100 K) = 158 released and 100 - 58 = 42 pressed.
  TBitmap grey;
  grey.SetSize(16, 16);
  grey.Canvas().Brush().Color = RGB(100, 100, 100);
  grey.Canvas().FillRect(Rect(0, 0, 16, 16));
  grey.Canvas().SetPixel(0, 15, clBlack);
  b->SetGlyph(&grey);
  b->SetGlyphShaded(true);
  EXPECT_EQ(At(b->ImageOut(), 55, 15), Grey(158));
  EXPECT_EQ(At(b->ImageIn(), 55, 15), Grey(42));
}

TEST(Glyph, TransparentFaceKeepsGlyphPixelsOpaque) {
  auto pic = Picture(16, 16);
  auto b = Carrying(*pic);
  b->SetFaceTransparent(true);
  EXPECT_EQ(At(b->ImageMask(), 55, 15), 0u);
  EXPECT_EQ(At(b->ImageMask(), 47, 7), 0u);
  EXPECT_EQ(At(b->ImageMask(), 47, 22), 0xFFFFFFu);  // the glyph's transparent colour
  EXPECT_EQ(At(b->ImageMask(), 30, 15), 0xFFFFFFu);
}

TEST(Glyph, NoGlyphClearsTheFlagOnly) {
  auto pic = Picture(64, 16);
  auto b = Carrying(*pic);
  b->SetGlyphIndex(2);
  b->SetGlyph(nullptr);
  EXPECT_FALSE(b->GlyphValid());
  EXPECT_EQ(b->NumGlyphs(), 4);
  EXPECT_EQ(b->GlyphIndex(), 2);
  EXPECT_EQ(b->Glyph()->Width(), 64);
  EXPECT_FALSE(IsGlyph(At(b->ImageOut(), 55, 15)));
  // The picture read back is the private copy: assigning it again changes nothing.
  const unsigned builds = b->RebuildCount();
  b->SetGlyph(b->Glyph());
  EXPECT_EQ(b->RebuildCount(), builds);
}

TEST(Glyph, ImpossibleLayoutsShowNoGlyph) {
  auto pic = Picture(64, 16);
  std::unique_ptr<TTestButton> plain(MakeButton(nullptr, 110, 30));
  plain->SetFaceShaded(false);
  auto b = Carrying(*pic);
  // No cells: nothing to divide by; no glyph pixel.
  b->SetNumGlyphs(0);
  EXPECT_TRUE(SamePixels(b->ImageOut(), plain->ImageOut()));
  b->SetNumGlyphs(-2);
  EXPECT_TRUE(SamePixels(b->ImageOut(), plain->ImageOut()));
  // Cell 4 of 4, then only 2 cells: the cell starts at column 96, beyond the picture.
  b->SetNumGlyphs(4);
  b->SetGlyphIndex(4);
  b->SetNumGlyphs(2);
  EXPECT_TRUE(SamePixels(b->ImageOut(), plain->ImageOut()));
  // 3 cells of 21: cell 4 starts at column 63, the picture's last; only that column shows.
  b->SetNumGlyphs(3);
  std::set<int> columns;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x)
      if (IsGlyph(At(b->ImageOut(), x, y))) columns.insert(ColumnOf(At(b->ImageOut(), x, y)));
  EXPECT_EQ(columns, std::set<int>{63});
}
