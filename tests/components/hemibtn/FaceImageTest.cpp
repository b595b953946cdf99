// The looks and the mask the button builds: face shading, bevel rings, border, caption.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ButtonFixture.h"

using namespace hemitest;
using Bevel = THemisphereBevel;

namespace {

std::unique_ptr<TTestButton> Button(int w, int h, Bevel outer = Bevel::hbNone,
                                    Bevel inner = Bevel::hbNone, int bw = 2) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, w, h));
  b->SetBevelWidth(static_cast<std::int16_t>(bw));
  b->SetBevelOuter(outer);
  b->SetBevelInner(inner);
  return b;
}

struct TPixelCase {
  int x, y;
  std::uint32_t out, in;
};

void ExpectPixels(const THemisphereButton& b, std::initializer_list<TPixelCase> cases) {
  for (const TPixelCase& c : cases) {
    SCOPED_TRACE("pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    EXPECT_EQ(At(b.ImageOut(), c.x, c.y), c.out);
    EXPECT_EQ(At(b.ImageIn(), c.x, c.y), c.in);
  }
}

}  // namespace

TEST(FaceImage, ShadedFaceBothLooks) {
  auto b = Button(110, 30);
  ASSERT_EQ(b->ImageOut().Width(), 110);
  ASSERT_EQ(b->ImageIn().Height(), 30);
  ASSERT_EQ(b->ImageMask().Width(), 110);
  // Each channel c of (240, 202, 166) is c + round(c * S) released, c - round(c * S) pressed,
  // clamped to 0..255, with S = K (z - u - v), K = 1 / sqrt(3), (u, v) the offset from the
  // centre (55, 15) over the half sizes and z = 1 - |(u, v)|. The centre saturates to white.
  ExpectPixels(*b, {{55, 15, Px(255, 255, 255), Px(101, 85, 70)},    // u = v = 0: S = 0.577
                    {90, 15, Px(202, 170, 140), Px(255, 234, 192)},  // u = 35/55, v = 0: S = -0.157
                    {10, 10, Px(255, 255, 255), Px(64, 54, 44)},     // -45/55, -5/15: S = 0.732
                    {100, 20, Px(97, 81, 67), Px(255, 255, 255)}});  // 45/55, 5/15: S = -0.598
  // The mask is pure black or pure white, black at the centre, white in the corners.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x) {
      const std::uint32_t m = At(b->ImageMask(), x, y);
      ASSERT_TRUE(m == 0 || m == 0xFFFFFF) << x << "," << y;
    }
  EXPECT_EQ(At(b->ImageMask(), 55, 15), 0u);
  EXPECT_EQ(At(b->ImageMask(), 0, 0), 0xFFFFFFu);
  // An even height: row 0 is never reached by the face loop and keeps the new image's white.
  EXPECT_EQ(At(b->ImageOut(), 55, 0), 0xFFFFFFu);
  EXPECT_EQ(At(b->ImageIn(), 55, 0), 0xFFFFFFu);
}

TEST(FaceImage, FlatFaceWhenUnshadedOrUnattenuated) {
  auto flat = Button(110, 30);
  flat->SetAttenControl(0.0);
  EXPECT_TRUE(SamePixels(flat->ImageOut(), flat->ImageIn()));
  // S = 0: the face colour 10930928 = 0xA6CAF0 itself, red in the low byte.
  ExpectPixels(*flat, {{55, 15, Px(240, 202, 166), Px(240, 202, 166)},
                       {10, 10, Px(240, 202, 166), Px(240, 202, 166)}});

  auto unshaded = Button(110, 30);
  unshaded->SetAttenControl(2.5);
  unshaded->SetFaceShaded(false);
  EXPECT_TRUE(SamePixels(unshaded->ImageOut(), flat->ImageOut()));
  EXPECT_TRUE(SamePixels(unshaded->ImageIn(), flat->ImageIn()));
}

