// Per-pixel access (the button images are computed pixel by pixel), the background blit and
// reading/writing the largest stored picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "components/dtmisc/TTiledBitmap.h"
#include "platform/graphics/TBitmap.h"

namespace {

// Builds the 8-bit BMP file in memory that the read, write and tiling benchmarks load, so they
// need no picture on disk.
std::vector<std::uint8_t> Background8Bit() {
  TBitmap bmp;
  bmp.SetSize(501, 434);
  bmp.SetPixelFormat(TPixelFormat::pf8bit);
  std::vector<std::uint32_t> table(256);
  // Red is the index itself, so the 256 colours are all distinct; entry 100 is 0x649B2C (blue is
  // 300 & 0xFF = 44).
  for (std::uint32_t i = 0; i < 256; ++i) table[i] = i << 16 | (255 - i) << 8 | (i * 3 & 0xFF);
  bmp.SetPalette(table);
  // Pixels are written as full colours taken from the table, so each one has an exact palette
  // entry when saved: (500, 433) takes entry 1366 & 0xFF = 86.
  for (int y = 0; y < 434; ++y)
    for (int x = 0; x < 501; ++x) bmp.ScanLine(y)[x] = table[(x + 2 * y) & 0xFF];
  bmp.PixelsPerMeterX = bmp.PixelsPerMeterY = 2835;
  return bmp.SaveToBytes();
}

void BM_Pixel(benchmark::State& state) {
  TBitmap bmp;
  bmp.SetSize(245, 42);
  TCanvas& c = bmp.Canvas();
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Pixel(x, 20));
    // Wraps at the bitmap's width, keeping x within 0 to 244 on row 20.
    x = (x + 1) % 245;
  }
}
BENCHMARK(BM_Pixel);

void BM_SetPixel(benchmark::State& state) {
  TBitmap bmp;
  bmp.SetSize(245, 42);
  TCanvas& c = bmp.Canvas();
  int x = 0;
  for (auto _ : state) {
    c.SetPixel(x, 20, RGB(x, 10, 200));
    x = (x + 1) % 245;
  }
  benchmark::DoNotOptimize(bmp.ScanLine(20)[0]);
}
BENCHMARK(BM_SetPixel);

void BM_CopyRectSrcCopy504x434(benchmark::State& state) {
  TBitmap src, dst;
  src.SetSize(504, 434);
  dst.SetSize(504, 434);
  const TRect r = Rect(0, 0, 504, 434);
  for (auto _ : state) {
    dst.Canvas().CopyRect(r, src.Canvas(), r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 504 * 434 * 4);
}
BENCHMARK(BM_CopyRectSrcCopy504x434);

void BM_ReadBmp8Bit501x434(benchmark::State& state) {
  const std::vector<std::uint8_t> file = Background8Bit();
  TBitmap bmp;
  for (auto _ : state) bmp.LoadFromBytes(file);
  // Throughput counts the bytes of the file, not of the decoded pixels.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ReadBmp8Bit501x434);

void BM_WriteBmp8Bit501x434(benchmark::State& state) {
  TBitmap bmp;
  bmp.LoadFromBytes(Background8Bit());
  for (auto _ : state) benchmark::DoNotOptimize(bmp.SaveToBytes());
  // Size of the saved file: 54 bytes of headers, 256 * 4 of palette and 434 rows of 501 pixels
  // padded to 504 bytes. Change it together with the picture's dimensions.
  state.SetBytesProcessed(state.iterations() * 219814);
}
BENCHMARK(BM_WriteBmp8Bit501x434);

// The menus' background: the 501 x 434 picture over the 504 x 434 form, one cut column.
void BM_DrawTiled504x434(benchmark::State& state) {
  TBitmap picture, surface;
  picture.LoadFromBytes(Background8Bit());
  surface.SetSize(504, 434);
  for (auto _ : state) {
    // The first copy covers columns 0 to 500, leaving 501 to 503 for the cut one.
    DrawTiled(surface.Canvas(), picture, Rect(0, 0, 504, 434));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 504 * 434 * 4);
}
BENCHMARK(BM_DrawTiled504x434);

}  // namespace
