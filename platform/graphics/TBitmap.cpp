/*
 * Keeps a picture either as the untouched rows of a BMP file or as 32-bit pixels with a canvas
 * bound to them. LoadFromBytes checks a file and stores only its rows; the first call that needs
 * pixels goes through Decode, which fills pixels_ and drops the rows. DrawOn can bypass that step
 * and paint straight from the rows. Whatever replaces pixels_ or the size must bind the canvas
 * again before listeners are told of the change. Colours stay exact in memory, and an 8-bit
 * picture is matched to its colour table only when SaveToBytes writes it.
 */
#include "platform/graphics/TBitmap.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/classes/Resources.h"
#include "platform/classes/TFiler.h"
#include "platform/classes/TypInfo.h"
#include "platform/graphics/BmpFile.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
// Larger pictures are refused: coordinates are 16-bit.
constexpr std::int64_t kMaxSide = 32767;

// The caller must have checked that four bytes exist at this position. The top byte is widened to
// unsigned before its shift, because 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Never returns, so the code after a failed check can rely on the condition that was checked.
[[noreturn]] void Refuse(const std::string& what) {
  throw EInvalidGraphic("Invalid bitmap: " + what);
}

// A colour table for a picture turned to 8 bits that has none: a 6 x 6 x 6 cube and 40 greys.
std::vector<std::uint32_t> DefaultPalette() {
  std::vector<std::uint32_t> p;
  p.reserve(256);
  // Steps of 51 take each channel from 0 to 255 in six levels, and a colour lands at entry r * 36
  // + g * 6 + b, so white is entry 215.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back((r * 51u) << 16 | (g * 51u) << 8 | b * 51u);
  // The greys fill entries 216 to 255 with the values 0, 6, 13 and so on up to 255. Black and
  // white are therefore in the table twice, and Nearest picks their cube entries, 0 and 215.
  for (int i = 0; i < 40; ++i) {
    std::uint32_t v = static_cast<std::uint32_t>(i * 255 / 39);
    p.push_back(v << 16 | v << 8 | v);
  }
  return p;
}

// Compares squared distances over red, green and blue and ignores the top byte. Only a strictly
// smaller distance replaces the best, so the lowest index wins a tie; DecodeRows counts on that
// when it drops indices. An empty table gives 0, and more than 256 entries would not fit the
// result.
std::uint8_t Nearest(const std::vector<std::uint32_t>& palette, std::uint32_t c) {
  int best = 0;
  long long bestD = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    int dr = static_cast<int>((palette[i] >> 16) & 0xFF) - static_cast<int>((c >> 16) & 0xFF);
    int dg = static_cast<int>((palette[i] >> 8) & 0xFF) - static_cast<int>((c >> 8) & 0xFF);
    int db = static_cast<int>(palette[i] & 0xFF) - static_cast<int>(c & 0xFF);
    long long d = static_cast<long long>(dr) * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

const TClassInfo& TBitmap::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TBitmap>("TBitmap", &TPersistent::StaticClassInfo()).Build();
  return info;
}

TBitmap::TBitmap() {
  canvas_.OnChange = [this] { CanvasChanged(); };
  Rebind();
}

TBitmap::~TBitmap() = default;

// The canvas holds a bare pointer into pixels_, so this must follow every change of buffer or
// size. The stride is the width, as rows in memory have no padding. A binding made while the
// file's rows are still held is replaced by DecodeRows before Canvas() hands the canvas out.
void TBitmap::Rebind() {
  canvas_.Bind({pixels_.data(), width_, height_, width_});
}

void TBitmap::CanvasChanged() {
  indicesStale_ = true;
  Changed();
}