TEST(FaceImage, RingGreysLoweredAndRaised) {
  struct TRingCase {
    Bevel outer;
    int x, y, grey;
  };
  // grey = 128 + round(128 K (C - A - B)), (A, B, C) the stamp's unit normal (x right, y down,
  // z up): (+-1, 0, 1) / sqrt(2) on the centre row, (0, +-1, 1) / sqrt(2) on the centre column
  // give 128 or 233; at (30, 5) and (170, 43) (offset (70, 19) from (100, 24)) the normal is
  // (+-0.682, +-0.185, 0.707), giving 116 or 244. Raised flips the sign of A and B.
  const TRingCase cases[] = {
      {Bevel::hbLowered, 199, 24, 233}, {Bevel::hbLowered, 200, 24, 233},
      {Bevel::hbLowered, 100, 47, 233}, {Bevel::hbLowered, 1, 24, 128},
      {Bevel::hbLowered, 0, 24, 128},   {Bevel::hbLowered, 100, 1, 128},
      {Bevel::hbLowered, 30, 5, 116},   {Bevel::hbLowered, 170, 43, 244},
      {Bevel::hbRaised, 1, 24, 233},    {Bevel::hbRaised, 100, 1, 233},
      {Bevel::hbRaised, 199, 24, 128},  {Bevel::hbRaised, 100, 47, 128},
      {Bevel::hbRaised, 30, 5, 244},    {Bevel::hbRaised, 170, 43, 116},
  };
  auto lowered = Button(201, 49, Bevel::hbLowered);
  auto raised = Button(201, 49, Bevel::hbRaised);
  for (const TRingCase& c : cases) {
    const auto& b = c.outer == Bevel::hbLowered ? *lowered : *raised;
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(At(b.ImageOut(), c.x, c.y), Grey(c.grey));
    EXPECT_EQ(At(b.ImageIn(), c.x, c.y), Grey(c.grey));
  }
}

