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

// One face at one pixel size and weight/slant, with its rendered glyphs. An earlier run's
// drawing of it (the font cache's) gives its metrics and glyphs; FreeType opens the file only for
// what that does not hold.
class FontFace {
 public:
  using Glyph = GlyphImage;

  FontFace(const RenderKey& key, const std::string& family, const RenderedFace* cached);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& Family() const { return family_; }
  bool SynthesizedBold() const { return key_.SynthBold; }
  bool SynthesizedItalic() const { return key_.SynthItalic; }
  int Ascent() const { return m_.Ascent; }
  int Descent() const { return m_.Descent; }
  int PixelSize() const { return m_.Ppem; }
  // FreeType opened the file as the face asked for, or drew it so in an earlier run.
  bool Opened() const;
  // Drew what the cache did not hold (its metrics, a glyph): worth keeping for the next run.
  bool Fresh() const { return fresh_; }
  const RenderKey& Key() const { return key_; }
  // The metrics and every glyph drawn so far.
  RenderedFace Rendered() const;

  // Advance widths summed, no kerning; the height is the cell (ascent + descent).
  TSize Extent(const ShortString& text);
  // The cell's top-left at (x, y) in surface coordinates; only pixels inside clip are written.
  void Draw(const TSurface& surface, const TRect& clip, int x, int y, const ShortString& text,
            std::uint32_t pixel, TFontStyles style);
  const Glyph& GlyphOf(std::uint8_t byte);

 private:
  // FreeType's face at this face's size, opened on the first call; false when it does not open.
  bool OpenFace();
  void SizeFace();
  void LoadMetrics(int height);
  void FillRow(const TSurface& surface, const TRect& clip, int x0, int x1, int y,
               std::uint32_t pixel);
  struct FaceHandle;
  std::unique_ptr<FaceHandle> face_;
  RenderKey key_;
  std::string family_;
  bool fromCache_ = false, tried_ = false, fresh_ = false;
  FaceMetrics m_;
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
  // Gives the cache what the open faces drew afresh, and saves it.
  void KeepRendered();
  bool lookups_ = false;  // fontconfig started
  bool cacheRead_ = false;
  FontCache cache_;
  // Kept over Release: text drawn later opens the file chosen before.
  std::map<std::tuple<std::string, bool, bool>, FaceChoice> choices_;
  using Key = std::tuple<std::string, int, bool, bool>;
  std::map<Key, std::unique_ptr<FontFace>> faces_;
};

}  // namespace tzv
