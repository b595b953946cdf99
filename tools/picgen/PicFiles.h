#pragma once
// File layouts that picgen writes: 8-bit BMP, 16-colour 32 x 32 icon, and the hex lines of a
// text form's binary value.
#include <cstdint>
#include <string>
#include <vector>

// A picture of palette indices, rows top-down.
struct IndexedPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;    // Width * Height indices
  std::vector<std::uint32_t> Palette;  // 0x00RRGGBB
  std::uint8_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
  std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// 8 bits per pixel, 256-entry colour table (colours used and important 256), rows bottom-up.
std::vector<std::uint8_t> Bmp8Bytes(const IndexedPicture& pic, int pixelsPerMeter);

// A 32 x 32 4-bit icon with a 16-entry colour table; mask[i] true where the pixel is transparent
// (its colour index must then be 0, which the AND mask leaves black before the XOR).
std::vector<std::uint8_t> Icon32Bytes(const IndexedPicture& pic, const std::vector<bool>& mask);

// The bytes as lines of 64 upper-case hex digits, as a text form writes a binary value.
std::string FormHexLines(const std::vector<std::uint8_t>& bytes);

// Red, green, blue, alpha bytes per pixel, rows top-down.
struct RgbaPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// The picture in its colours, transparent where mask[i] is true.
RgbaPicture ToRgba(const IndexedPicture& pic, const std::vector<bool>& mask);

// size x size: each new pixel the area-weighted mean of the pixels it covers (colours weighted
// by their opacity), so a whole-number factor repeats pixels exactly and 1.5 softens only the
// seams.
RgbaPicture Resampled(const RgbaPicture& pic, int size);

// An RGBA PNG (for the desktop's icon theme), no filter, compressed by zlib.
std::vector<std::uint8_t> PngBytes(const RgbaPicture& pic);

// The same pixels as a scalable SVG: one square unit per pixel, a rectangle per run of one
// colour in a row, transparent pixels left out.
std::string SvgText(const IndexedPicture& pic, const std::vector<bool>& mask);
