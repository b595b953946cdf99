/*
 * Paints title bars into pixel buffers in memory and compares them, pixel by pixel, with what is
 * expected. Look describes a bar at a given scale, TTitleBar::Paint draws it on a Bar's surface,
 * and Drawn renders the same caption on a plain TCanvas as the reference for the text. Shown and
 * TextCell tell what was drawn and where, so the tests read them after Paint. For a state such as
 * pressed or inactive, two bars are painted from looks that differ in that one field and then
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/TitleBar.h"
#include "platform/graphics/TCanvas.h"

namespace {

// A TColor holds red in its low byte while a surface pixel holds it in the high one, so 10930928,
// which is 0xA6CAF0, and 0xF0CAA6 are the same colour.
constexpr TColor kFace = 10930928;  // the menus' colour: red 240, green 202, blue 166
constexpr std::uint32_t kFacePixel = 0xF0CAA6;

struct Bar {
  int Width, Height;
  std::vector<std::uint32_t> Pixels;
  // The pixels start as 0x123456, a colour none of the tests expects, so a pixel the painter
  // leaves out fails its comparison.
  Bar(int w, int h) : Width(w), Height(h), Pixels(static_cast<std::size_t>(w) * h, 0x123456) {}
  // The surface points into Pixels, so the Bar must outlive it. The last field is the row stride,
  // counted in pixels.
  TSurface Surface() { return {Pixels.data(), Width, Height, Width}; }
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// The close box where the Wayland driver puts it: a square of 16 inset 2 from the right end.
TTitleBarLook Look(int width, int k, const std::string& caption) {
  TTitleBarLook look;
  look.Width = width, look.Height = TTitleBar::kHeight * k;
  look.CloseBox = Rect(width - 18 * k, 2 * k, width - 2 * k, 18 * k);
  look.Face = kFace;
  look.Caption = ShortString(caption);
  return look;
}

// The caption's pixels as the canvas draws the dialog font's bold in black on the face.
std::vector<std::uint32_t> Drawn(const ShortString& text, int fontHeight, TSize& size) {
  TCanvas c;
  // Height and style are set before TextExtent because the buffer is sized from its result.
  c.Font().SetHeight(fontHeight);
  c.Font().SetStyle(FontStyleBit(fsBold));
  size = c.TextExtent(text);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.cx) * size.cy, kFacePixel);
  c.Bind({pixels.data(), size.cx, size.cy, size.cx});
  // With a clear brush the text gets no background of its own, so the face colour filled in above
  // stays between the strokes.
  c.Brush().Style = TBrushStyle::bsClear;
  c.Font().SetColor(clBlack);
  c.TextOut(0, 0, text);
  return pixels;
}

TEST(TitleBar, CaptionOnTheFaceWithTheCloseBoxAndALineBeneath) {
  Bar bar(504, 20);
  TTitleBar painter;
  const TTitleBarLook look = Look(bar.Width, 1, "TZV11 - les utilitaires");
  painter.Paint(bar.Surface(), look);
  EXPECT_EQ(painter.Shown(), ShortString("TZV11 - les utilitaires"));
  // The text, as the canvas draws it, at the bar's left, in the middle of the rows above the line.
  TSize size;
  const std::vector<std::uint32_t> want = Drawn(painter.Shown(), -11, size);
  const TRect cell = painter.TextCell();
  EXPECT_EQ(cell.Left, 5);
  EXPECT_EQ(cell.Width(), size.cx);
  EXPECT_EQ(cell.Height(), size.cy);
  // The 19 rows above the line have their middle at 9.5, so top plus bottom should be 19. A cell
  // of even height cannot hit that exactly: 14 rows from row 2 give 2 + 16 = 18, hence the
  // tolerance of 1.
  EXPECT_LE(std::abs((cell.Top + cell.Bottom) - 19), 1);
  int ink = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) {
      ASSERT_EQ(bar.At(cell.Left + x, cell.Top + y),
                want[static_cast<std::size_t>(y) * size.cx + x])
          << x << "," << y;
      ink += want[static_cast<std::size_t>(y) * size.cx + x] == 0;
    }
  // Two blank cells would compare equal too, so some black must have been seen.
  EXPECT_GT(ink, 50);
  // Everything else: the face, the line beneath, the close box.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < bar.Width; ++x) {
      if (cell.Contains(x, y) || look.CloseBox.Contains(x, y)) continue;
      // The line has two thirds of each channel of the face, rounded down: 240, 202, 166 become
      // 160, 134, 110, which is 0xA0866E.
      ASSERT_EQ(bar.At(x, y), y == 19 ? 0xA0866Eu : kFacePixel) << x << "," << y;
    }
  // Raised: white at its top left, black at its bottom right, the cross black at its centre.
  const TRect& box = look.CloseBox;
  EXPECT_EQ(bar.At(box.Left, box.Top), 0xFFFFFFu);
  EXPECT_EQ(bar.At(box.Right - 1, box.Bottom - 1), 0u);
  EXPECT_EQ(bar.At(box.Left + 8, box.Top + 8), 0u);
  EXPECT_EQ(bar.At(box.Left + 2, box.Top + 2), kFacePixel);
}

TEST(TitleBar, CloseBoxSinksWhileHeld) {
  Bar up(300, 20), down(300, 20);
  TTitleBar painter;
  TTitleBarLook look = Look(300, 1, "toolmenu.exe");
  painter.Paint(up.Surface(), look);
  look.ClosePressed = true;
  painter.Paint(down.Surface(), look);
  const TRect& box = look.CloseBox;
  // While the button is held the two bevel colours change places.
  EXPECT_EQ(down.At(box.Left, box.Top), 0u);
  EXPECT_EQ(down.At(box.Right - 1, box.Bottom - 1), 0xFFFFFFu);
  // The cross a step down and right.
  for (int y = box.Top + 2; y < box.Bottom - 3; ++y)
    for (int x = box.Left + 2; x < box.Right - 3; ++x)
      ASSERT_EQ(down.At(x + 1, y + 1), up.At(x, y)) << x << "," << y;
  // Nothing else differs.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < box.Left; ++x) ASSERT_EQ(down.At(x, y), up.At(x, y));
}

TEST(TitleBar, LongCaptionEndsWithAnEllipsisBeforeTheCloseBox) {
  Bar bar(160, 20);
  TTitleBar painter;
  const TTitleBarLook look =
      Look(160, 1, "Impossible de lancer le programme demande depuis le dossier de la suite");
  painter.Paint(bar.Surface(), look);
  const std::string shown(painter.Shown().View());
  // back() and the size minus one below need at least one character, so an empty text has to end
  // the test here.
  ASSERT_FALSE(shown.empty());
  // 0x85 is the ellipsis in Windows-1252. It is a single byte, so dropping one byte leaves the
  // part that must match the start of the caption.
  EXPECT_EQ(shown.back(), '\x85');
  EXPECT_EQ(look.Caption.View().substr(0, shown.size() - 1), shown.substr(0, shown.size() - 1));
  EXPECT_LE(painter.TextCell().Right, look.CloseBox.Left - 4);
  // Nothing of the text between it and the close box.
  for (int y = 0; y < 19; ++y)
    for (int x = painter.TextCell().Right; x < look.CloseBox.Left; ++x)
      ASSERT_EQ(bar.At(x, y), kFacePixel);
}

TEST(TitleBar, GreyedWhileTheWindowHasNotTheKeys) {
  Bar active(300, 20), inactive(300, 20);
  TTitleBar painter;
  TTitleBarLook look = Look(300, 1, "Wayland");
  painter.Paint(active.Surface(), look);
  look.Active = false;
  painter.Paint(inactive.Surface(), look);
  const std::uint32_t grey = TTitleBar::TextPixel(kFace, false);
  EXPECT_NE(grey, 0u);
  EXPECT_NE(grey, kFacePixel);
  int ink = 0;
  for (std::size_t i = 0; i < active.Pixels.size(); ++i) {
    const int x = static_cast<int>(i) % 300, y = static_cast<int>(i) / 300;
    if (look.CloseBox.Contains(x, y)) {
      ASSERT_EQ(inactive.Pixels[i], active.Pixels[i]);
    } else if (active.Pixels[i] == 0) {
      // Black outside the close box is caption text, since the line beneath is a darkened face
      // colour and not black.
      ASSERT_EQ(inactive.Pixels[i], grey);
      ++ink;
    } else {
      ASSERT_EQ(inactive.Pixels[i], active.Pixels[i]);
    }
  }
  EXPECT_GT(ink, 20);
}

TEST(TitleBar, DrawnAtTheBarsScale) {
  Bar bar(400, 40);
  TTitleBar painter;
  const TTitleBarLook look = Look(400, 2, "toolmenu.exe");
  painter.Paint(bar.Surface(), look);
  TSize size;
  // Scale 2 doubles the font height from -11 to -22 and the left margin from 5 to 10.
  const std::vector<std::uint32_t> want = Drawn(painter.Shown(), -22, size);
  const TRect cell = painter.TextCell();
  EXPECT_EQ(cell.Left, 10);
  ASSERT_EQ(cell.Width(), size.cx);
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x)
      ASSERT_EQ(bar.At(cell.Left + x, cell.Top + y),
                want[static_cast<std::size_t>(y) * size.cx + x]);
  // The line and the bevels two pixels wide.
  EXPECT_EQ(bar.At(0, 38), 0xA0866Eu);
  EXPECT_EQ(bar.At(0, 37), kFacePixel);
  const TRect& box = look.CloseBox;
  EXPECT_EQ(bar.At(box.Left + 1, box.Top + 1), 0xFFFFFFu);
  EXPECT_EQ(bar.At(box.Right - 2, box.Bottom - 2), 0u);
}

TEST(TitleBar, TextStaysLegibleOnADarkFace) {
  EXPECT_EQ(TTitleBar::TextPixel(clNavy, true), 0xFFFFFFu);
  EXPECT_EQ(TTitleBar::TextPixel(clBtnFace, true), 0u);
  Bar bar(200, 20);
  TTitleBar painter;
  TTitleBarLook look = Look(200, 1, "Sombre");
  // With an empty close box no bevel adds white, so the white counted below is the caption's.
  look.CloseBox = {};
  look.Face = clNavy;
  painter.Paint(bar.Surface(), look);
  int white = 0;
  for (std::uint32_t p : bar.Pixels) white += p == 0xFFFFFFu;
  EXPECT_GT(white, 20);
  // clNavy has its 0x80 in the blue channel, which is the low byte of a pixel.
  EXPECT_EQ(bar.At(199, 10), 0x000080u);
}

}  // namespace