// Negative sizes count as 0, and an unchanged size returns without decoding or notifying.
void TBitmap::SetSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == width_ && h == height_) return;
  // While the file's rows are held pixels_ is empty, so the copy below would have nothing to read.
  Decode();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, kWhite);
  std::vector<std::uint8_t> indices;
  if (format_ == TPixelFormat::pf8bit) indices.assign(pixels.size(), Nearest(palette_, kWhite));
  // Going from 100 x 50 to 80 x 60 copies 80 pixels of each of 50 rows and leaves the last 10 rows
  // white. The copy goes row by row because the two buffers have different widths.
  const int cw = std::min(w, width_), ch = std::min(h, height_);
  for (int y = 0; y < ch; ++y) {
    std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_, cw,
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    // Decoding may have dropped the old indices. The kept pixels then carry the index for white,
    // which SaveToBytes replaces wherever the colour differs.
    if (!indices.empty() && !indices_.empty())
      std::copy_n(indices_.begin() + static_cast<std::ptrdiff_t>(y) * width_, cw,
                  indices.begin() + static_cast<std::ptrdiff_t>(y) * w);
  }
  pixels_ = std::move(pixels);
  indices_ = std::move(indices);
  width_ = w;
  height_ = h;
  Rebind();
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  // Must come before the format and table change: 8-bit rows get their colours through palette_,
  // which the 24-bit branch clears.
  Decode();
  format_ = format;
  if (format == TPixelFormat::pf8bit) {
    if (palette_.empty()) palette_ = DefaultPalette();
    // Zero is only a placeholder. The pixels keep their full colours, and SaveToBytes accepts
    // index 0 only where entry 0 has exactly the pixel's colour.
    indices_.assign(pixels_.size(), 0);
    indicesStale_ = true;  // every pixel takes its nearest entry when written
  } else {
    palette_.clear();
    indices_.clear();
    indicesStale_ = false;
  }
  Changed();
}

void TBitmap::SetPalette(const std::vector<std::uint32_t>& palette) {
  if (format_ != TPixelFormat::pf8bit)
    throw EInvalidGraphic("Invalid bitmap: a colour table needs an 8-bit picture");
  if (palette.empty() || palette.size() > 256)
    throw EInvalidGraphic("Invalid bitmap: a colour table holds 1 to 256 colours");
  Decode();  // the pixels read keep the colours of the table they were read with
  palette_ = palette;
  // SaveToBytes compares entries with 24-bit colours, so an entry with its top byte set would
  // never match.
  for (auto& c : palette_) c &= 0xFFFFFF;
  indicesStale_ = true;
  Changed();
}

void TBitmap::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TBitmap*>(&source);
  if (!other) return TPersistent::Assign(source);
  // Assigning a bitmap to itself copies nothing but still notifies.
  if (other != this) {
    // Rows never decoded are let go first: the copy may take their place.
    DropRows();
    if (other->Empty()) {
      width_ = height_ = 0;
      pixels_.clear();
      indices_.clear();
    } else {
      width_ = other->width_;
      height_ = other->height_;
      pixels_ = other->pixels_;
      indices_ = other->indices_;
    }
    // An empty rowsCopy_ means that rows_ is empty or views resource bytes, so the view itself can
    // be shared. Otherwise the view must point into this bitmap's own copy, since the other's
    // buffer goes when that bitmap decodes or is destroyed.
    if (other->rowsCopy_.empty()) {
      rows_ = other->rows_;
    } else {
      rowsCopy_ = other->rowsCopy_;
      rows_ = rowsCopy_;
    }
    rowsStride_ = other->rowsStride_;
    rowsTopDown_ = other->rowsTopDown_;
    rowsEight_ = other->rowsEight_;
    format_ = other->format_;
    palette_ = other->palette_;
    indicesStale_ = other->indicesStale_;
    PixelsPerMeterX = other->PixelsPerMeterX;
    PixelsPerMeterY = other->PixelsPerMeterY;
    Rebind();
  }
  Changed();
}

