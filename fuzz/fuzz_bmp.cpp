// A BMP file either is refused with EInvalidGraphic or loads; what loads must save and load
// again to the same picture.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/graphics/TBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TBitmap bitmap;
  try {
    bitmap.LoadFromBytes({data, size});
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  std::vector<std::uint8_t> saved = bitmap.SaveToBytes();
  TBitmap again;
  again.LoadFromBytes(saved);  // throws, and so aborts, if our own output is refused
  if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height() ||
      again.PixelFormat() != bitmap.PixelFormat() ||
      again.PixelsPerMeterX != bitmap.PixelsPerMeterX ||
      again.PixelsPerMeterY != bitmap.PixelsPerMeterY)
    std::abort();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      if (again.ScanLine(y)[x] != bitmap.ScanLine(y)[x]) std::abort();
  if (again.SaveToBytes() != saved) std::abort();
  return 0;
}
