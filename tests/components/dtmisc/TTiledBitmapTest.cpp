/*
 * Checks the tiled picture control and DrawTiled pixel by pixel. Fill gives a picture pixels that
 * encode their own coordinates, so a test can work out the pixel expected at a tiled position, and
 * a shifted tile shows as a wrong value; kUntouched marks what nobody painted. TestParent plays
 * the form: the control paints into its pixel vector and its repaint requests are collected. The
 * last tests send the control through a component stream and examine the copy that is read back.
 */
#include "components/dtmisc/TTiledBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "platform/classes/TextForm.h"
#include "platform/controls/TWinControl.h"

namespace {

constexpr std::uint32_t kUntouched = 0xFE00FE;  // no picture pixel has bit 23 set

// A distinct pixel for every (x, y) of a picture up to 2047 x 1023.
std::uint32_t Pattern(int x, int y) {
  // x takes bits 0 to 10 and y bits 11 to 20, so (4, 2) gives 4 + 4096 = 4100. The largest value,
  // 0x1FFFFF, stays below bit 23 and so cannot equal kUntouched.
  return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 11);
}

void Fill(TBitmap& b, int w, int h, bool pattern) {
  // With w or h zero the loops write no pixel and never ask for a row, so Fill can also make a
  // picture without pixels.
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = pattern ? Pattern(x, y) : kUntouched;
}

