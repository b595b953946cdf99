/*
 * Turns in-memory pictures into complete file images, and bytes into hex text; everything is
 * returned in memory, so writing to disk is the caller's job. Indexed pictures go straight to BMP,
 * icon or SVG, while PNG output takes ToRgba first, then optionally Resampled, then PngBytes. The
 * transparency mask travels beside the picture as one flag per pixel in the same row order, top
 * row first. Malformed palettes or icon sizes throw std::invalid_argument before any bytes are
 * returned, and a zlib failure throws std::runtime_error.
 */
#include "tools/picgen/PicFiles.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <zlib.h>

#include "platform/graphics/BmpFile.h"

namespace {

// Insists on an exact count because the headers written earlier already fix the table's size, and
// the pixel data must start right after it.
void PutPalette(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& palette,
                std::size_t entries) {
  if (palette.size() != entries) throw std::invalid_argument("wrong colour table size");
  AppendBmpColourTable(out, palette, entries);
}

}  // namespace

std::vector<std::uint8_t> Bmp8Bytes(const IndexedPicture& pic, int pixelsPerMeter) {
  if (pic.Palette.size() != 256) throw std::invalid_argument("wrong colour table size");
  return BmpFileBytes(pic.Width, pic.Height, 8, pixelsPerMeter, pixelsPerMeter, pic.Palette,
                      [&pic](int y, std::uint8_t* row) {
                        for (int x = 0; x < pic.Width; ++x) row[x] = pic.At(x, y);
                      });
}

std::vector<std::uint8_t> Icon32Bytes(const IndexedPicture& pic, const std::vector<bool>& mask) {
  if (pic.Width != 32 || pic.Height != 32 || mask.size() != 32 * 32)
    throw std::invalid_argument("an icon is 32 x 32");
  // Header, 16 colours of 4 bytes, colour rows of 16 bytes and mask rows of 4 bytes: 40 + 64 + 512
  // + 128 = 744.
  constexpr std::uint32_t kImage = 40 + 16 * 4 + 32 * 16 + 32 * 4;
  std::vector<std::uint8_t> out;
  AppendLe16(out, 0);
  AppendLe16(out, 1);  // icon
  AppendLe16(out, 1);  // one image
  out.insert(out.end(), {32, 32, 16, 0});
  AppendLe16(out, 1);  // planes
  AppendLe16(out, 4);  // bits per pixel
  AppendLe32(out, kImage);
  // Offset of the image: the 6-byte directory header plus one 16-byte entry. It must change if an
  // entry is added.
  AppendLe32(out, 22);
  // The height is 64 because an icon's header counts the colour rows and the mask rows together.
  AppendBmpInfoHeader(out, 32, 64, 4, 32 * 16 + 32 * 4, 0, 0, 0);
  PutPalette(out, pic.Palette, 16);
  // Two pixels share a byte, the left one in the high half: indices 3 and 10 give 0x3A. A row is
  // 16 bytes, already a multiple of four, so it needs no padding.
  for (int y = 31; y >= 0; --y)
    for (int x = 0; x < 32; x += 2)
      out.push_back(static_cast<std::uint8_t>((pic.At(x, y) & 15) << 4 | (pic.At(x + 1, y) & 15)));
  // One bit per pixel, leftmost in the top bit. A row transparent only at x = 9 gives 00 40 00 00.
  for (int y = 31; y >= 0; --y)
    for (int byte = 0; byte < 4; ++byte) {
      std::uint8_t bits = 0;
      for (int b = 0; b < 8; ++b)
        if (mask[static_cast<std::size_t>(y) * 32 + byte * 8 + b]) bits |= 0x80 >> b;
      out.push_back(bits);
    }
  return out;
}

std::string FormHexLines(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
    // The second test ends a short last line, and 64 bytes still give two lines with no blank one
    // after. Empty input gives an empty string.
    if (i % 32 == 31 || i + 1 == bytes.size()) out += '\n';
  }
  return out;
}

namespace {
// Bitwise CRC-32 as PNG requires. Since the value is inverted on entry and on exit, an earlier
// result can be passed as crc to continue over more data.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, but the checksum also covers the four type letters, hence the
// joined body.
void PngChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
  PutBE32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBE32(out, Crc32(body.data(), body.size()));
}
}  // namespace

// The mask needs Width * Height entries, and the palette an entry for each index used. Transparent
// pixels keep their palette colour and get alpha 0.
RgbaPicture ToRgba(const IndexedPicture& pic, const std::vector<bool>& mask) {
  RgbaPicture out;
  out.Width = pic.Width;
  out.Height = pic.Height;
  for (int y = 0; y < pic.Height; ++y)
    for (int x = 0; x < pic.Width; ++x) {
      std::uint32_t c = pic.Palette[pic.At(x, y)];
      bool clear = mask[static_cast<std::size_t>(y) * pic.Width + x];
      out.Pixels.insert(out.Pixels.end(),
                        {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(clear ? 0 : 255)});
    }
  return out;
}

