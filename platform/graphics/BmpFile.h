#pragma once
// Writing the BMP layout: the file header, the 40-byte info header, the colour table and the
// rows bottom-up, each padded to four bytes. The bitmap class and the picture generator write
// their files through it, so the two cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The layout's numbers are little-endian, as are those of the icon files around it.
void AppendLe16(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v);

// Bytes of one stored row: width pixels of bits each, padded to a multiple of four.
std::size_t BmpRowBytes(int width, int bits);

// The info header (BITMAPINFOHEADER), uncompressed; colours is both "used" and "important".
void AppendBmpInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bits,
                         std::uint32_t imageSize, int ppmX, int ppmY, std::uint32_t colours);
// entries colour-table entries from palette (0x00RRGGBB), blue first, zero-filled past its end.
void AppendBmpColourTable(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> palette,
                          std::size_t entries);

// A whole file of 8 bits per pixel (with a 256-entry table) or 24. fillRow(y, bytes) writes
// picture row y (0 at the top) into its stored row, whose padding is already zero.
std::vector<std::uint8_t> BmpFileBytes(int width, int height, int bits, int ppmX, int ppmY,
                                       std::span<const std::uint32_t> palette,
                                       const std::function<void(int, std::uint8_t*)>& fillRow);
