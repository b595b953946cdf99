#pragma once
// What fontconfig decided for the faces a program asked for, kept between runs so that a start
// where nothing changed opens its faces with FreeType alone. The decisions hold only while every
// file and folder they were made from is as it was: the configuration files and their folders,
// the font folders and the chosen font files are stamped (device, inode, size, modification
// time), and one difference drops every decision. The file is the user's own, read within a cap;
// whatever else lies there (a FIFO, a link, another user's file, a huge or garbled one) is a
// miss. Internal to the graphics library.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tzv {

// The face fontconfig chose: its file and index, the family it has, and the weight and slant
// (fontconfig's numbers) that decide whether bold or italic is made up when drawn.
struct FaceChoice {
  std::string File, Family;
  int Index = 0, Weight = 0, Slant = 0;
  bool operator==(const FaceChoice&) const = default;
};

// What was asked for: the family as given, bold, italic, and the environment fontconfig reads
// (FontCacheContext), since another locale or configuration may choose otherwise.
struct FaceQuery {
  std::string Context, Family;
  bool Bold = false, Italic = false;
  auto operator<=>(const FaceQuery&) const = default;
};

// The variables that steer fontconfig's configuration and matching, as one string; nothing when
// one of them cannot be stored (a tab or a line break in it): such a run uses no cache.
std::optional<std::string> FontCacheContext();

// $XDG_CACHE_HOME/tzv11/fonts (~/.cache/tzv11/fonts); empty without a home.
std::string DefaultFontCachePath();

// A face as it is drawn: its file and index, the height asked for and the bold or italic made
// up, and FREETYPE_PROPERTIES, which steers FreeType's hinting.
struct RenderKey {
  std::string File;
  int Index = 0, Height = 0;
  bool SynthBold = false, SynthItalic = false;
  std::string Properties;
  auto operator<=>(const RenderKey&) const = default;
};

// What drawing text takes from a face at its size (below the baseline for the underline, above
// it for the strike-out).
struct FaceMetrics {
  int Ppem = 0, Ascent = 0, Descent = 0;
  int UnderlinePos = 1, UnderlineThickness = 1, StrikePos = 0, StrikeThickness = 1;
  bool operator==(const FaceMetrics&) const = default;
};

// One glyph rendered monochrome: its bitmap's place from the pen (Top above the baseline), size
// and ink (Width x Rows, 1 where it covers the pixel), and the pen's advance.
struct GlyphImage {
  int Left = 0, Top = 0, Width = 0, Rows = 0, Advance = 0;
  std::vector<std::uint8_t> Ink;
  bool operator==(const GlyphImage&) const = default;
};

// A face's metrics and the glyphs drawn with it, by their Windows-1252 byte.
struct RenderedFace {
  FaceMetrics Metrics;
  std::map<std::uint8_t, GlyphImage> Glyphs;
};

class FontCache {
 public:
  // Reads the file; false (and nothing known) when it is missing, refused, garbled or stale.
  bool Load(const std::string& path);
  // The same from the file's text; its stamps are compared with the files as they are now.
  bool Parse(std::string_view text);
  // The file's text.
  std::string Text() const;
  const FaceChoice* Find(const FaceQuery& q) const;
  // Adds a decision with the paths it depends on (the configuration files and folders, the font
  // folders); the chosen file is stamped as well.
  void Put(const FaceQuery& q, const FaceChoice& c, const std::vector<std::string>& dependsOn);
  // Written to a new file beside path and renamed over it (WriteFilesAtomic): a reader sees the
  // old file or the new one. The folder is made (0700) when missing and must be the user's own.
  bool Save(const std::string& path) const;

  std::size_t Size() const { return faces_.size(); }

  // Faces as FreeType drew them, so that the same text is drawn again without it. They hold
  // while the face's file and the FreeType library that drew them (renderer, its file) are as
  // they were; a glyph too large to be worth keeping is left out and drawn afresh.
  const RenderedFace* Rendered(const RenderKey& k) const;
  void PutRendered(const RenderKey& k, const RenderedFace& face, const std::string& renderer);
  std::size_t RenderedSize() const { return rendered_.size(); }

 private:
  std::string Text(bool withRendered) const;
  std::map<FaceQuery, FaceChoice> faces_;
  struct Drawn {
    RenderedFace Face;
    std::string Renderer;
  };
  std::map<RenderKey, Drawn> rendered_;
  std::map<std::string, std::string> stamps_;  // path -> its state when the decisions were made
};

}  // namespace tzv