void TBitmap::Take(TBitmap& source) {
  if (&source == this) return;
  width_ = std::exchange(source.width_, 0);
  height_ = std::exchange(source.height_, 0);
  pixels_ = std::move(source.pixels_);
  indices_ = std::move(source.indices_);
  // A moved vector keeps its buffer, so a view into the copy stays valid.
  rows_ = std::exchange(source.rows_, {});
  rowsCopy_ = std::move(source.rowsCopy_);
  rowsStride_ = source.rowsStride_;
  rowsTopDown_ = source.rowsTopDown_;
  rowsEight_ = source.rowsEight_;
  format_ = source.format_;
  palette_ = source.palette_;  // source keeps its format and table, with no pixels
  indicesStale_ = source.indicesStale_;
  PixelsPerMeterX = source.PixelsPerMeterX;
  PixelsPerMeterY = source.PixelsPerMeterY;
  // A moved-from vector has no guaranteed content, so these are cleared to match the size of 0 x
  // 0.
  source.pixels_.clear();
  source.indices_.clear();
  source.rowsCopy_.clear();
  source.indicesStale_ = false;
  Rebind();
  // Until this call the source's canvas still points at the buffer that now belongs here. Both
  // bitmaps are complete before either listener runs.
  source.Rebind();
  Changed();
  source.Changed();
}

// All the refusals come before the first member is changed, so a refused file leaves the current
// picture as it was.
void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bmp) {
  // Every size is checked against the input before anything is allocated from it.
  const std::size_t size = bmp.size();
  if (size < 2) Refuse("file truncated (" + std::to_string(size) + " bytes)");
  if (bmp[0] != 'B' || bmp[1] != 'M') Refuse("wrong magic (not a BMP file)");
  if (size < 18) Refuse("file header truncated");
  const std::uint32_t offset = Le32(bmp, 10);
  const std::uint32_t headerSize = Le32(bmp, 14);
  if (headerSize < 40)
    Refuse("information header size " + std::to_string(headerSize) + " not read");
  // With at least 40 header bytes present, the fixed fields read below, which end at byte 50, all
  // lie inside the input. The sum is 64-bit so that a huge header size cannot wrap round.
  if (14ull + headerSize > size) Refuse("information header truncated");
  const std::int32_t width = static_cast<std::int32_t>(Le32(bmp, 18));
  const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(bmp, 22));
  const std::uint16_t planes = Le16(bmp, 26), bits = Le16(bmp, 28);
  const std::uint32_t compression = Le32(bmp, 30);
  const std::int32_t ppmX = static_cast<std::int32_t>(Le32(bmp, 38));
  const std::int32_t ppmY = static_cast<std::int32_t>(Le32(bmp, 42));
  std::uint32_t colorsUsed = Le32(bmp, 46);
  if (width <= 0) Refuse("width " + std::to_string(width) + " is not positive");
  if (rawHeight == 0) Refuse("height is zero");
  const bool topDown = rawHeight < 0;
  // Widened before it is negated, because the lowest 32-bit value has no positive counterpart in
  // 32 bits.
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
  if (width > kMaxSide) Refuse("width " + std::to_string(width) + " too large");
  if (height > kMaxSide) Refuse("height " + std::to_string(height) + " too large");
  if (planes != 1) Refuse("plane count " + std::to_string(planes) + " is not 1");
  if (bits != 8 && bits != 24) Refuse("depth of " + std::to_string(bits) + " bits not read");
  if (compression != 0) Refuse("compression " + std::to_string(compression) + " not read");

  std::vector<std::uint32_t> palette;
  const std::uint64_t tableAt = 14ull + headerSize;
  if (bits == 8) {
    if (colorsUsed == 0) colorsUsed = 256;
    if (colorsUsed > 256) Refuse("colour table of " + std::to_string(colorsUsed) + " entries");
    if (tableAt + 4ull * colorsUsed > size) Refuse("colour table past the end of the file");
  }
  // A gap between the table and the pixels is accepted, an overlap is not. For 8 bits, a 40-byte
  // header and 16 colours the pixels may start at 14 + 40 + 64 = 118 or later.
  const std::uint64_t pixelsMin = tableAt + (bits == 8 ? 4ull * colorsUsed : 0);
  if (offset > size) Refuse("pixel offset " + std::to_string(offset) + " past the end of the file");
  if (offset < pixelsMin)
    Refuse("pixel offset " + std::to_string(offset) + " inside the headers or colour table");
  if (bits == 8) {
    palette.resize(colorsUsed);
    for (std::uint32_t i = 0; i < colorsUsed; ++i) {
      std::size_t at = tableAt + 4ull * i;
      // A table entry is stored as blue, green, red and a fourth byte, which is ignored.
      palette[i] = (static_cast<std::uint32_t>(bmp[at + 2]) << 16) | (bmp[at + 1] << 8) | bmp[at];
    }
  }
  const std::size_t stride = BmpRowBytes(width, bits);
  const std::uint64_t dataSize = static_cast<std::uint64_t>(stride) * height;
  // The subtraction cannot go below zero, since the offset was checked against the size above.
  // Bytes after the last row are ignored.
  if (dataSize > size - offset) Refuse("pixel data truncated");

  // RowPixels looks up each byte without a range check, so every value from 0 to 255 needs an
  // entry. With 16 colours in the file, a pixel byte of 200 shows as black.
  if (bits == 8) palette.resize(256, 0);  // written back with a full table

  // Only the rows are kept; they become pixels when something asks for them.
  const std::span<const std::uint8_t> data = bmp.subspan(offset, dataSize);
  DropRows();
  if (IsResourceBytes(data)) {
    rows_ = data;
  } else {
    rowsCopy_.assign(data.begin(), data.end());
    rows_ = rowsCopy_;
  }
  rowsStride_ = stride;
  rowsTopDown_ = topDown;
  rowsEight_ = bits == 8;
  width_ = width;
  height_ = static_cast<int>(height);
  format_ = bits == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<std::uint32_t>().swap(pixels_);
  std::vector<std::uint8_t>().swap(indices_);
  palette_ = std::move(palette);
  indicesStale_ = false;
  PixelsPerMeterX = ppmX;
  PixelsPerMeterY = ppmY;
  Rebind();
  Changed();
}