// A form surface that records repaint requests.
class TestParent : public TWinControl {
 public:
  TestParent(int w, int h) : TWinControl(nullptr), w_(w), h_(h), pixels(w * h, kUntouched) {
    SetBounds(0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
  }
  // The last w_ is the step from one row to the next: rows lie end to end without padding, which
  // At relies on too.
  TSurface ClientSurface() override { return {pixels.data(), w_, h_, w_}; }
  // Only notes the request and paints nothing; a test that wants pixels calls PaintRect itself.
  void InvalidateRect(const TRect& r, bool erase) override { requests.push_back({r, erase}); }
  std::uint32_t At(int x, int y) const { return pixels[y * w_ + x]; }

  struct Request {
    TRect r;
    bool erase;
  };
  int w_, h_;
  std::vector<std::uint32_t> pixels;
  std::vector<Request> requests;
};

struct TileCase {
  const char* name;
  // The tile is tw by th and the area to cover w by h.
  int tw, th, w, h;
};
// Printed by name: the default printer shows the bytes, the pointer's among them, so the test
// names that CTest lists would change from one build to the next.
void PrintTo(const TileCase& c, std::ostream* os) {
  *os << c.name;
}

class DrawTiledTest : public testing::TestWithParam<TileCase> {};

TEST_P(DrawTiledTest, TilesFromTheTopLeftAndTouchesNothingOutside) {
  const TileCase c = GetParam();
  TBitmap tile, target;
  Fill(tile, c.tw, c.th, true);
  const int left = 3, top = 2;
  // The target is larger than the area on all four sides: 3 columns to the left and 4 to the
  // right, 2 rows above and 3 below. Painting past any edge therefore hits a kUntouched pixel.
  Fill(target, c.w + 7, c.h + 5, false);
  DrawTiled(target.Canvas(), tile, Rect(left, top, left + c.w, top + c.h));
  int wrong = 0;
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x) {
      // A tile without pixels makes inside false everywhere, which also keeps the remainders below
      // from dividing by zero.
      bool inside =
          c.tw > 0 && c.th > 0 && x >= left && x < left + c.w && y >= top && y < top + c.h;
      // In NarrowLastColumn the area's columns 501 to 503 give remainders 0 to 2, so the tile's
      // first three columns are expected again.
      std::uint32_t want = inside ? Pattern((x - left) % c.tw, (y - top) % c.th) : kUntouched;
      // wrong counts each mismatch, but only the first five are printed, so a shifted tile does
      // not flood the log.
      if (target.ScanLine(y)[x] != want && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << target.ScanLine(y)[x]
                      << " want " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// The lambda turns a case's name into the test's suffix, so names must differ and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawTiledTest,
    testing::Values(TileCase{"OneCutTile", 450, 390, 450, 385},  // the picture's top-left part
                    TileCase{"NarrowLastColumn", 501, 434, 504, 434},  // 3 pixels, no extra row
                    TileCase{"WholeTiles", 100, 50, 300, 200},         // 3 x 4
                    TileCase{"ZeroWide", 30, 20, 0, 40}, TileCase{"ZeroHigh", 30, 20, 40, 0},
                    TileCase{"PictureWithoutPixels", 0, 20, 40, 40}),
    [](const testing::TestParamInfo<TileCase>& p) { return std::string(p.param.name); });

TEST(TTiledBitmap, StartsFiftySquareEmptyAndNotOpaque) {
  TTiledBitmap tb(nullptr);
  EXPECT_EQ(tb.Width(), 50);
  EXPECT_EQ(tb.Height(), 50);
  EXPECT_TRUE(tb.Bitmap().Empty());
  EXPECT_FALSE(tb.ControlStyle() & csOpaque);
}

TEST(TTiledBitmap, OpaqueExactlyWithAPictureAndEveryChangeRepaints) {
  TestParent form(80, 60);
  TTiledBitmap tb(nullptr);
  tb.SetParent(&form);
  TBitmap picture, other, empty;
  Fill(picture, 16, 12, true);
  Fill(other, 8, 8, true);
  // Loading these bytes into the control's own Bitmap goes round SetBitmap, so that step shows
  // that the control also notices a change made inside its bitmap.
  const std::vector<std::uint8_t> bmp = other.SaveToBytes();

  struct Step {
    const char* what;
    std::function<void()> change;
    bool opaque;
  } steps[] = {
      {"picture", [&] { tb.SetBitmap(picture); }, true},
      {"empty", [&] { tb.SetBitmap(empty); }, false},
      {"loaded into Bitmap", [&] { tb.Bitmap().LoadFromBytes(bmp); }, true},
      {"picture again", [&] { tb.SetBitmap(picture); }, true},
  };
  // The steps share one control and their order matters: the last one has to replace a picture by
  // a picture for the erase check after the loop.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    form.requests.clear();
    s.change();
    EXPECT_EQ(static_cast<bool>(tb.ControlStyle() & csOpaque), s.opaque);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(form.requests.empty());
    EXPECT_EQ(form.requests.back().r, tb.BoundsRect());
  }
  // Picture over picture: the parent is not asked to erase beneath it.
  EXPECT_FALSE(form.requests.back().erase);
  // Row 11 and column 15 are the last of the 16 by 12 picture, so these checks show that the 8 by
  // 8 one was wholly replaced.
  EXPECT_EQ(tb.Bitmap().Width(), 16);
  EXPECT_EQ(tb.Bitmap().ScanLine(11)[15], Pattern(15, 11));
  // The picture was copied: changing the original leaves the control's alone.
  picture.ScanLine(0)[0] = 0x123456;
  EXPECT_EQ(tb.Bitmap().ScanLine(0)[0], Pattern(0, 0));
}

TEST(TTiledBitmap, PaintsTilesWithAPictureAndOnlyInDesignTheOutlineWithout) {
  struct Case {
    const char* what;
    bool picture, designing;
  } cases[] = {{"picture", true, false},
               {"empty at run time", false, false},
               {"empty in design", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestParent form(60, 50);
    TTiledBitmap tb(nullptr);
    tb.SetParent(&form);
    // The control covers columns 5 to 44 and rows 4 to 33, the limits that inside and border use
    // below.
    tb.SetBounds(5, 4, 40, 30);
    if (c.picture) {
      TBitmap picture;
      Fill(picture, 16, 12, true);
      tb.SetBitmap(picture);
    }
    tb.SetDesigning(c.designing);
    form.PaintRect(Rect(0, 0, 60, 50), false);
    int outline = 0, gaps = 0, wrong = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        std::uint32_t p = form.At(x, y);
        bool inside = x >= 5 && x < 45 && y >= 4 && y < 34;
        bool border = inside && (x == 5 || x == 44 || y == 4 || y == 33);
        // With a picture, each inside pixel must match its tile. In design, a border pixel is
        // sorted as outline (0), gap (untouched) or wrong. Whatever is left must be untouched,
        // which includes the interior of the outline.
        if (c.picture && inside)
          wrong += p != Pattern((x - 5) % 16, (y - 4) % 12);
        else if (c.designing && border)
          (p == 0 ? outline : p == kUntouched ? gaps : wrong)++;
        else
          wrong += p != kUntouched;
      }
    EXPECT_EQ(wrong, 0);
    if (c.designing) {
      // The border has 2 * 40 + 2 * 28 = 136 pixels, so a minimum of 20 for each kind shows a
      // dashed line without fixing the length of the dashes.
      EXPECT_GT(outline, 20);  // dashed: drawn in the pen colour...
      EXPECT_GT(gaps, 20);     // ...with gaps between the dashes
    }
  }
}

}  // namespace

