/*
 * Tests reading, writing, copying and drawing of TBitmap against BMP files assembled byte by byte
 * in MakeBmp, so that an error shared by the bitmap's reader and writer cannot hide itself. Most
 * tests load such a file, act on the bitmap and compare either its pixels or the bytes it saves.
 * ChangeCounter counts the notifications, and BinaryFiler stands in for a form reader or writer.
 * The last test follows pictures that are not yet decoded, where the order of calls matters
 * because asking for a scan line decodes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/classes/TFiler.h"
#include "platform/graphics/TBitmap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fields of a BMP are little-endian. The top byte is made unsigned before its shift, since a byte
// of 0x80 or more shifted by 24 as an int would reach the sign bit.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8;
}
// Negative values arrive here converted to unsigned, so -3 is stored as FD FF FF FF, the two's
// complement form a signed field needs.
void W32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void W16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}

// A BMP file written by hand from the format's description (not through TBitmap).
Bytes MakeBmp(int w, int h, int bits, int ppm, const std::vector<std::uint32_t>& table,
              const std::function<std::uint32_t(int, int)>& value, bool topDown = false) {
  // Each row is padded to a multiple of 4 bytes. Five pixels of 24 bits need 15 bytes: (120 + 31)
  // / 32 is 4, times 4 gives 16.
  std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  // The file header takes 14 bytes and the info header 40. A table of 256 entries of 4 bytes puts
  // the pixels at 54 + 1024 = 1078.
  std::size_t offset = 54 + 4 * table.size();
  // Starting from zeros settles what is not written below: the reserved and compression fields,
  // the fourth byte of each table entry and the row padding. Comparisons of whole files rely on
  // these being 0.
  Bytes b(offset + stride * h, 0);
  b[0] = 'B', b[1] = 'M';
  W32(b, 2, static_cast<std::uint32_t>(b.size()));
  W32(b, 10, static_cast<std::uint32_t>(offset));
  W32(b, 14, 40);
  W32(b, 18, w);
  // A negative height marks a file whose first stored row is the top one.
  W32(b, 22, static_cast<std::uint32_t>(topDown ? -h : h));
  W16(b, 26, 1);
  W16(b, 28, static_cast<std::uint16_t>(bits));
  W32(b, 34, static_cast<std::uint32_t>(stride * h));
  W32(b, 38, ppm);
  W32(b, 42, ppm);
  // The number of colours used and the number of important ones are both written as the full table
  // size, or 0 when there is no table.
  W32(b, 46, static_cast<std::uint32_t>(table.size()));
  W32(b, 50, static_cast<std::uint32_t>(table.size()));
  for (std::size_t i = 0; i < table.size(); ++i) {
    b[54 + 4 * i] = table[i] & 0xFF;
    b[55 + 4 * i] = (table[i] >> 8) & 0xFF;
    b[56 + 4 * i] = (table[i] >> 16) & 0xFF;
  }
  for (int y = 0; y < h; ++y) {
    // y counts from the top of the picture. In a bottom-up file of 3 rows, row 0 is therefore
    // stored at position 2, the last.
    std::uint8_t* row = b.data() + offset + stride * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t v = value(x, y);
      if (bits == 8) {
        row[x] = static_cast<std::uint8_t>(v);
      } else {
        row[3 * x] = v & 0xFF, row[3 * x + 1] = (v >> 8) & 0xFF, row[3 * x + 2] = v >> 16;
      }
    }
  }
  return b;
}

// A 256-entry table in which entries 200..255 repeat earlier colours, so that only kept
// indices (not colours) can write the file back unchanged.
std::vector<std::uint32_t> TableWithRepeats() {
  std::vector<std::uint32_t> t(256);
  // The factor is 0x254A6F. It is odd, so multiples of it by 0 to 199 stay distinct after the cut
  // to 24 bits, and the only repeats in the table are those made by the next loop.
  for (int i = 0; i < 200; ++i) t[i] = (i * 0x010203u * 37u) & 0xFFFFFF;
  for (int i = 200; i < 256; ++i) t[i] = t[i - 200];
  return t;
}

// Receives a bitmap's OnChange through TNotifyEvent::Of, which binds the address of the counter.
struct ChangeCounter : TObject {
  int Count = 0;
  void OnChange(TObject*) { ++Count; }
};

TEST(BmpWrite, NewTwentyFourBitLayout) {
  struct Case {
    int W, H;
    std::size_t FileSize;
  };
  // Both widths need padding. 110 pixels take 330 bytes, padded to 332, and 332 * 30 + 54 = 10014.
  // 201 pixels take 603, padded to 604, and 604 * 49 + 54 = 29650.
  for (Case c : {Case{110, 30, 10014}, Case{201, 49, 29650}}) {
    TBitmap bmp;
    EXPECT_TRUE(bmp.Empty());
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
    bmp.SetSize(c.W, c.H);
    Bytes b = bmp.SaveToBytes();
    ASSERT_EQ(b.size(), c.FileSize);
    // Works the padded row size back from the expected file size, giving 332 and 604.
    std::size_t stride = (c.FileSize - 54) / c.H;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), c.FileSize);
    EXPECT_EQ(U32(b, 6), 0u);  // reserved
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.W));
    EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.H));
    EXPECT_EQ(U16(b, 26), 1);
    EXPECT_EQ(U16(b, 28), 24);
    EXPECT_EQ(U32(b, 30), 0u);
    EXPECT_EQ(U32(b, 34), stride * c.H);
    EXPECT_EQ(U32(b, 38), 0u);
    EXPECT_EQ(U32(b, 42), 0u);
    EXPECT_EQ(U32(b, 46), 0u);
    EXPECT_EQ(U32(b, 50), 0u);
    EXPECT_EQ(b[54], 0xFF);         // new pixels are white
    EXPECT_EQ(b[54 + 3 * c.W], 0);  // row padding
  }
}

TEST(BmpWrite, EightBitRoundTripsByteForByte) {
  struct Case {
    int W, H, Ppm;
    std::size_t FileSize;
  };
  auto table = TableWithRepeats();
  // The sizes are 1078 bytes of headers and table plus padded rows: 452 * 390 = 176280 makes
  // 177358, and 504 * 434 = 218736 makes 219814.
  for (Case c : {Case{450, 390, 0, 177358}, Case{501, 434, 2835, 219814}}) {
    Bytes in = MakeBmp(c.W, c.H, 8, c.Ppm, table, [](int x, int y) {
      return static_cast<std::uint32_t>((x * 7 + y * 13) % 256);
    });
    ASSERT_EQ(in.size(), c.FileSize);
    TBitmap bmp;
    bmp.LoadFromBytes(in);
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bmp.PixelsPerMeterX, c.Ppm);
    // Pixel (3, 0) has index 21; (0, 20) index 260 % 256 = 4.
    EXPECT_EQ(bmp.Canvas().Pixel(3, 0), PixelToColor(table[21]));
    EXPECT_EQ(bmp.Canvas().Pixel(0, 20), PixelToColor(table[4]));
    Bytes out = bmp.SaveToBytes();
    EXPECT_EQ(U32(out, 10), 1078u);
    EXPECT_TRUE(out == in) << c.W << "x" << c.H;
  }
}

TEST(BmpWrite, DrawnEightBitPixelTakesNearestEntry) {
  std::vector<std::uint32_t> table(256, 0);
  table[1] = 0xFF0000;  // red
  table[2] = 0x00FF00;  // green
  Bytes in = MakeBmp(4, 2, 8, 0, table, [](int, int) { return 1u; });
  TBitmap bmp;
  bmp.LoadFromBytes(in);
  // The colour is not in the table, so saving has to choose an entry. Green is off by only 10, 15
  // and 5 in the three channels, while red and black are each off by 240 in green.
  bmp.Canvas().SetPixel(2, 0, RGB(10, 240, 5));  // close to green
  Bytes out = bmp.SaveToBytes();
  std::size_t topRow = 1078 + 4;  // bottom-up: row 0 is the second stored row
  EXPECT_EQ(out[topRow + 2], 2);
  // Putting the old index back shows that the drawn pixel is the only byte that changed.
  out[topRow + 2] = 1;
  EXPECT_TRUE(out == in);
}

TEST(BmpRead, TwentyFourBitPixelsAndTopDown) {
  auto value = [](int x, int y) { return static_cast<std::uint32_t>(x * 0x10203 + y * 0x30201); };
  for (bool topDown : {false, true}) {
    Bytes in = MakeBmp(5, 3, 24, 100, {}, value, topDown);
    TBitmap bmp;
    bmp.LoadFromBytes(in);
    ASSERT_EQ(bmp.Width(), 5);
    ASSERT_EQ(bmp.Height(), 3);
    // value is given in picture coordinates, so the same expectation holds for both row orders.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp.ScanLine(y)[x], value(x, y)) << x << "," << y;
    Bytes out = bmp.SaveToBytes();
    // Only the bottom-up input is compared with the output byte for byte. The output for the
    // top-down one is checked below by loading it and saving it again.
    if (!topDown) {
      EXPECT_TRUE(out == in);
    }
    TBitmap again;
    again.LoadFromBytes(out);
    EXPECT_TRUE(again.SaveToBytes() == out);
    EXPECT_EQ(again.PixelsPerMeterY, 100);
  }
}

TEST(BmpRead, BadInputIsRefusedAndKeepsThePicture) {
  // The sound file is 3 by 2 pixels with rows of 4 bytes, 1078 + 8 = 1086 bytes in all. Each case
  // spoils its own copy of it.
  const Bytes good = MakeBmp(3, 2, 8, 0, std::vector<std::uint32_t>(256, 0x123456),
                             [](int x, int) { return static_cast<std::uint32_t>(x); });
  struct Case {
    const char* Name;
    std::function<void(Bytes&)> Spoil;
    const char* Message;
  };
  // Message is a piece of the expected error text, so a case passes only if the fault it plants is
  // the one reported. The lowest height, 0x80000000, has no positive counterpart in 32 bits and so
  // cannot simply be negated as a top-down height.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "truncated"},
      {"header cut", [](Bytes& b) { b.resize(16); }, "truncated"},
      {"info header cut", [](Bytes& b) { b.resize(40); }, "truncated"},
      {"magic", [](Bytes& b) { b[0] = 'P'; }, "magic"},
      {"small info header", [](Bytes& b) { W32(b, 14, 12); }, "header size"},
      {"pixel offset", [](Bytes& b) { W32(b, 10, 0x7FFFFFF0); }, "offset"},
      {"offset in headers", [](Bytes& b) { W32(b, 10, 20); }, "offset"},
      {"zero width", [](Bytes& b) { W32(b, 18, 0); }, "width"},
      {"negative width", [](Bytes& b) { W32(b, 18, static_cast<std::uint32_t>(-3)); }, "width"},
      {"zero height", [](Bytes& b) { W32(b, 22, 0); }, "height"},
      {"huge width", [](Bytes& b) { W32(b, 18, 0x7FFFFFFF); }, "width"},
      {"lowest height", [](Bytes& b) { W32(b, 22, 0x80000000u); }, "height"},
      {"product overflows",
       [](Bytes& b) {
         // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. The expected message shows that
         // the area is refused, not either side alone.
         W32(b, 18, 0x10000);
         W32(b, 22, 0x10000);
       },
       "large"},
      {"planes", [](Bytes& b) { W16(b, 26, 2); }, "plane"},
      {"depth", [](Bytes& b) { W16(b, 28, 4); }, "depth"},
      {"depth 32", [](Bytes& b) { W16(b, 28, 32); }, "depth"},
      {"compression", [](Bytes& b) { W32(b, 30, 1); }, "compression"},
      {"table past end", [](Bytes& b) { b.resize(54 + 500); }, "colour table"},
      {"table too large", [](Bytes& b) { W32(b, 46, 300); }, "colour table"},
      {"pixels cut", [](Bytes& b) { b.resize(b.size() - 1); }, "pixel data truncated"},
  };
  for (const Case& c : cases) {
    TBitmap bmp;
    // A small picture with one red pixel is there beforehand, so a load that fails after changing
    // something shows up in the checks on size, format and pixel.
    bmp.SetSize(2, 2);
    bmp.Canvas().SetPixel(1, 1, clRed);
    ChangeCounter counter;
    // The handler is attached after the set-up, so the set-up's own changes are not counted.
    bmp.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&counter);
    Bytes bad = good;
    c.Spoil(bad);
    try {
      bmp.LoadFromBytes(bad);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << c.Name << ": " << e.what();
    }
    EXPECT_EQ(counter.Count, 0) << c.Name;
    EXPECT_EQ(bmp.Width(), 2) << c.Name;
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit) << c.Name;
    EXPECT_EQ(bmp.Canvas().Pixel(1, 1), clRed) << c.Name;
  }
  TBitmap ok;
  ChangeCounter counter;
  ok.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&counter);
  // The unspoilt file must load and notify once. This shows that the zeros counted above come from
  // the refusals and not from a counter that is never called.
  ok.LoadFromBytes(good);
  EXPECT_EQ(counter.Count, 1);
}

TEST(Bitmap, SetSizeKeepsTopLeftAndWhitensTheRest) {
  TBitmap bmp;
  bmp.SetSize(3, 3);
  bmp.Canvas().SetPixel(0, 0, clRed);
  bmp.Canvas().SetPixel(2, 2, clBlue);
  // Wider and shorter at once: columns 3 and 4 are new, and row 2 is lost together with its blue
  // pixel.
  bmp.SetSize(5, 2);
  EXPECT_EQ(bmp.Canvas().Pixel(0, 0), clRed);
  EXPECT_EQ(bmp.Canvas().Pixel(4, 1), clWhite);  // new
  EXPECT_EQ(bmp.Canvas().Pixel(2, 2), -1);       // cut off
  bmp.Canvas().SetPixel(4, 1, clBlack);          // the canvas follows the new size
  EXPECT_EQ(bmp.ScanLine(1)[4], 0u);
}

TEST(Bitmap, AssignCopiesThePictureAndNotifies) {
  TBitmap src;
  // The indices run from 200 to 205, all among the repeated colours, so the saved bytes agree only
  // if Assign carries over the indices themselves.
  src.LoadFromBytes(MakeBmp(4, 3, 8, 2835, TableWithRepeats(),
                            [](int x, int y) { return static_cast<std::uint32_t>(200 + x + y); }));
  TBitmap dst;
  ChangeCounter counter;
  dst.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&counter);
  dst.Assign(src);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_TRUE(dst.SaveToBytes() == src.SaveToBytes());
  dst.Canvas().SetPixel(0, 0, clYellow);  // a copy, not a share
  // The source pixel has index 200, which repeats entry 0 and is black. It would turn yellow if
  // the two bitmaps shared pixels.
  EXPECT_NE(src.Canvas().Pixel(0, 0), clYellow);
  EXPECT_GE(counter.Count, 2);  // drawing on the canvas notifies too
  TBitmap empty;
  dst.Assign(empty);
  EXPECT_TRUE(dst.Empty());
  EXPECT_EQ(dst.Canvas().Pixel(0, 0), -1);
}

TEST(Bitmap, TakeMovesThePictureAndLeavesTheSourceEmpty) {
  // src is empty after Take, so want goes through the same load and the same drawing to serve as
  // the reference.
  TBitmap src, want;
  const Bytes in = MakeBmp(4, 3, 8, 2835, TableWithRepeats(),
                           [](int x, int y) { return static_cast<std::uint32_t>(200 + x + y); });
  src.LoadFromBytes(in);
  want.LoadFromBytes(in);
  src.Canvas().SetPixel(1, 1, clLime);
  want.Canvas().SetPixel(1, 1, clLime);
  TBitmap dst;
  // The target starts with another size and format, so Take has to replace what it holds.
  dst.SetSize(9, 9);
  ChangeCounter toDst, toSrc;
  dst.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&toDst);
  src.OnChange = TNotifyEvent::Of<&ChangeCounter::OnChange>(&toSrc);
  dst.Take(src);
  EXPECT_EQ(toDst.Count, 1);
  EXPECT_EQ(toSrc.Count, 1);
  EXPECT_TRUE(dst.SaveToBytes() == want.SaveToBytes());
  EXPECT_EQ(dst.PixelsPerMeterX, 2835);
  EXPECT_TRUE(src.Empty());
  // The emptied source keeps its pixel format although its pixels are gone.
  EXPECT_EQ(src.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(src.Canvas().Pixel(0, 0), -1);
  dst.Canvas().SetPixel(0, 0, clYellow);  // the canvas draws on the pixels taken
  EXPECT_EQ(dst.Canvas().Pixel(0, 0), clYellow);
}

// Records what a component defines, as a form writer and reader would meet it.
class BinaryFiler : public TFiler {
 public:
  // The callbacks are kept for the test to call after DefineProperties has returned. They work on
  // the bitmap that defined them, which must therefore still exist then.
  std::function<void(std::span<const std::uint8_t>)> Read;
  std::function<std::vector<std::uint8_t>()> Write;
  std::string Name;
  bool HasData = false;
  void DefineBoolean(std::string_view, const std::function<void(bool)>&,
                     const std::function<bool()>&, bool) override {}
  void DefineBinary(std::string_view name,
                    const std::function<void(std::span<const std::uint8_t>)>& read,
                    const std::function<std::vector<std::uint8_t>()>& write,
                    bool hasData) override {
    // Holds one property; a second call would overwrite the first.
    Name = name, Read = read, Write = write, HasData = hasData;
  }
  void DefineStrings(std::string_view, const std::function<void(const std::vector<ShortString>&)>&,
                     const std::function<std::vector<ShortString>()>&, bool) override {}
};

TEST(Bitmap, DataPropertyIsCountedBmp) {
  TBitmap empty;
  BinaryFiler f0;
  // An empty bitmap still defines the property but reports that it has nothing to store.
  empty.DefineProperties(f0);
  EXPECT_EQ(f0.Name, "Data");
  EXPECT_FALSE(f0.HasData);

  TBitmap bmp;
  bmp.SetSize(110, 30);
  bmp.Canvas().SetPixel(5, 5, clTeal);
  BinaryFiler f;
  bmp.DefineProperties(f);
  EXPECT_TRUE(f.HasData);
  Bytes data = f.Write();
  // The data is a 4-byte little-endian count followed by a BMP file of that many bytes.
  ASSERT_EQ(data.size(), 4u + 10014u);
  EXPECT_EQ(U32(data, 0), 10014u);
  EXPECT_EQ(data[4], 'B');

  TBitmap loaded;
  BinaryFiler g;
  loaded.DefineProperties(g);
  g.Read(data);
  EXPECT_EQ(loaded.Width(), 110);
  EXPECT_EQ(loaded.Canvas().Pixel(5, 5), clTeal);
  Bytes shortCount = data;
  // The count now claims 20000 bytes where 10014 follow. The read must throw and leave the picture
  // loaded before as it was.
  W32(shortCount, 0, 20000);
  EXPECT_THROW(g.Read(shortCount), EInvalidGraphic);
  EXPECT_EQ(loaded.Width(), 110);
}

// A picture read from a file and not yet decoded copies straight from its rows: the same pixels
// as the decoded picture's CopyRect, through a canvas with an origin and a clip, from a source
// offset, and it stays undecoded. Whatever is asked of it later sees the pixels it was read with.
TEST(BmpRead, UndecodedPictureDrawsAndReadsAsTheDecodedOne) {
  struct Case {
    const char* name;
    int w, h, bits;
    bool topDown, repeats;
  };
  const Case cases[] = {{"EightBitBottomUp", 37, 23, 8, false, false},
                        {"EightBitTopDownRepeats", 30, 17, 8, true, true},
                        {"EightBitShortTable", 9, 5, 8, false, false},
                        {"TwentyFourBitBottomUp", 31, 19, 24, false, false},
                        {"TwentyFourBitTopDown", 6, 40, 24, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> table;
    // The picture 9 pixels wide gets a table of only 20 entries, while its indices go up to 8 * 7
    // + 4 * 13 = 108.
    if (c.bits == 8)
      table = c.repeats ? TableWithRepeats() : std::vector<std::uint32_t>(c.w < 10 ? 20 : 256);
    if (c.bits == 8 && !c.repeats)
      for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = (i * 0x0A0B0Cu + 0x123456u) & 0xFFFFFF;
    auto value = [&](int x, int y) {
      return c.bits == 8 ? static_cast<std::uint32_t>((x * 7 + y * 13) % 256)
                         : static_cast<std::uint32_t>(x * 0x10307 + y * 0x70301) & 0xFFFFFF;
    };
    const Bytes in = MakeBmp(c.w, c.h, c.bits, 2835, table, value, c.topDown);
    TBitmap lazy, decoded;
    lazy.LoadFromBytes(in);
    decoded.LoadFromBytes(in);
    EXPECT_FALSE(lazy.PixelsDecoded());
    // The decoded picture, the reference below, holds the colours the file says.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const std::uint32_t v = value(x, y);
        // An index past the end of the table is expected to be black. With 20 entries, pixel (3,
        // 0) has index 21 and so gives 0.
        const std::uint32_t colour = c.bits == 24 ? v : v < table.size() ? table[v] : 0;
        // ScanLine is what decodes this bitmap. lazy must not be asked for a scan line or its
        // canvas before the checks that it is still undecoded.
        ASSERT_EQ(decoded.ScanLine(y)[x], colour) << x << "," << y;
      }
    ASSERT_TRUE(decoded.PixelsDecoded());

    for (std::int32_t mode : {cmSrcCopy, cmSrcAnd}) {
      const int W = c.w + 9, H = c.h + 7;
      // Both buffers start with the same filler, and whole buffers are compared, so a pixel
      // written outside the clip by one path alone is found.
      std::vector<std::uint32_t> got(W * H, 0xA5A5A5), want(W * H, 0xA5A5A5);
      TCanvas onGot, onWant;
      // Origin (4, 3), clipped one pixel in from the right and bottom of the picture's place.
      const TRect clip = Rect(5, 3, 4 + c.w, 2 + c.h);
      onGot.Bind({got.data(), W, H, W}, TPoint{4, 3}, clip);
      onWant.Bind({want.data(), W, H, W}, TPoint{4, 3}, clip);
      onGot.CopyMode = onWant.CopyMode = mode;
      const TRect dest = Rect(-1, 0, c.w - 1, c.h);
      // Loaded anew for each mode, since drawing can decode the picture and the next mode must
      // start from undecoded rows.
      TBitmap fresh;
      fresh.LoadFromBytes(in);
      fresh.DrawOn(onGot, dest, TPoint{2, 1});
      // The source rectangle reaches two columns and one row past the picture, so both paths must
      // also agree on what happens beyond its edges.
      onWant.CopyRect(dest, decoded.Canvas(), Rect(2, 1, 2 + c.w, 1 + c.h));
      EXPECT_TRUE(got == want) << "mode " << std::hex << mode;
      // Only the plain copy works from the undecoded rows; the And mode needs the pixels and
      // decodes them.
      EXPECT_EQ(fresh.PixelsDecoded(), mode != cmSrcCopy);
    }
    EXPECT_FALSE(lazy.PixelsDecoded());

    TBitmap copy;
    copy.Assign(lazy);
    EXPECT_FALSE(copy.PixelsDecoded());
    // The bytes are compared before ScanLine is called on the copy, so they are saved from rows
    // that are still undecoded.
    EXPECT_TRUE(copy.SaveToBytes() == decoded.SaveToBytes());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(copy.ScanLine(y)[x], decoded.ScanLine(y)[x]) << x << "," << y;
    // Taken before it is decoded, the picture keeps the rows it was read with.
    TBitmap read, taken;
    read.LoadFromBytes(in);
    taken.Take(read);
    EXPECT_FALSE(taken.PixelsDecoded());
    EXPECT_TRUE(read.Empty());
    EXPECT_TRUE(taken.SaveToBytes() == decoded.SaveToBytes());
    if (c.bits == 8) {
      // A new table leaves the pixels read as they were.
      lazy.SetPalette(std::vector<std::uint32_t>(256, 0x102030));
      // Every entry of the new table is 0x102030, so rows decoded through it would come out in
      // that single colour and not match the pixels read.
      decoded.SetPalette(std::vector<std::uint32_t>(256, 0x102030));
    } else {
      // Two columns more and one row fewer: the kept pixels and the new ones must both match the
      // decoded picture's.
      lazy.SetSize(c.w + 2, c.h - 1);
      decoded.SetSize(c.w + 2, c.h - 1);
    }
    for (int y = 0; y < lazy.Height(); ++y)
      for (int x = 0; x < lazy.Width(); ++x)
        ASSERT_EQ(lazy.ScanLine(y)[x], decoded.ScanLine(y)[x]) << x << "," << y;
  }
}

}  // namespace
