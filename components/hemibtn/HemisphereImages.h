#pragma once
// The images of the elliptic, shaded button, computed from its look alone: released look,
// pressed look and shape mask (black where the button is opaque, white elsewhere).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFont.h"
#include "platform/rtl/ShortString.h"

enum class THemisphereBevel : std::uint8_t { hbNone, hbLowered, hbRaised };

// The button's own two-valued border style, distinct from a form's.
enum class TBorderStyle : std::uint8_t { bsNone, bsSingle };

// What shapes the images. Font and Glyph are borrowed for the build and must not be null.
struct THemisphereLook {
  int Width = 0, Height = 0;
  THemisphereBevel BevelOuter = THemisphereBevel::hbLowered, BevelInner = THemisphereBevel::hbNone;
  int BevelWidth = 2;
  TBorderStyle BorderStyle = TBorderStyle::bsNone;
  TColor BorderColor = clGray;
  TColor FaceColor = clGray;
  bool FaceShaded = true, FaceTransparent = false;
  double AttenControl = 1.0;
  ShortString Caption;
  const TFont* Font = nullptr;
  // The picture of NumGlyphs cells side by side; cell GlyphIndex (from 1) is shown if valid.
  const TBitmap* Glyph = nullptr;
  bool GlyphValid = false, GlyphShaded = true, GlyphMapped = false, GlyphTransparent = true;
  int NumGlyphs = 1, GlyphIndex = 1;
};

struct THemisphereImages {
  std::unique_ptr<TBitmap> Out, In, Mask;
};

// Makes each temporary bitmap of a build (the tests count them and make them fail).
using TScratchBitmaps = std::function<std::unique_ptr<TBitmap>()>;

// Where a mapped glyph is sampled along one axis, from 0 to pi, for a face point at depth z and
// offset w on that axis. The sign of a zero counts: on the rim (z = 0) the point with w = +0
// takes the glyph's far edge (pi) and the point with w = -0 its near edge (0).
double MappedGlyphAngle(double z, double w);

// Faces already shaded, before their caption and border, each kept with everything its pixels
// depend on (size, bevels, face colour and shading, glyph), so that buttons that differ only in
// caption, font or border shade their face once. The least recently used goes first.
class THemisphereShadings {
 public:
  struct TEntry;
  explicit THemisphereShadings(std::size_t capacity = 4);
  ~THemisphereShadings();
  THemisphereShadings(const THemisphereShadings&) = delete;
  THemisphereShadings& operator=(const THemisphereShadings&) = delete;
  void Clear();
  std::size_t Count() const { return FEntries.size(); }
  // How many builds found their face here.
  unsigned Hits() const { return FHits; }
  // The entry that holds the face of key's look (its pixels are not looked at), or null.
  TEntry* Find(const TEntry& key);
  void Keep(std::unique_ptr<TEntry> entry);

 private:
  std::size_t FCapacity;
  std::vector<std::unique_ptr<TEntry>> FEntries;  // most recently used first
  unsigned FHits = 0;
};

// The shadings every button of the program shares.
THemisphereShadings& SharedHemisphereShadings();

// Builds the three images, 24-bit, Width x Height (at least 2 x 2). The temporaries come from
// scratch and are freed before it returns or throws. With shared, the shaded face is taken from
// there when it holds the same one, and kept there when it did not: the pixels are the same.
THemisphereImages BuildHemisphereImages(const THemisphereLook& look, const TScratchBitmaps& scratch,
                                        THemisphereShadings* shared = nullptr);
