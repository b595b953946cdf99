/*
 * Keeps an icon as raw .ico bytes and interprets them only when asked. Streaming and Assign copy
 * the bytes as they are, so Decode does the validation: it follows the first directory entry to a
 * bitmap header, then checks that colour table, colour rows and mask fit the buffer before reading
 * a pixel. U16 and U32 do no bounds checks of their own, so the size must be tested before they
 * are called.
 */
#include "platform/forms/TIcon.h"

#include "platform/classes/TFiler.h"
#include "platform/classes/TypInfo.h"

namespace {
std::uint32_t U16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8);
}
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return U16(d, at) | (U16(d, at + 2) << 16);
}
}  // namespace

const TClassInfo& TIcon::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TIcon>("TIcon", &TPersistent::StaticClassInfo()).Build();
  return info;
}

void TIcon::Assign(const TPersistent& source) {
  if (auto* icon = dynamic_cast<const TIcon*>(&source)) {
    data_ = icon->data_;
    return;
  }
  TPersistent::Assign(source);
}

void TIcon::DefineProperties(TFiler& filer) {
  filer.DefineBinary(
      "Data", [this](std::span<const std::uint8_t> b) { data_.assign(b.begin(), b.end()); },
      [this] { return data_; }, !data_.empty());
}

bool TIcon::Decode(std::vector<std::uint32_t>& argb, int& w, int& h) const {
  w = h = 0;
  argb.clear();
  const auto& d = data_;
  if (d.size() < 6 + 16 || U16(d, 0) != 0 || U16(d, 2) != 1 || U16(d, 4) < 1) return false;
  std::size_t size = U32(d, 6 + 8), offset = U32(d, 6 + 12);
  // The first test keeps the subtraction from wrapping and covers the 40 header bytes read next.
  if (offset + 40 > d.size() || size > d.size() - offset) return false;
  std::size_t hdr = offset;
  int width = static_cast<std::int32_t>(U32(d, hdr + 4));
  int height = static_cast<std::int32_t>(U32(d, hdr + 8)) / 2;  // colour rows, then the mask
  int bits = static_cast<int>(U16(d, hdr + 14));
  std::uint32_t headerSize = U32(d, hdr), used = U32(d, hdr + 32);
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || U32(d, hdr + 16) != 0)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // A zero count means a full palette, so 4 bits gives 16 entries.
  std::size_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
  std::size_t table = hdr + headerSize, pixels = table + colours * 4;
  // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, so 12 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  std::size_t mask = pixels + stride * height;
  if (mask + maskStride * height > d.size()) return false;
  argb.assign(static_cast<std::size_t>(width) * height, 0);
  for (int row = 0; row < height; ++row) {
    // Rows are stored bottom up: with height 16, row 0 comes from stored row 15.
    std::size_t line = pixels + stride * (height - 1 - row);
    std::size_t mline = mask + maskStride * (height - 1 - row);
    for (int x = 0; x < width; ++x) {
      std::uint32_t rgb = 0, alpha = 0xFF;
      if (bits <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel sits in the high bits: at 4 bits, x = 3 starts at bit 12, the low
        // half of byte 1.
        unsigned index = (d[line + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index < colours) rgb = U32(d, table + index * 4) & 0xFFFFFF;
      } else {
        std::size_t at = line + static_cast<std::size_t>(x) * (bits / 8);
        rgb = d[at] | (d[at + 1] << 8) | (d[at + 2] << 16);
        if (bits == 32) alpha = d[at + 3];
      }
      // A set mask bit makes the pixel transparent, even over a 32-bit image's own alpha.
      if ((d[mline + x / 8] >> (7 - x % 8)) & 1) alpha = 0;
      argb[static_cast<std::size_t>(row) * width + x] = (alpha << 24) | rgb;
    }
  }
  w = width, h = height;
  return true;
}
