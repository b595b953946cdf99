// Buttons that shade the same face share it: every image stays byte for byte the one a build of
// that button alone gives, also after one of them changes its colour or its size.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ButtonFixture.h"

using namespace hemitest;

namespace {

// The look the button's properties give, as a build of its own reads it.
THemisphereLook LookOf(THemisphereButton& b) {
  THemisphereLook l;
  l.Width = b.Width(), l.Height = b.Height();
  l.BevelOuter = b.BevelOuter(), l.BevelInner = b.BevelInner(), l.BevelWidth = b.BevelWidth();
  l.BorderStyle = b.BorderStyle(), l.BorderColor = b.BorderColor();
  l.FaceColor = b.FaceColor(), l.FaceShaded = b.FaceShaded();
  l.FaceTransparent = b.FaceTransparent(), l.AttenControl = b.AttenControl();
  l.Caption = b.Caption(), l.Font = &b.Font(), l.Glyph = b.Glyph();
  l.GlyphValid = b.GlyphValid(), l.GlyphShaded = b.GlyphShaded();
  l.GlyphMapped = b.GlyphMapped(), l.GlyphTransparent = b.GlyphTransparent();
  l.NumGlyphs = b.NumGlyphs(), l.GlyphIndex = b.GlyphIndex();
  return l;
}

bool SameBytes(const TBitmap& a, const TBitmap& b) {
  return a.PixelFormat() == b.PixelFormat() && a.SaveToBytes() == b.SaveToBytes();
}

// The button's three images are the ones its look gives when built with nothing shared.
void ExpectAsBuiltAlone(THemisphereButton& b) {
  const THemisphereImages alone =
      BuildHemisphereImages(LookOf(b), [] { return std::make_unique<TBitmap>(); });
  EXPECT_TRUE(SameBytes(b.ImageOut(), *alone.Out)) << "released look";
  EXPECT_TRUE(SameBytes(b.ImageIn(), *alone.In)) << "pressed look";
  EXPECT_TRUE(SameBytes(b.ImageMask(), *alone.Mask)) << "mask";
}

std::unique_ptr<TBitmap> Picture(int w, int h, int seed) {
  auto p = std::make_unique<TBitmap>();
  p->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->Canvas().SetPixel(x, y, (x + y) % 5 == 0 ? clFuchsia : RGB(9 * x + seed, 13 * y, 77));
  return p;
}

struct TShape {
  const char* name;
  int w, h;
  std::function<void(THemisphereButton&)> set;
};

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"the menus' button: bevel 2, border, caption", 110, 30,
       [](THemisphereButton& b) {
         b.SetBevelOuter(THemisphereBevel::hbLowered);
         b.SetBorderStyle(TBorderStyle::bsSingle);
         b.SetBorderColor(clYellow);
       }},
      {"no bevel", 110, 30, [](THemisphereButton&) {}},
      {"both bevels, odd width, stronger relief", 201, 49,
       [](THemisphereButton& b) {
         b.SetBevelOuter(THemisphereBevel::hbRaised);
         b.SetBevelInner(THemisphereBevel::hbLowered);
         b.SetBevelWidth(3);
         b.SetAttenControl(1.7);
       }},
      {"transparent face", 110, 30, [](THemisphereButton& b) { b.SetFaceTransparent(true); }},
      {"flat face, centred glyph", 120, 40,
       [](THemisphereButton& b) {
         b.SetFaceShaded(false);
         b.SetGlyph(Picture(16, 16, 0).get());
       }},
      {"mapped glyph strip, cell 2, on bevels", 150, 44,
       [](THemisphereButton& b) {
         b.SetBevelOuter(THemisphereBevel::hbLowered);
         b.SetBevelInner(THemisphereBevel::hbRaised);
         b.SetGlyph(Picture(48, 16, 3).get());
         b.SetGlyphIndex(2);
         b.SetGlyphMapped(true);
       }},
  };
  return shapes;
}

const char* const kCaptions[] = {"Gestion", "Lecteurs", "Tables vides", "Quitter"};