namespace {

TEST(TTiledBitmap, TravelsThroughAFormStreamWithItsPicture) {
  TTiledBitmap tb(nullptr);
  tb.SetName("TiledBitmap1"_ss);
  tb.SetAlign(TAlign::alClient);
  TBitmap picture;
  Fill(picture, 5, 3, true);
  tb.SetBitmap(picture);
  const std::vector<std::uint8_t> stream = WriteComponentStream(tb);
  const std::string text = BinaryToText(stream);
  EXPECT_NE(text.find("Align = alClient"), std::string::npos) << text;
  EXPECT_NE(text.find("Bitmap.Data = {"), std::string::npos) << text;
  // Properties still at their default value must stay out of the stream.
  for (const char* defaulted : {"DragCursor", "DragMode", "Enabled", "Visible", "ShowHint"})
    EXPECT_EQ(text.find(defaulted), std::string::npos) << defaulted << "\n" << text;

  std::unique_ptr<TComponent> read(ReadComponentStreamNew(stream, nullptr));
  auto* copy = dynamic_cast<TTiledBitmap*>(read.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->ControlStyle() & csOpaque);
  // Fatal, since the check below reads row 2, column 4, the last pixel of a 5 by 3 picture.
  ASSERT_EQ(copy->Bitmap().Width(), 5);
  ASSERT_EQ(copy->Bitmap().Height(), 3);
  EXPECT_EQ(copy->Bitmap().ScanLine(2)[4], Pattern(4, 2));
}

// The picture read with the form is tiled straight from the file's rows, a repaint of part of
// the form too, and is never decoded into pixels of its own.
TEST(TTiledBitmap, PaintsThePictureReadWithTheFormWithoutDecodingIt) {
  TTiledBitmap tb(nullptr);
  TBitmap picture;
  // Neither side divides the control's 50 by 40 evenly: 50 is 2 * 17 + 16 and 40 is 4 * 9 + 4, so
  // tiles are cut at the right and at the bottom.
  Fill(picture, 17, 9, true);
  tb.SetBitmap(picture);
  const std::vector<std::uint8_t> stream = WriteComponentStream(tb);
  std::unique_ptr<TComponent> read(ReadComponentStreamNew(stream, nullptr));
  auto* copy = dynamic_cast<TTiledBitmap*>(read.get());
  ASSERT_NE(copy, nullptr);
  // The starting point for the checks in the loop: they show that painting decodes nothing only if
  // reading has not done so already.
  ASSERT_FALSE(copy->Bitmap().PixelsDecoded());

  TestParent form(60, 50);
  copy->SetParent(&form);
  copy->SetBounds(3, 2, 50, 40);
  // The partial repaint comes first. It starts on the last row of a tile, (10 - 2) % 9 = 8, and
  // reaches 5 rows below the control's bottom at 42, where nothing may be painted.
  for (const TRect& painted : {Rect(20, 10, 31, 47), Rect(0, 0, 60, 50)}) {
    SCOPED_TRACE(painted.Left);
    form.PaintRect(painted, false);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool inside = x >= 3 && x < 53 && y >= 2 && y < 42 && painted.Contains(x, y);
        wrong += form.At(x, y) != (inside ? Pattern((x - 3) % 17, (y - 2) % 9) : kUntouched);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(copy->Bitmap().PixelsDecoded());
    // Wiped so that the second pass cannot succeed on pixels left by the first.
    form.pixels.assign(form.pixels.size(), kUntouched);
  }
  // form was declared after read and is destroyed before it, so the control is detached while both
  // still exist.
  copy->SetParent(nullptr);
}

}  // namespace