TEST(FaceImage, BorderIsTheCanvasOutlineInsideTheBevel) {
  auto plain = Button(201, 49, Bevel::hbLowered);
  auto bordered = Button(201, 49, Bevel::hbLowered);
  const TColor border = RGB(1, 2, 3);
  bordered->SetBorderColor(border);
  bordered->SetBorderStyle(TBorderStyle::bsSingle);

  TBitmap reference;
  reference.SetSize(201, 49);
  reference.Canvas().Pen().Color = border;
  reference.Canvas().Brush().Style = TBrushStyle::bsClear;
  reference.Canvas().Ellipse(2, 2, 199, 47);

  int outline = 0;
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 201; ++x) {
      const bool onOutline = At(reference, x, y) == Px(1, 2, 3);
      outline += onOutline;
      for (auto [with, without] : {std::pair{&bordered->ImageOut(), &plain->ImageOut()},
                                   std::pair{&bordered->ImageIn(), &plain->ImageIn()}}) {
        if (onOutline)
          ASSERT_EQ(At(*with, x, y), Px(1, 2, 3)) << x << "," << y;
        else
          ASSERT_EQ(At(*with, x, y), At(*without, x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(outline, 400);
}

TEST(FaceImage, TransparentFaceClearsReachedFacePixelsOnly) {
  auto b = Button(110, 30);
  b->SetFaceTransparent(true);
  EXPECT_EQ(At(b->ImageMask(), 55, 15), 0xFFFFFFu);
  EXPECT_EQ(At(b->ImageMask(), 10, 10), 0xFFFFFFu);
  // The top row's centre is not reached by the face loop and stays opaque.
  EXPECT_EQ(At(b->ImageMask(), 55, 0), 0u);

  // With a bevel the ring stays opaque and the face inside it turns transparent.
  auto ringed = Button(201, 49, Bevel::hbLowered);
  ringed->SetFaceTransparent(true);
  EXPECT_EQ(At(ringed->ImageMask(), 1, 24), 0u);
  EXPECT_EQ(At(ringed->ImageMask(), 199, 24), 0u);
  EXPECT_EQ(At(ringed->ImageMask(), 100, 24), 0xFFFFFFu);
}

TEST(FaceImage, CaptionIsDrawnInBothLooksAndKeptOpaqueOnATransparentFace) {
  TFont font;
  font.SetName(ShortString("Arial"));
  font.SetHeight(-16);
  font.SetColor(RGB(0, 0, 128));
  auto b = Button(110, 30);
  b->SetFont(font);
  b->SetCaption(ShortString("Quitter"));
  b->SetFaceTransparent(true);

  // The letters, drawn the way the button places them, on a white picture.
  TBitmap ref;
  ref.SetSize(110, 30);
  ref.Canvas().Font().Assign(font);
  ref.Canvas().Brush().Style = TBrushStyle::bsClear;
  const TSize ext = ref.Canvas().TextExtent(ShortString("Quitter"));
  const int x0 = static_cast<int>(std::nearbyint((110 - 2 - ext.cx) / 2.0));
  const int y0 = static_cast<int>(std::nearbyint((30 - 2 - ext.cy) / 2.0));
  ref.Canvas().TextOut(x0, y0, ShortString("Quitter"));

  int letters = 0;
  for (int y = 1; y < 29; ++y)
    for (int x = 20; x < 90; ++x) {
      if (At(ref, x, y) == 0xFFFFFFu) continue;
      ++letters;
      ASSERT_EQ(At(b->ImageOut(), x, y), At(ref, x, y)) << x << "," << y;
      ASSERT_EQ(At(b->ImageIn(), x, y), At(ref, x, y)) << x << "," << y;
      ASSERT_EQ(At(b->ImageMask(), x, y), 0u) << x << "," << y;
    }
  EXPECT_GT(letters, 30);
}

TEST(FaceImage, BevelTooWideForAFace) {
  // Both bevels of 20 on a height of 30: no face row at all; rings and mask are still drawn.
  auto a = Button(110, 30, Bevel::hbLowered, Bevel::hbRaised, 20);
  auto b = Button(110, 30, Bevel::hbLowered, Bevel::hbRaised, 20);
  b->SetFaceColor(RGB(0, 255, 0));
  EXPECT_TRUE(SamePixels(a->ImageOut(), b->ImageOut()));
  EXPECT_TRUE(SamePixels(a->ImageIn(), b->ImageIn()));
  EXPECT_EQ(At(a->ImageMask(), 55, 15), 0u);
  EXPECT_EQ(At(a->ImageMask(), 0, 0), 0xFFFFFFu);
  const std::uint32_t rim = At(a->ImageOut(), 0, 15);  // the outer ring's left side: grey
  EXPECT_EQ(rim, Grey(rim & 0xFF));
  EXPECT_NE(rim, 0u);
}

TEST(FaceImage, LoneInnerBevelSitsFurtherInWhenTheWidthIsOdd) {
  // Even width: a lone inner bevel is the same ring as a lone outer one.
  auto outer2 = Button(201, 49, Bevel::hbLowered, Bevel::hbNone, 2);
  auto inner2 = Button(201, 49, Bevel::hbNone, Bevel::hbLowered, 2);
  EXPECT_TRUE(SamePixels(outer2->ImageOut(), inner2->ImageOut()));
  EXPECT_TRUE(SamePixels(outer2->ImageIn(), inner2->ImageIn()));

  // Odd width: the visible pixels agree, but the band reaches one pixel less far out, which
  // shows beyond the mask as more pixels that no stamp reached (left white).
  auto outer3 = Button(201, 49, Bevel::hbLowered, Bevel::hbNone, 3);
  auto inner3 = Button(201, 49, Bevel::hbNone, Bevel::hbLowered, 3);
  int whiteOuter = 0, whiteInner = 0;
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 201; ++x) {
      if (At(outer3->ImageMask(), x, y) == 0) {
        ASSERT_EQ(At(inner3->ImageOut(), x, y), At(outer3->ImageOut(), x, y)) << x << "," << y;
        continue;
      }
      const bool wo = At(outer3->ImageOut(), x, y) == 0xFFFFFFu;
      const bool wi = At(inner3->ImageOut(), x, y) == 0xFFFFFFu;
      if (wo) {
        ASSERT_TRUE(wi) << x << "," << y;
      }
      whiteOuter += wo;
      whiteInner += wi;
    }
  EXPECT_GT(whiteInner, whiteOuter);
  // The ring grey at the left and right of the centre row: normal (+-1, 0, 1) / sqrt(2), grey
  // 128 + round(128 K (C - A - B)) = 128 or 233 as in RingGreysLoweredAndRaised.
  EXPECT_EQ(At(inner3->ImageOut(), 1, 24), Grey(128));
  EXPECT_EQ(At(inner3->ImageOut(), 199, 24), Grey(233));
}

TEST(FaceImage, BothBevelsStackRingsAroundTheFace) {
  auto b = Button(201, 49, Bevel::hbLowered, Bevel::hbRaised, 2);
  const std::uint32_t out = At(b->ImageOut(), 100, 24), in = At(b->ImageIn(), 100, 24);
  EXPECT_NE(out, in);  // the face is shaded in opposite directions
  // Ring greys as in RingGreysLoweredAndRaised: normal (+-1, 0, 1) / sqrt(2) gives 128 or 233.
  ExpectPixels(*b, {
                       {1, 24, Grey(128), Grey(128)},    // outer ring, lowered
                       {199, 24, Grey(233), Grey(233)},  // outer ring, lowered
                       {3, 24, Grey(233), Grey(233)},    // inner ring, raised
                       {197, 24, Grey(128), Grey(128)},  // inner ring, raised
                   });
  // Inside the face the lit look is brighter on the upper left than on the lower right.
  EXPECT_GT(At(b->ImageOut(), 40, 12) & 0xFF, At(b->ImageOut(), 160, 36) & 0xFF);
}

TEST(FaceImage, TooSmallKeepsTheImages) {
  auto b = Button(110, 30);
  TBitmap before;
  before.Assign(b->ImageOut());
  const unsigned builds = b->RebuildCount();
  b->SetBounds(0, 0, 1, 30);
  b->SetFaceColor(clRed);
  b->SetBounds(0, 0, 40, 1);
  EXPECT_EQ(b->RebuildCount(), builds);
  EXPECT_TRUE(SamePixels(b->ImageOut(), before));
}
