#pragma once
// Text for the canvas: fontconfig picks the face (or the cache of its earlier choices does, so
// that a start where nothing changed never loads it), FreeType renders it hinted and monochrome,
// so every text pixel is either fully the font colour or untouched. Internal to the graphics
// library; used on the GUI thread only.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/FontCache.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TFont.h"
#include "platform/graphics/TRect.h"
#include "platform/rtl/ShortString.h"

namespace tzv {

// One face at one pixel size and weight/slant, with its rendered glyphs.
class FontFace {
 public:
  struct Glyph {
    int Left = 0, Top = 0;  // of the bitmap, from the pen position; Top is above the baseline
    int Width = 0, Rows = 0;
    int Advance = 0;
    std::vector<std::uint8_t> Ink;  // Width x Rows, 1 where the glyph covers the pixel
  };

  FontFace(const std::string& file, int index, const std::string& family, int height,
           bool synthBold, bool synthItalic);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& Family() const { return family_; }
  bool SynthesizedBold() const { return synthBold_; }
  bool SynthesizedItalic() const { return synthItalic_; }
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int PixelSize() const { return ppem_; }
  // FreeType opened the file as the face asked for.
  bool Opened() const;

  // Advance widths summed, no kerning; the height is the cell (ascent + descent).
  TSize Extent(const ShortString& text);
  // The cell's top-left at (x, y) in surface coordinates; only pixels inside clip are written.
  void Draw(const TSurface& surface, const TRect& clip, int x, int y, const ShortString& text,
            std::uint32_t pixel, TFontStyles style);
  const Glyph& GlyphOf(std::uint8_t byte);

 private:
  void LoadMetrics(int height);
  void FillRow(const TSurface& surface, const TRect& clip, int x0, int x1, int y,
               std::uint32_t pixel);
  struct FaceHandle;
  std::unique_ptr<FaceHandle> face_;
  std::string family_;
  bool synthBold_, synthItalic_;
  int ppem_ = 0, ascent_ = 0, descent_ = 0;
  int underlinePos_ = 1, underlineThickness_ = 1;  // below the baseline
  int strikePos_ = 0, strikeThickness_ = 1;        // above the baseline
  std::array<std::unique_ptr<Glyph>, 256> glyphs_;
};

class FontEngine {
 public:
  static FontEngine& Instance();
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;
  // Never fails: an unknown family falls back to a sans face.
  FontFace& Face(const ShortString& name, int height, TFontStyles style);
  FontFace& Face(const TFont& font) { return Face(font.Name(), font.Height(), font.Style()); }
  // Lets fontconfig go (its configuration and font lists are most of the memory of text) and
  // closes the open faces with their glyphs, once the text asked for early is drawn: the forms'
  // captions then live in their buttons' images. Text asked for later opens its face again, from
  // the file found before when its family was asked for before, else through fontconfig.
  static void Release();

 private:
  FontEngine();
  // From the cache when it knows the query (fromCache then set), else from fontconfig (and then
  // cached); askAgain passes the cache by.
  FaceChoice Choose(const std::string& family, bool bold, bool italic, bool askAgain,
                    bool& fromCache);
  bool lookups_ = false;  // fontconfig started
  bool cacheRead_ = false;
  FontCache cache_;
  // Kept over Release: text drawn later opens the file chosen before.
  std::map<std::tuple<std::string, bool, bool>, FaceChoice> choices_;
  using Key = std::tuple<std::string, int, bool, bool>;
  std::map<Key, std::unique_ptr<FontFace>> faces_;
};

}  // namespace tzv