// Here y counts from the top of the picture: in a bottom-up file 100 rows high, y = 0 reads stored
// row 99. The caller keeps x, y and n inside the picture, as nothing is checked here.
void TBitmap::RowPixels(int x, int y, int n, std::uint32_t* d) const {
  const std::size_t from = rowsTopDown_ ? y : height_ - 1 - y;
  const std::uint8_t* row = rows_.data() + rowsStride_ * from;
  if (rowsEight_) {
    // Every pixel of a background passes here at each full paint: four at a time.
    const std::uint32_t* pal = palette_.data();
    const std::uint8_t* src = row + x;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const std::uint32_t a = pal[src[i]], b = pal[src[i + 1]], c = pal[src[i + 2]],
                          e = pal[src[i + 3]];
      d[i] = a, d[i + 1] = b, d[i + 2] = c, d[i + 3] = e;
    }
    for (; i < n; ++i) d[i] = pal[src[i]];
  } else {
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x + i);
      d[i] = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
    }
  }
}

// The new buffers are filled completely before the members change, and the rows go last because
// RowPixels reads them. Once rows_ is empty, Decode does nothing.
void TBitmap::DecodeRows() const {
  const auto w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  // Indices that their colours give back (each the first entry of its colour) are found again
  // when written: only a table that holds a colour twice needs them kept, and only then are
  // they copied. The table as it is written back (entries past the file's black) decides.
  bool keepIndices = false;
  std::uint8_t first[256];
  if (rowsEight_) {
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    for (std::size_t i = 0; i < 256; ++i) {
      // Gives the lowest entry with the same colour. If entries 3 and 7 are both red, first[7] is
      // 3, and a single pixel with index 7 is enough to keep the indices.
      first[i] = seen.try_emplace(palette_[i], static_cast<std::uint8_t>(i)).first->second;
      keepIndices = keepIndices || first[i] != i;
    }
  }
  std::vector<std::uint32_t> pixels(w * h);
  std::vector<std::uint8_t> indices;
  if (keepIndices) indices.resize(w * h);
  bool indicesNeeded = false;
  for (std::size_t y = 0; y < h; ++y) {
    RowPixels(0, static_cast<int>(y), width_, pixels.data() + y * w);
    if (keepIndices) {
      const std::uint8_t* row = rows_.data() + rowsStride_ * (rowsTopDown_ ? y : h - 1 - y);
      std::copy_n(row, w, indices.data() + y * w);
      // The search stops at the first such pixel, but copying goes on, because the indices are
      // kept for the whole picture or not at all.
      for (std::size_t x = 0; x < w && !indicesNeeded; ++x) indicesNeeded = first[row[x]] != row[x];
    }
  }
  if (!indicesNeeded) std::vector<std::uint8_t>().swap(indices);
  pixels_ = std::move(pixels);
  indices_ = std::move(indices);
  DropRows();
  canvas_.Bind({pixels_.data(), width_, height_, width_});
}