// Four buttons of one form in the shape, each with its own caption, as a form's are coloured.
std::vector<TTestButton*> FourButtons(TComponent& form, const TShape& s) {
  TFont font;
  font.SetName(ShortString("Arial"));
  font.SetHeight(-11);
  font.SetColor(clNavy);
  std::vector<TTestButton*> buttons;
  for (const char* caption : kCaptions) {
    auto* b = MakeButton(&form, s.w, s.h);
    s.set(*b);
    b->SetFont(font);
    b->SetCaption(ShortString(caption));
    buttons.push_back(b);
  }
  for (TTestButton* b : buttons) {
    b->SetFaceColor(RGB(240, 202, 166));
    b->SetBorderColor(RGB(240, 202, 166));
  }
  return buttons;
}

}  // namespace

TEST(Sharing, SharedImagesAreTheImagesBuiltAlone) {
  for (const TShape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    SharedHemisphereShadings().Clear();
    TTestParent form;
    const unsigned hits = SharedHemisphereShadings().Hits();
    std::vector<TTestButton*> buttons = FourButtons(form, s);
    // Shared indeed: the last three buttons shade nothing of their own in the end.
    EXPECT_GE(SharedHemisphereShadings().Hits() - hits, 6u);
    for (TTestButton* b : buttons) ExpectAsBuiltAlone(*b);
  }
}

TEST(Sharing, AButtonChangedAfterSharingGetsItsOwnImages) {
  for (const TShape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    SharedHemisphereShadings().Clear();
    TTestParent form;
    std::vector<TTestButton*> b = FourButtons(form, s);
    const std::vector<std::uint8_t> before = b[0]->ImageOut().SaveToBytes();

    b[1]->SetFaceColor(RGB(120, 200, 90));
    ExpectAsBuiltAlone(*b[1]);
    // A transparent face shows no colour of its own.
    if (!b[1]->FaceTransparent()) {
      EXPECT_NE(b[1]->ImageOut().SaveToBytes(), before);
    }
    b[2]->SetBounds(0, 0, static_cast<std::int16_t>(s.w + 7), static_cast<std::int16_t>(s.h - 3));
    ExpectAsBuiltAlone(*b[2]);
    if (b[3]->GlyphValid()) {
      // The same size and place of glyph, other pixels.
      b[3]->SetGlyph(Picture(b[3]->Glyph()->Width(), 16, 40).get());
      b[3]->SetGlyphIndex(b[0]->GlyphIndex());
      ExpectAsBuiltAlone(*b[3]);
    }
    // The others keep theirs.
    EXPECT_EQ(b[0]->ImageOut().SaveToBytes(), before);
    ExpectAsBuiltAlone(*b[0]);

    // Back to the shared colour: the shared face again, still the same pixels.
    b[1]->SetFaceColor(RGB(240, 202, 166));
    ExpectAsBuiltAlone(*b[1]);
  }
}

TEST(Sharing, KeepsAFewFacesAndFreesItsTemporaries) {
  SharedHemisphereShadings().Clear();
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 201, 49));
  b->SetBevelOuter(THemisphereBevel::hbLowered);
  std::unique_ptr<TTestButton> a(MakeButton(nullptr, 201, 49));
  a->SetBevelOuter(THemisphereBevel::hbLowered);
  a->SetBevelInner(THemisphereBevel::hbRaised);
  b->created = 0;
  // a's face: only the caption's two looks and the composition's scratch are made.
  b->SetBevelInner(THemisphereBevel::hbRaised);
  EXPECT_EQ(b->created, 3);
  EXPECT_EQ(TCountedBitmap::live, 0);
  ExpectAsBuiltAlone(*b);
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    a->SetBevelInner(THemisphereBevel::hbNone);
    a->created = 0;
    a->failAt = failAt;
    EXPECT_THROW(a->SetBevelInner(THemisphereBevel::hbRaised), std::runtime_error);
    EXPECT_EQ(a->created, failAt);
    EXPECT_EQ(TCountedBitmap::live, 0);
    a->failAt = 0;
  }
  // A few faces at most: the least recently used goes.
  for (int w = 30; w < 60; ++w) b->SetBounds(0, 0, static_cast<std::int16_t>(w), 20);
  EXPECT_EQ(SharedHemisphereShadings().Count(), 4u);
}
