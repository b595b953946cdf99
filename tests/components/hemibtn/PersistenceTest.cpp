// A button written to a form stream and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ButtonFixture.h"
#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "platform/classes/TextForm.h"

using namespace hemitest;

namespace {

void Register() {
  RegisterClass(THemisphereButton::StaticClassInfo());
  RegisterClass(TTestParent::StaticClassInfo());
}

// A form with one button, built by code, and its stream.
struct TWritten {
  TTestParent form;
  THemisphereButton* button = new THemisphereButton(&form);
  std::vector<std::uint8_t> bytes;
  explicit TWritten(TBitmap* glyph = nullptr) {
    Register();
    form.SetName(ShortString("Form1"));
    button->SetName(ShortString("Quitter"));
    button->SetParent(&form);
    button->SetBounds(10, 20, 110, 30);
    button->SetFaceColor(10930928);
    button->SetBorderStyle(TBorderStyle::bsSingle);
    button->SetBorderColor(clYellow);
    if (glyph) button->SetGlyph(glyph);
    bytes = WriteComponentStream(form);
  }
};

THemisphereButton* Loaded(TTestParent& into, std::span<const std::uint8_t> bytes) {
  ReadComponentStream(bytes, into);
  EXPECT_EQ(into.ComponentCount(), 1);
  return dynamic_cast<THemisphereButton*>(into.Components(0));
}

}  // namespace

TEST(Persistence, StoredValuesInOrder) {
  TWritten w;
  const std::string text = BinaryToText(w.bytes);
  std::size_t at = 0;
  for (const char* name : {"Left",
                           "Top",
                           "Width",
                           "Height",
                           "AllowAllUp",
                           "AttenControl",
                           "BevelInner",
                           "BevelOuter",
                           "BevelWidth",
                           "BorderColor",
                           "BorderStyle = bsSingle",
                           "Caption",
                           "Down",
                           "FaceColor = 10930928",
                           "FaceShaded",
                           "FaceTransparent",
                           "Font.Color",
                           "Font.Height",
                           "Font.Name",
                           "Font.Style",
                           "GlyphIndex",
                           "GlyphShaded",
                           "GlyphMapped",
                           "GlyphTransparent",
                           "GroupIndex",
                           "NumGlyphs",
                           "GlyphValid = False",
                           "ImageOut",
                           "ImageIn",
                           "ImageMask"}) {
    const std::size_t next = text.find(name, at);
    ASSERT_NE(next, std::string::npos) << name << " after " << at << " in\n" << text;
    at = next;
  }
  EXPECT_EQ(text.find("ImageGlyph"), std::string::npos);
  EXPECT_EQ(text.find("Glyph.Data"), std::string::npos);
  EXPECT_EQ(text.find("Enabled"), std::string::npos);  // platform defaults are left out
  EXPECT_EQ(text.find("Visible"), std::string::npos);
}

TEST(Persistence, LoadingComputesNothingAndPaintsTheStoredImages) {
  TWritten w;
  // The stored colour is changed in the stream: the images stay those that were stored.
  std::string text = BinaryToText(w.bytes);
  const std::size_t at = text.find("FaceColor = 10930928");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 20, "FaceColor = 255");
  const std::vector<std::uint8_t> edited = TextToBinary(text, "edited.txt");

  TTestParent form;
  THemisphereButton* b = Loaded(form, edited);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->FaceColor(), 255);
  EXPECT_EQ(b->RebuildCount(), 0u);
  EXPECT_FALSE(b->IsLoading());
  EXPECT_TRUE(SamePixels(b->ImageOut(), w.button->ImageOut()));
  EXPECT_TRUE(SamePixels(b->ImageIn(), w.button->ImageIn()));
  EXPECT_TRUE(SamePixels(b->ImageMask(), w.button->ImageMask()));
  EXPECT_EQ(b->ImageOut().PixelFormat(), TPixelFormat::pf24bit);

  // Painted on the loaded form: the stored look where the mask is black.
  b->Paint();
  EXPECT_EQ(At(form.surface, 10 + 55, 20 + 15), At(w.button->ImageOut(), 55, 15));
  EXPECT_EQ(At(form.surface, 10, 20), 0xFFFFFFu);  // a corner shows what was there

  // Moving the loaded button does not rebuild; the first real change does.
  b->SetBounds(12, 20, 110, 30);
  EXPECT_EQ(b->RebuildCount(), 0u);
  b->SetFaceColor(10930928);
  EXPECT_EQ(b->RebuildCount(), 1u);
}

TEST(Persistence, GlyphTravelsOnlyWhenValid) {
  TBitmap glyph;
  glyph.SetSize(64, 16);
  glyph.Canvas().Brush().Color = clRed;
  glyph.Canvas().FillRect(Rect(0, 0, 32, 16));
  TWritten w(&glyph);
  w.button->SetGlyphIndex(3);
  w.bytes = WriteComponentStream(w.form);
  const std::string text = BinaryToText(w.bytes);
  EXPECT_NE(text.find("GlyphValid = True"), std::string::npos);
  EXPECT_NE(text.find("ImageGlyph"), std::string::npos);
  EXPECT_LT(text.find("GlyphIndex = 3"), text.find("NumGlyphs = 4"));

  TTestParent form;
  THemisphereButton* b = Loaded(form, w.bytes);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->GlyphValid());
  EXPECT_EQ(b->GlyphIndex(), 3);  // read before NumGlyphs, accepted while loading
  EXPECT_EQ(b->NumGlyphs(), 4);
  EXPECT_TRUE(SamePixels(*b->Glyph(), glyph));
  EXPECT_EQ(b->RebuildCount(), 0u);

  // With the glyph taken away, its picture is no longer written.
  b->SetGlyph(nullptr);
  EXPECT_EQ(BinaryToText(WriteComponentStream(form)).find("ImageGlyph"), std::string::npos);
}

TEST(Persistence, ImageBytesAreOneBmpFile) {
  TWritten w;
  // 110 x 30 at 24 bits: a 54-byte header and 30 rows of 332 bytes.
  const std::vector<std::uint8_t> bmp = w.button->ImageOut().SaveToBytes();
  ASSERT_EQ(bmp.size(), 10014u);
  const std::string raw(w.bytes.begin(), w.bytes.end());
  const std::size_t at = raw.find("ImageOut");
  ASSERT_NE(at, std::string::npos);
  // name, vaBinary (10), a 32-bit length, then "BM".
  const std::size_t value = at + 8;
  EXPECT_EQ(w.bytes[value], 10);
  const std::uint32_t len = w.bytes[value + 1] | (w.bytes[value + 2] << 8) |
                            (w.bytes[value + 3] << 16) | (w.bytes[value + 4] << 24);
  EXPECT_EQ(len, 10014u);
  EXPECT_EQ(raw.substr(value + 5, 2), "BM");
}

TEST(Persistence, FormCompilerHookBuildsTheImages) {
  TTestParent form;
  auto* b = new THemisphereButton(&form);
  b->SetLoading(true);
  b->SetBounds(0, 0, 110, 30);
  b->SetFaceColor(10930928);
  b->SetLoading(false);
  EXPECT_TRUE(b->ImageOut().Empty());
  b->PrepareForWriting();
  EXPECT_EQ(b->ImageOut().Width(), 110);
  // The pressed centre: c - round(c K), K = 1 / sqrt(3), on each channel of (240, 202, 166).
  EXPECT_EQ(At(b->ImageIn(), 55, 15), Px(101, 85, 70));
}
