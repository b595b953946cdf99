#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/classes/TEvent.h"
#include "platform/classes/TPersistent.h"
#include "platform/graphics/TCanvas.h"

enum class TPixelFormat : std::uint8_t { pf8bit, pf24bit };

// A BMP that cannot be read; what() says what is wrong with it.
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture of Width x Height pixels. It draws through its Canvas on 0x00RRGGBB pixels; an
// 8-bit picture also keeps its 256-entry colour table and its indices, so that it writes back
// byte for byte what it read. A picture read from a file keeps the file's rows until its pixels
// are first asked for: a background drawn only through DrawOn, or a picture replaced before it
// is shown, never holds them as 32-bit pixels.
class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  TZV_CLASS_INFO()

  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  // Keeps the pixels that still fit, top-left; new pixels are white.
  void SetSize(int w, int h);
  // Holds no picture: width or height 0.
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  // 8-bit: the colour table (0x00RRGGBB entries) and the pixels' indices.
  const std::vector<std::uint32_t>& Palette() const { return palette_; }
  void SetPalette(const std::vector<std::uint32_t>& palette);  // 8-bit only, at most 256
  int PixelsPerMeterX = 0, PixelsPerMeterY = 0;

  TCanvas& Canvas() {
    Decode();
    return canvas_;
  }
  // Direct access to the pixels (0x00RRGGBB), for block transfers and the window blit.
  std::uint32_t* ScanLine(int y) {
    Decode();
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }
  const std::uint32_t* ScanLine(int y) const {
    Decode();
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }
  TSurface Surface() {
    Decode();
    return {pixels_.data(), width_, height_, width_};
  }
  // False while the picture is still held as its file's rows.
  bool PixelsDecoded() const { return rows_.empty(); }
  // canvas.CopyRect(dest, Canvas(), the same size at src) with canvas's CopyMode; a picture still
  // in its file's rows is copied from them straight onto canvas.
  void DrawOn(TCanvas& canvas, const TRect& dest, TPoint src);

  // Copies another bitmap's picture (size, format, pixels, colour table, resolution). The
  // change notification fires.
  void Assign(const TPersistent& source) override;
  // As Assign, for a picture no longer needed where it is: its pixels move here, uncopied, and
  // source is left empty. Both change notifications fire.
  void Take(TBitmap& source);

  // A complete BMP file: 8 or 24 bits per pixel, uncompressed, bottom-up or top-down.
  void LoadFromBytes(std::span<const std::uint8_t> bmp);
  // Writes the picture in its pixel format: 24-bit with no colour table and pixels at 54,
  // 8-bit with its 256-entry table and pixels at 1078; rows bottom-up, padded to 4 bytes.
  std::vector<std::uint8_t> SaveToBytes() const;
  // "Data": a 32-bit little-endian count, then the BMP file.
  void DefineProperties(TFiler& filer) override;

  TNotifyEvent OnChange;
  void Changed() { OnChange(this); }

 private:
  void Rebind();
  void CanvasChanged();
  // Turns the file's rows, if still held, into the pixels (and indices).
  void Decode() const {
    if (!rows_.empty()) DecodeRows();
  }
  void DecodeRows() const;
  // n pixels of the file's row y from column x on, to d.
  void RowPixels(int x, int y, int n, std::uint32_t* d) const;
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  // Decoding on first use changes none of what the picture shows, hence mutable.
  mutable std::vector<std::uint32_t> pixels_;
  std::vector<std::uint32_t> palette_;
  mutable std::vector<std::uint8_t> indices_;  // 8-bit: valid unless the canvas drew since
  bool indicesStale_ = false;
  // Forgets the file's rows (after decoding them, or when the picture is replaced).
  void DropRows() const;
  // The file's pixel rows, bottom-up unless rowsTopDown_, until decoded; empty after. Rows read
  // from the program's own resources are read there in place (they outlive every picture); any
  // others are copied into rowsCopy_.
  mutable std::span<const std::uint8_t> rows_;
  mutable std::vector<std::uint8_t> rowsCopy_;
  std::size_t rowsStride_ = 0;
  bool rowsTopDown_ = false, rowsEight_ = false;
  mutable TCanvas canvas_;
};
