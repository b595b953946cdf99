// A button with a glyph, stored in a text form: formc builds its images with the glyph, formdump
// gives the glyph back unchanged, and the loaded button paints the stored images.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "components/hemibtn/THemisphereButton.h"
#include "platform/classes/TReader.h"
#include "platform/classes/TextForm.h"
#include "platform/controls/TWinControl.h"
#include "platform/forms/TForm.h"
#include "tools/formc/FormCompiler.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) out += "\n      ";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// 16 x 16: blue with a red square in its middle; the bottom-left pixel (blue) is transparent.
void DrawGlyph(TBitmap& g) {
  g.SetSize(16, 16);
  g.Canvas().Brush().Color = clBlue;
  g.Canvas().FillRect(Rect(0, 0, 16, 16));
  g.Canvas().Brush().Color = clRed;
  g.Canvas().FillRect(Rect(4, 4, 12, 12));
}

std::string FormText(const Bytes& glyphBmp) {
  return "object Form1: TForm\n"
         "  object Button1: THemisphereButton\n"
         "    Left = 0\n    Top = 0\n    Width = 110\n    Height = 30\n"
         "    BevelOuter = hbNone\n    FaceColor = 10930928\n    GlyphShaded = False\n"
         "    GlyphValid = True\n"
         "    ImageGlyph = {" +
         Hex(glyphBmp) +
         "}\n"
         "  end\n"
         "end\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The surface a loaded button paints on.
class TSurfaceParent : public TWinControl {
 public:
  TSurfaceParent() : TWinControl(nullptr) { surface.SetSize(110, 30); }
  TSurface ClientSurface() override { return surface.Surface(); }
  void InvalidateRect(const TRect&, bool) override {}
  TBitmap surface;
};

std::uint32_t At(const TBitmap& b, int x, int y) {
  return b.ScanLine(y)[x] & 0xFFFFFF;
}

TEST(GlyphForm, SurvivesFormcAndFormdumpAndPaintsTheStoredImages) {
  RegisterFormClasses();
  TBitmap glyph;
  DrawGlyph(glyph);
  const Bytes glyphBmp = glyph.SaveToBytes();
  const std::string source = FormText(glyphBmp);

  // The real tools, as the build uses them.
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "/glyph.txt") << source;
  ASSERT_EQ(
      std::system(
          (std::string(FORMC_EXE) + " " + dir + "/glyph.txt -o " + dir + "/glyph.res").c_str()),
      0);
  ASSERT_EQ(
      std::system(
          (std::string(FORMDUMP_EXE) + " " + dir + "/glyph.res >" + dir + "/glyph.dump").c_str()),
      0);
  const std::string dumped = ReadFile(dir + "/glyph.dump");
  EXPECT_NE(dumped.find("GlyphValid = True"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("ImageGlyph = {" + Hex(glyphBmp) + "}"), std::string::npos) << dumped;
  // formdump's text compiles back to the same stream.
  const std::string resBytes = ReadFile(dir + "/glyph.res");
  const Bytes res(resBytes.begin(), resBytes.end());
  EXPECT_EQ(CompileTextForm(dumped, "glyph.dump"), res);

  // The stored images are those of a button given the glyph in code.
  std::unique_ptr<TComponent> form(ReadComponentStreamNew(res, nullptr));
  auto* loaded = dynamic_cast<THemisphereButton*>(form->FindComponent("Button1"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->GlyphValid());
  TSurfaceParent parent;
  THemisphereButton fresh(nullptr);
  fresh.SetParent(&parent);
  fresh.SetBounds(0, 0, 110, 30);
  fresh.SetBevelOuter(THemisphereBevel::hbNone);
  fresh.SetFaceColor(10930928);
  fresh.SetGlyphShaded(false);
  fresh.SetGlyph(&glyph);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x) {
      ASSERT_EQ(At(loaded->ImageOut(), x, y), At(fresh.ImageOut(), x, y)) << x << "," << y;
      ASSERT_EQ(At(loaded->ImageMask(), x, y), At(fresh.ImageMask(), x, y)) << x << "," << y;
    }
  // The glyph's red square sits on the face's centre, flat; its blue is transparent.
  EXPECT_EQ(At(loaded->ImageOut(), 55, 15), 0xFF0000u);
  EXPECT_NE(At(loaded->ImageOut(), 48, 8), 0x0000FFu);

  // Painted over a known background: the background where the mask is white, else the look.
  loaded->SetParent(&parent);
  parent.surface.Canvas().Brush().Color = clLime;
  parent.surface.Canvas().FillRect(Rect(0, 0, 110, 30));
  loaded->Paint();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 110; ++x) {
      const bool button = At(loaded->ImageMask(), x, y) == 0;
      ASSERT_EQ(At(parent.surface, x, y), button ? At(loaded->ImageOut(), x, y) : 0x00FF00u)
          << x << "," << y;
    }
}
}  // namespace
