/*
 * Checks text measuring and drawing by comparing what the font engine and the canvas report with
 * the pixels that end up in a bitmap. A test sets the canvas font and brush, takes the extent,
 * draws, then reads the bitmap back pixel by pixel, so measuring and drawing must agree on the
 * same box. Unpainted pixels are expected to be white, which is how ink is told from background.
 * The engine is one shared instance, and the last test empties it between drawings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/TBitmap.h"

namespace {

struct TextCase {
  ShortString Text;
  const char* Name;
  int Height;
  TFontStyles Style;
  // Widths are inclusive bounds in pixels, while the cell height must match exactly. A negative
  // Height gives the em: 16 * 2288 / 2048 = 17.875, so 18, and 11 gives 12.29, so 12.
  int MinWidth, MaxWidth, CellHeight;
};

// Liberation Sans has Arial's metrics: cell = (winAscent 1854 + winDescent 434) / 2048 em.
const TextCase kCases[] = {
    {"Créer les icones"_ss, "Arial", -16, FontStyleBit(fsBold), 110, 150, 18},
    {"Quitter"_ss, "Arial", -11, 0, 30, 45, 12},
};

TEST(Text, ArialResolvesToLiberationSans) {
  for (TFontStyles style : {0u, FontStyleBit(fsBold), FontStyleBit(fsItalic)}) {
    tzv::FontFace& face = tzv::FontEngine::Instance().Face("Arial"_ss, -16, style);
    EXPECT_EQ(face.Family(), "Liberation Sans");
    EXPECT_FALSE(face.SynthesizedBold());  // the real bold and italic faces are there
    EXPECT_FALSE(face.SynthesizedItalic());
  }
}

TEST(Text, MeasuredAndDrawnInsideTheBoxInTheFontColour) {
  for (const TextCase& k : kCases) {
    TBitmap bmp;
    bmp.SetSize(220, 50);
    TCanvas& c = bmp.Canvas();
    c.Font().SetName(ShortString(k.Name));
    c.Font().SetHeight(k.Height);
    c.Font().SetStyle(k.Style);
    c.Font().SetColor(clNavy);
    // With a clear brush the box around the glyphs stays white, so a pixel of another colour is
    // ink. Comparing with exactly clNavy also rules out blended edge pixels.
    c.Brush().Style = TBrushStyle::bsClear;
    TSize size = c.TextExtent(k.Text);
    EXPECT_GE(size.cx, k.MinWidth) << k.Text.ToUtf8();
    EXPECT_LE(size.cx, k.MaxWidth) << k.Text.ToUtf8();
    EXPECT_EQ(size.cy, k.CellHeight) << k.Text.ToUtf8();
    EXPECT_EQ(c.TextWidth(k.Text), size.cx);
    const int x0 = 20, y0 = 10;
    c.TextOut(x0, y0, k.Text);
    int ink = 0;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) {
        TColor p = c.Pixel(x, y);
        if (p == clWhite) continue;
        EXPECT_EQ(p, clNavy) << "at " << x << "," << y;
        EXPECT_TRUE(x >= x0 && x < x0 + size.cx && y >= y0 && y < y0 + size.cy)
            << k.Text.ToUtf8() << " ink outside the box at " << x << "," << y;
        ++ink;
      }
    // The checks in the loop pass when nothing is drawn at all, so the ink must average more than
    // two pixels per column of the box.
    EXPECT_GT(ink, size.cx * 2) << k.Text.ToUtf8();
  }
}

TEST(Text, BoldIsWiderThanRegular) {
  TBitmap bmp;
  TCanvas& c = bmp.Canvas();
  c.Font().SetName("Arial"_ss);
  c.Font().SetHeight(-16);
  int regular = c.TextWidth("Créer les icones"_ss);
  c.Font().SetStyle(FontStyleBit(fsBold));
  EXPECT_GT(c.TextWidth("Créer les icones"_ss), regular);
}

TEST(Text, PositiveHeightIsTheCell) {
  for (int h : {12, 20, 33}) {
    tzv::FontFace& face = tzv::FontEngine::Instance().Face("Arial"_ss, h, 0);
    // A positive height covers ascent and descent together, so the em comes out smaller: 20 * 2048
    // / 2288 is about 17.9.
    EXPECT_EQ(face.Extent("Hg"_ss).cy, h);
    EXPECT_LT(face.PixelSize(), h);  // the em is smaller than the cell
  }
}

TEST(Text, UnknownFamilyFallsBackAndDraws) {
  TBitmap bmp;
  bmp.SetSize(100, 30);
  TCanvas& c = bmp.Canvas();
  c.Font().SetName("No Such Family Zq"_ss);
  c.Font().SetColor(clBlack);
  EXPECT_FALSE(tzv::FontEngine::Instance().Face(c.Font()).Family().empty());
  TSize size = c.TextExtent("Quitter"_ss);
  EXPECT_GT(size.cx, 10);
  c.TextOut(0, 0, "Quitter"_ss);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) ink += c.Pixel(x, y) == clBlack;
  EXPECT_GT(ink, 20);
}

TEST(Text, SolidBrushFillsTheBoxAndUnderlineSpansIt) {
  TBitmap bmp;
  bmp.SetSize(120, 30);
  TCanvas& c = bmp.Canvas();
  c.Font().SetName("Arial"_ss);
  c.Font().SetColor(clRed);
  c.Font().SetStyle(FontStyleBit(fsUnderline));
  c.Brush().Color = clYellow;
  TSize size = c.TextExtent("Quitter"_ss);
  c.TextOut(5, 5, "Quitter"_ss);
  bool fullRedRow = false;
  for (int y = 0; y < 30; ++y) {
    int red = 0;
    for (int x = 0; x < 120; ++x) {
      TColor p = c.Pixel(x, y);
      bool inBox = x >= 5 && x < 5 + size.cx && y >= 5 && y < 5 + size.cy;
      if (!inBox) {
        EXPECT_EQ(p, clWhite) << x << "," << y;
      } else {
        EXPECT_TRUE(p == clYellow || p == clRed) << x << "," << y;
      }
      red += p == clRed;
    }
    // Red outside the box already fails above, so a count equal to the width means an unbroken
    // line from edge to edge. Limiting it to the lower half keeps a line through the middle or top
    // from passing as an underline.
    fullRedRow |= red == size.cx && y > 5 + size.cy / 2;
  }
  EXPECT_TRUE(fullRedRow);
}

// The fonts let go after a form's creation come back for text drawn later (the message dialog),
// the same pixels, for a family known before and for one never asked for.
TEST(Text, DrawnTheSameAfterTheFontsAreLetGo) {
  auto draw = [](const char* family) {
    TBitmap bmp;
    bmp.SetSize(120, 30);
    TCanvas& c = bmp.Canvas();
    c.Font().SetName(ShortString(family));
    c.Font().SetHeight(-16);
    c.Brush().Style = TBrushStyle::bsClear;
    c.TextOut(4, 4, "Quitter"_ss);
    std::vector<TColor> px;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) px.push_back(c.Pixel(x, y));
    return px;
  };
  const std::vector<TColor> arial = draw("Arial");
  // A blank picture would equal another blank one, so the comparisons below need some ink here
  // first.
  EXPECT_NE(std::count(arial.begin(), arial.end(), clWhite), std::ptrdiff_t(arial.size()));
  tzv::FontEngine::Release();
  EXPECT_EQ(draw("Arial"), arial);
  tzv::FontEngine::Release();
  // The first call asks for the family right after the release and the second finds it already
  // used, and both must give the same pixels.
  EXPECT_EQ(draw("Liberation Serif"), draw("Liberation Serif"));
  EXPECT_NE(draw("Liberation Serif"), arial);
}

}  // namespace
