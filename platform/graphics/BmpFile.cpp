/*
 * Serialises a picture into one byte vector, front to back: file header, info header, colour
 * table, then pixel rows. BmpFileBytes works out the sizes first, because the header holds the
 * total size and the offset of the pixels before any of them are written. The append helpers only
 * push at the end of the vector, so the order of the calls is the layout. The pixel area is then
 * added in one step and filled through the caller's callback.
 */
#include "platform/graphics/BmpFile.h"

void AppendLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendLe16(out, v & 0xFFFF);
  AppendLe16(out, v >> 16);
}

std::size_t BmpRowBytes(int width, int bits) {
  // Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

void AppendBmpInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bits,
                         std::uint32_t imageSize, int ppmX, int ppmY, std::uint32_t colours) {
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<std::uint32_t>(width));
  AppendLe32(out, static_cast<std::uint32_t>(height));
  AppendLe16(out, 1);  // planes
  AppendLe16(out, static_cast<std::uint32_t>(bits));
  AppendLe32(out, 0);  // uncompressed
  AppendLe32(out, imageSize);
  AppendLe32(out, static_cast<std::uint32_t>(ppmX));
  AppendLe32(out, static_cast<std::uint32_t>(ppmY));
  AppendLe32(out, colours);
  AppendLe32(out, colours);
}

void AppendBmpColourTable(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> palette,
                          std::size_t entries) {
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint32_t c = i < palette.size() ? palette[i] : 0;
    out.push_back(static_cast<std::uint8_t>(c));        // blue
    out.push_back(static_cast<std::uint8_t>(c >> 8));   // green
    out.push_back(static_cast<std::uint8_t>(c >> 16));  // red
    out.push_back(0);
  }
}

std::vector<std::uint8_t> BmpFileBytes(int width, int height, int bits, int ppmX, int ppmY,
                                       std::span<const std::uint32_t> palette,
                                       const std::function<void(int, std::uint8_t*)>& fillRow) {
  const std::size_t entries = bits == 8 ? 256 : 0;
  const std::size_t stride = BmpRowBytes(width, bits);
  // 1078 with the table of 8-bit pictures, 54 without it.
  const std::size_t offset = 14 + 40 + 4 * entries;
  const std::size_t imageSize = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> out;
  out.reserve(offset + imageSize);
  out.push_back('B');
  out.push_back('M');
  AppendLe32(out, static_cast<std::uint32_t>(offset + imageSize));
  AppendLe32(out, 0);  // reserved
  AppendLe32(out, static_cast<std::uint32_t>(offset));
  AppendBmpInfoHeader(out, width, height, bits, static_cast<std::uint32_t>(imageSize), ppmX, ppmY,
                      static_cast<std::uint32_t>(entries));
  AppendBmpColourTable(out, palette, entries);
  // Grown before the loop, so that fillRow gets pointers into storage that no longer moves. Row 0
  // of a 10-row picture goes to stored row 9.
  out.resize(offset + imageSize, 0);
  for (int y = 0; y < height; ++y)
    fillRow(y, out.data() + offset + stride * static_cast<std::size_t>(height - 1 - y));
  return out;
}
