// Painting over what is on the screen, and temporary bitmaps freed on every path.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ButtonFixture.h"

using namespace hemitest;

namespace {

// A background that differs at every pixel, so that a wrong pixel cannot go unseen.
void PaintBackground(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.ScanLine(y)[x] = Px(x & 0xFF, y * 2, 77);
}

}  // namespace

TEST(Paint, BackgroundWhereTheMaskIsWhiteLookWhereBlack) {
  TTestParent parent;
  auto* b = MakeButton(&parent, 110, 30);
  b->SetParent(&parent);
  b->SetBounds(30, 20, 110, 30);
  // A transparent face inside an opaque ring: the mask has white inside the ellipse too.
  b->SetBevelOuter(THemisphereBevel::hbLowered);
  b->SetFaceTransparent(true);
  for (bool down : {false, true}) {
    SCOPED_TRACE(down ? "pressed" : "released");
    PaintBackground(parent.surface);
    b->SetDown(down);
    b->Paint();
    const TBitmap& look = down ? b->ImageIn() : b->ImageOut();
    int shown = 0;
    for (int y = 0; y < parent.surface.Height(); ++y)
      for (int x = 0; x < parent.surface.Width(); ++x) {
        const std::uint32_t bg = Px(x & 0xFF, y * 2, 77);
        const int cx = x - 30, cy = y - 20;
        std::uint32_t expected = bg;
        if (cx >= 0 && cy >= 0 && cx < 110 && cy < 30 && At(b->ImageMask(), cx, cy) == 0) {
          expected = At(look, cx, cy);
          ++shown;
        }
        ASSERT_EQ(At(parent.surface, x, y), expected) << x << "," << y;
      }
    EXPECT_GT(shown, 300);
  }
}

TEST(Paint, EmptyMaskDrawsNothing) {
  TTestParent parent;
  auto* b = new TTestButton(&parent);  // never sized: no images
  b->SetParent(&parent);
  PaintBackground(parent.surface);
  b->Paint();
  b->SetDown(true);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(parent.surface, x, y), Px(x, y * 2, 77));
  EXPECT_EQ(b->created, 0);
}

TEST(Scratch, FreedOnSuccess) {
  SharedHemisphereShadings().Clear();  // a face shared from before would make fewer
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 201, 49));
  b->SetBevelOuter(THemisphereBevel::hbLowered);
  b->peak = 0;
  b->created = 0;
  b->SetBevelInner(THemisphereBevel::hbRaised);  // both rings: all seven scratch images
  EXPECT_EQ(b->created, 7);
  EXPECT_EQ(b->peak, 7);
  EXPECT_EQ(TCountedBitmap::live, 0);
}

TEST(Scratch, FreedWhenAStepFails) {
  for (int failAt = 1; failAt <= 7; ++failAt) {
    SCOPED_TRACE(failAt);
    std::unique_ptr<TTestButton> b(MakeButton(nullptr, 201, 49));
    b->SetBevelOuter(THemisphereBevel::hbLowered);
    b->created = 0;
    b->failAt = failAt;
    // Creations 6 and 7 are the rings, made after the discs have been drawn.
    EXPECT_THROW(b->SetBevelInner(THemisphereBevel::hbRaised), std::runtime_error);
    EXPECT_EQ(TCountedBitmap::live, 0);
    b->failAt = 0;
    b->SetBevelWidth(3);  // the button still works afterwards
    EXPECT_EQ(b->ImageOut().Width(), 201);
  }
}

TEST(Scratch, PaintFreesItsBitmapsWhenOneFails) {
  TTestParent parent;
  auto* b = MakeButton(&parent, 110, 30);
  b->SetParent(&parent);
  for (int failAt = 1; failAt <= 2; ++failAt) {
    b->created = 0;
    b->failAt = failAt;
    EXPECT_THROW(b->Paint(), std::runtime_error);
    EXPECT_EQ(TCountedBitmap::live, 0);
  }
  b->failAt = 0;
  b->created = 0;
  b->Paint();
  EXPECT_EQ(b->created, 2);
  EXPECT_EQ(TCountedBitmap::live, 0);
}