void TBitmap::DropRows() const {
  rows_ = {};
  std::vector<std::uint8_t>().swap(rowsCopy_);
}

void TBitmap::DrawOn(TCanvas& canvas, const TRect& dest, TPoint src) {
  // RowPixels overwrites its target, so it serves only the plain copy; other modes need decoded
  // pixels. CopyRows limits the area to the picture's bounds, which keeps RowPixels within the
  // rows.
  if (rows_.empty() || canvas.CopyMode != cmSrcCopy)
    return canvas.CopyRect(dest, Canvas(),
                           Rect(src.X, src.Y, src.X + dest.Width(), src.Y + dest.Height()));
  canvas.CopyRows(dest, Rect(0, 0, width_, height_), src,
                  [this](int x, int y, int n, std::uint32_t* d) { RowPixels(x, y, n, d); });
}

std::vector<std::uint8_t> TBitmap::SaveToBytes() const {
  Decode();
  const bool eight = format_ == TPixelFormat::pf8bit;
  const int w = Empty() ? 0 : width_, h = Empty() ? 0 : height_;
  // An 8-bit pixel keeps the index it was read with while its colour is still that entry's
  // (a table may hold a colour twice); a pixel drawn since takes the nearest entry.
  std::unordered_map<std::uint32_t, std::uint8_t> nearest;
  return BmpFileBytes(w, h, eight ? 8 : 24, PixelsPerMeterX, PixelsPerMeterY, palette_,
                      [&](int y, std::uint8_t* row) {
                        const std::uint32_t* src = ScanLine(y);
                        for (int x = 0; x < w; ++x) {
                          std::uint32_t c = src[x] & 0xFFFFFF;
                          if (eight) {
                            std::size_t at = static_cast<std::size_t>(y) * w + x;
                            // Index 0 stands in where decoding kept no indices; the comparison
                            // below then decides.
                            std::uint8_t idx = at < indices_.size() ? indices_[at] : 0;
                            if (idx >= palette_.size() || palette_[idx] != c) {
                              // Each distinct colour searches the table once, and later pixels of
                              // that colour reuse the result.
                              auto [it, fresh] = nearest.try_emplace(c, 0);
                              if (fresh) it->second = Nearest(palette_, c);
                              idx = it->second;
                            }
                            row[x] = idx;
                          } else {
                            row[3 * x] = static_cast<std::uint8_t>(c);
                            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
                          }
                        }
                      });
}

void TBitmap::DefineProperties(TFiler& filer) {
  filer.DefineBinary(
      "Data",
      [this](std::span<const std::uint8_t> data) {
        if (data.size() < 4) Refuse("Data shorter than its count");
        std::uint32_t count = Le32(data, 0);
        // Compared by subtraction, which the length check above keeps from going below zero. Bytes
        // beyond the count are ignored.
        if (count > data.size() - 4)
          Refuse("Data count " + std::to_string(count) + " past its end");
        LoadFromBytes(data.subspan(4, count));
      },
      [this] {
        std::vector<std::uint8_t> bmp = SaveToBytes();
        std::vector<std::uint8_t> out(4 + bmp.size());
        // The count leaves out its own four bytes: a 24-bit picture of 10 x 2 has 32-byte rows, so
        // its file takes 54 + 64 = 118 bytes and the property 122.
        Put32(out, 0, static_cast<std::uint32_t>(bmp.size()));
        std::copy(bmp.begin(), bmp.end(), out.begin() + 4);
        return out;
      },
      !Empty());
}