RgbaPicture Resampled(const RgbaPicture& pic, int size) {
  RgbaPicture out;
  out.Width = out.Height = size;
  out.Pixels.resize(static_cast<std::size_t>(size) * size * 4);
  // In units of 1/size of a source pixel by 1/Width of a new one, every edge is a whole number.
  const int sw = pic.Width, sh = pic.Height;
  // From 32 to 48, new pixel 1 spans 32 to 64 and source pixels 0 and 1 span 0 to 48 and 48 to 96,
  // so each contributes 16, an equal blend. New pixels 0 and 2 each fall inside a single source
  // pixel.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (int sy = y * sh / size; sy * size < (y + 1) * sh && sy < sh; ++sy)
        for (int sx = x * sw / size; sx * size < (x + 1) * sw && sx < sw; ++sx) {
          int ox = std::min((sx + 1) * size, (x + 1) * sw) - std::max(sx * size, x * sw);
          int oy = std::min((sy + 1) * size, (y + 1) * sh) - std::max(sy * size, y * sh);
          double w = static_cast<double>(ox) * oy;
          const std::uint8_t* p = &pic.Pixels[(static_cast<std::size_t>(sy) * sw + sx) * 4];
          // Weighting by alpha keeps hidden colours from bleeding into edges: half opaque red,
          // half clear black gives red 255 with alpha 128, not a darkened red.
          for (int k = 0; k < 3; ++k) sum[k] += w * p[k] * p[3];
          sum[3] += w * p[3];
          area += w;
        }
      std::uint8_t* q = &out.Pixels[(static_cast<std::size_t>(y) * size + x) * 4];
      // With no opacity at all the divisor would be zero, so the colour becomes black.
      for (int k = 0; k < 3; ++k)
        q[k] = sum[3] > 0 ? static_cast<std::uint8_t>(sum[k] / sum[3] + 0.5) : 0;
      q[3] = static_cast<std::uint8_t>(sum[3] / area + 0.5);
    }
  return out;
}

std::string SvgText(const IndexedPicture& pic, const std::vector<bool>& mask) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(pic.Width) + "\" height=\"" + std::to_string(pic.Height) +
      "\" viewBox=\"0 0 " + std::to_string(pic.Width) + " " + std::to_string(pic.Height) +
      "\" shape-rendering=\"crispEdges\">\n";
  auto clear = [&](int x, int y) { return mask[static_cast<std::size_t>(y) * pic.Width + x]; };
  for (int y = 0; y < pic.Height; ++y)
    for (int x = 0; x < pic.Width;) {
      if (clear(x, y)) {
        ++x;
        continue;
      }
      // Runs compare palette indices, not colours, so two entries of equal colour still make
      // separate rectangles.
      int end = x + 1;
      while (end < pic.Width && !clear(end, y) && pic.At(end, y) == pic.At(x, y)) ++end;
      char fill[8];
      std::snprintf(fill, sizeof fill, "%06X", pic.Palette[pic.At(x, y)] & 0xFFFFFF);
      out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(end - x) + "\" height=\"1\" fill=\"#" + fill + "\"/>\n";
      // The loop header has no step, so this and the transparent branch must each advance x.
      x = end;
    }
  return out + "</svg>\n";
}

std::vector<std::uint8_t> PngBytes(const RgbaPicture& pic) {
  std::vector<std::uint8_t> raw;  // filter byte 0, then RGBA, per row
  const std::size_t stride = static_cast<std::size_t>(pic.Width) * 4;
  for (int y = 0; y < pic.Height; ++y) {
    // PNG expects a filter byte ahead of each row, so a 32 x 32 picture gives 32 * 129 = 4128 raw
    // bytes.
    raw.push_back(0);
    auto row = pic.Pixels.begin() + static_cast<std::ptrdiff_t>(y * stride);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
  }
  // zlib at its best level: the same bytes for the same zlib, and the 256-pixel icon, eight
  // repeated rows at a time, shrinks to a few KiB.
  uLongf zsize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(zsize);
  if (compress2(z.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib failed");
  // compress2 replaced the capacity in zsize with the length really used; the unused tail must not
  // enter the chunk.
  z.resize(zsize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  PutBE32(ihdr, static_cast<std::uint32_t>(pic.Width));
  PutBE32(ihdr, static_cast<std::uint32_t>(pic.Height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  // Order matters: the header chunk comes first and the empty end chunk last.
  PngChunk(out, "IHDR", ihdr);
  PngChunk(out, "IDAT", z);
  PngChunk(out, "IEND", {});
  return out;
}
