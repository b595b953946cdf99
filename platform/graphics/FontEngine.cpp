#include "platform/graphics/FontEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/late/Fontconfig.h"
#include "platform/late/Freetype.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/Phases.h"
#include "platform/rtl/Rounding.h"
#include "platform/rtl/System.h"

namespace tzv {
namespace {

// The library's calls, null when it cannot be loaded; why is said once for each library.
template <class Table>
const Table* LoadSaid(late::Library<Table>& library) {
  const Table* calls = library.Load();
  if (library.FirstFailure()) DiagF("cannot draw text: %s", library.Error().c_str());
  return calls;
}

using Freetype = late::FreetypeCalls;

// Null when FreeType cannot be loaded: then a face draws only what the cache holds of it, and
// keeps its metrics from a sans face's proportions otherwise.
const Freetype* LoadFreetype() {
  return LoadSaid(late::Freetype());
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    const Freetype* ft = LoadFreetype();
    if (ft && ft->FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// The library file that renders, which the cache stamps: another FreeType may draw otherwise.
// Empty while FreeType is not loaded. Never destroyed: the engine, made before it, still asks
// for it as the program ends.
std::string RendererFile() {
  static const std::string* file = nullptr;
  if (!file) {
    const Freetype* ft = late::Freetype().Loaded();
    if (!ft) return {};
    file = new std::string(late::FileOf(reinterpret_cast<void*>(ft->FT_Init_FreeType)));
  }
  return *file;
}

using Fontconfig = late::FontconfigCalls;

// Null when the library cannot be loaded: then no face is found and text keeps its metrics
// from a sans face's proportions, drawing nothing.
const Fontconfig* LoadFontconfig() {
  return LoadSaid(late::Fontconfig());
}

bool FindFace(const Fontconfig& fc, const std::string& family, bool bold, bool italic,
              FaceChoice& out) {
  FcPattern* pat = fc.FcPatternCreate();
  if (!pat) return false;
  fc.FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  fc.FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  fc.FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  fc.FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  fc.FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  fc.FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* m = fc.FcFontMatch(nullptr, pat, &result);
  fc.FcPatternDestroy(pat);
  if (!m) return false;
  FcChar8* s = nullptr;
  bool ok = fc.FcPatternGetString(m, FC_FILE, 0, &s) == FcResultMatch;
  out = FaceChoice{};
  out.Weight = FC_WEIGHT_REGULAR, out.Slant = FC_SLANT_ROMAN;
  if (ok) {
    out.File = reinterpret_cast<const char*>(s);
    if (fc.FcPatternGetString(m, FC_FAMILY, 0, &s) == FcResultMatch)
      out.Family = reinterpret_cast<const char*>(s);
    fc.FcPatternGetInteger(m, FC_INDEX, 0, &out.Index);
    fc.FcPatternGetInteger(m, FC_WEIGHT, 0, &out.Weight);
    fc.FcPatternGetInteger(m, FC_SLANT, 0, &out.Slant);
  }
  fc.FcPatternDestroy(m);
  return ok;
}

// What fontconfig's decisions rest on: the configuration files it read and the folders they lie
// in (a file added there counts), the folders named for configuration, the font folders with
// their subfolders (a font added there counts), and the places a user's configuration would be
// read from, there or not.
std::vector<std::string> DecisionInputs(const Fontconfig& fc) {
  std::vector<std::string> out;
  auto take = [&](FcStrList* list, bool withFolder) {
    if (!list) return;
    while (FcChar8* s = fc.FcStrListNext(list)) {
      std::string p = reinterpret_cast<const char*>(s);
      if (withFolder && p.rfind('/') != std::string::npos && p.rfind('/') > 0)
        out.push_back(p.substr(0, p.rfind('/')));
      out.push_back(std::move(p));
    }
    fc.FcStrListDone(list);
  };
  take(fc.FcConfigGetConfigFiles(nullptr), true);
  take(fc.FcConfigGetConfigDirs(nullptr), false);
  take(fc.FcConfigGetFontDirs(nullptr), false);
  if (auto config = XdgUserDir("XDG_CONFIG_HOME", ".config")) {
    out.push_back(*config + "/fontconfig");
    out.push_back(*config + "/fontconfig/fonts.conf");
    out.push_back(*config + "/fontconfig/conf.d");
  }
  if (auto home = XdgUserDir("HOME", "")) {
    out.push_back(*home + "/.fonts.conf");
    out.push_back(*home + "/.fonts.conf.d");
    out.push_back(*home + "/.fonts");
  }
  for (const char* v : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"})
    if (const char* p = std::getenv(v); p && *p == '/') out.push_back(p);
  return out;
}

}  // namespace

struct FontFace::FaceHandle {
  FT_Face Face = nullptr;
  ~FaceHandle() {
    if (Face) late::Freetype().Loaded()->FT_Done_Face(Face);
  }
};

FontFace::FontFace(const RenderKey& key, const std::string& family, const RenderedFace* cached)
    : face_(std::make_unique<FaceHandle>()), key_(key), family_(family) {
  if (cached) {
    fromCache_ = true;
    m_ = cached->Metrics;
    for (const auto& [byte, g] : cached->Glyphs) glyphs_[byte] = std::make_unique<Glyph>(g);
    return;
  }
  OpenFace();
  LoadMetrics(key.Height);
  fresh_ = face_->Face != nullptr;
}

// Defaulted here because unique_ptr needs the complete FaceHandle to delete it.
FontFace::~FontFace() = default;

bool FontFace::Opened() const {
  return fromCache_ || face_->Face != nullptr;
}

bool FontFace::OpenFace() {
  if (tried_) return face_->Face != nullptr;
  tried_ = true;
  FT_Library lib = key_.File.empty() ? nullptr : Library();
  if (!lib) return false;
  if (late::Freetype().Loaded()->FT_New_Face(lib, key_.File.c_str(), key_.Index, &face_->Face) != 0)
    face_->Face = nullptr;
  // With the metrics from the cache, the size they were found at.
  if (face_->Face && fromCache_) SizeFace();
  return face_->Face != nullptr;
}

void FontFace::SizeFace() {
  FT_Face f = face_->Face;
  const Freetype& ft = *late::Freetype().Loaded();
  if (FT_IS_SCALABLE(f)) {
    ft.FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(m_.Ppem));
  } else if (f->num_fixed_sizes > 0) {
    ft.FT_Select_Size(f, 0);
  }
}

RenderedFace FontFace::Rendered() const {
  RenderedFace out;
  out.Metrics = m_;
  for (std::size_t b = 0; b < glyphs_.size(); ++b)
    if (glyphs_[b]) out.Glyphs.emplace(static_cast<std::uint8_t>(b), *glyphs_[b]);
  return out;
}

// Windows' rule: a negative height is the em size; a positive one the cell, which is the
// OS/2 winAscent + winDescent (hhea ascender - descender when missing) scaled to pixels. The
// cell and the descent are rounded, the ascent takes the rest (Arial at 16 px: 15 + 3 = 18).
void FontFace::LoadMetrics(int height) {
  if (height == 0) height = -11;
  FT_Face f = face_->Face;
  double upem = 2048, winA = 1854, winD = 434;  // a sans face's proportions when there is none
  const TT_OS2* os2 = nullptr;
  if (f && FT_IS_SCALABLE(f)) {
    upem = f->units_per_EM;
    os2 = static_cast<const TT_OS2*>(late::Freetype().Loaded()->FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      winA = os2->usWinAscent;
      winD = os2->usWinDescent;
    } else {
      os2 = nullptr;
      winA = f->ascender;
      winD = -f->descender;
    }
  }
  if (winA + winD <= 0) winA = upem * 0.9, winD = upem * 0.2;
  int cell;
  if (height < 0) {
    m_.Ppem = std::min(-height, 2000);
    cell = std::max(1, RoundNearest((winA + winD) * m_.Ppem / upem));
    m_.Ascent = cell - RoundNearest(winD * m_.Ppem / upem);
  } else {
    cell = std::min(height, 2000);
    m_.Ppem = std::max(1, RoundNearest(cell * upem / (winA + winD)));
    m_.Ascent = cell - RoundNearest(winD * cell / (winA + winD));
  }
  m_.Ascent = std::clamp(m_.Ascent, 0, cell);
  m_.Descent = cell - m_.Ascent;
  double scale = m_.Ppem / upem;
  if (f) {
    SizeFace();
    m_.UnderlineThickness = std::max(1, RoundNearest(f->underline_thickness * scale));
    m_.UnderlinePos = std::max(1, RoundNearest(-f->underline_position * scale));
  }
  if (os2) {
    m_.StrikeThickness = std::max(1, RoundNearest(os2->yStrikeoutSize * scale));
    m_.StrikePos = RoundNearest(os2->yStrikeoutPosition * scale);
  } else {
    m_.StrikeThickness = m_.UnderlineThickness;
    m_.StrikePos = RoundNearest(m_.Ascent * 0.3);
  }
  // Keep the lines inside the cell.
  m_.UnderlinePos = std::min(m_.UnderlinePos, std::max(0, m_.Descent - m_.UnderlineThickness));
}

const FontFace::Glyph& FontFace::GlyphOf(std::uint8_t byte) {
  auto& slot = glyphs_[byte];
  if (slot) return *slot;
  slot = std::make_unique<Glyph>();
  if (!OpenFace()) return *slot;
  fresh_ = true;
  FT_Face f = face_->Face;
  const Freetype& ft = *late::Freetype().Loaded();
  FT_UInt gi = ft.FT_Get_Char_Index(f, Cp1252ToCodePoint(byte));
  if (ft.FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return *slot;
  FT_GlyphSlot g = f->glyph;
  if (key_.SynthBold) ft.FT_GlyphSlot_Embolden(g);
  if (key_.SynthItalic) ft.FT_GlyphSlot_Oblique(g);
  slot->Advance = static_cast<int>((g->advance.x + 32) >> 6);
  if (ft.FT_Render_Glyph(g, FT_RENDER_MODE_MONO) != 0) return *slot;
  const FT_Bitmap& bm = g->bitmap;
  slot->Left = g->bitmap_left;
  slot->Top = g->bitmap_top;
  slot->Width = static_cast<int>(bm.width);
  slot->Rows = static_cast<int>(bm.rows);
  slot->Ink.assign(static_cast<std::size_t>(slot->Width) * slot->Rows, 0);
  for (int r = 0; r < slot->Rows; ++r) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    for (int c = 0; c < slot->Width; ++c) {
      bool on =
          bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c >> 3] >> (7 - (c & 7))) & 1 : row[c] >= 128;
      slot->Ink[static_cast<std::size_t>(r) * slot->Width + c] = on;
    }
  }
  return *slot;
}

TSize FontFace::Extent(const ShortString& text) {
  int cx = 0;
  for (std::size_t i = 0; i < text.Length(); ++i)
    cx += GlyphOf(static_cast<std::uint8_t>(text[i])).Advance;
  return {cx, m_.Ascent + m_.Descent};
}

void FontFace::FillRow(const TSurface& s, const TRect& clip, int x0, int x1, int y,
                       std::uint32_t pixel) {
  // The right and bottom edges of clip are exclusive. Clip is the only bound tested, so it must
  // lie inside the surface.
  if (y < clip.Top || y >= clip.Bottom) return;
  x0 = std::max<int>(x0, clip.Left);
  x1 = std::min<int>(x1, clip.Right);
  std::uint32_t* row = s.Bits + static_cast<std::ptrdiff_t>(y) * s.Stride;
  for (int x = x0; x < x1; ++x) row[x] = pixel;
}

void FontFace::Draw(const TSurface& s, const TRect& clip, int x, int y, const ShortString& text,
                    std::uint32_t pixel, TFontStyles style) {
  if (!s.Bits) return;
  int baseline = y + m_.Ascent;
  int pen = x;
  for (std::size_t i = 0; i < text.Length(); ++i) {
    const Glyph& g = GlyphOf(static_cast<std::uint8_t>(text[i]));
    int gx = pen + g.Left, gy = baseline - g.Top;
    int r0 = std::max(0, clip.Top - gy), r1 = std::min(g.Rows, clip.Bottom - gy);
    int c0 = std::max(0, clip.Left - gx), c1 = std::min(g.Width, clip.Right - gx);
    for (int r = r0; r < r1; ++r) {
      const std::uint8_t* ink = g.Ink.data() + static_cast<std::size_t>(r) * g.Width;
      std::uint32_t* row = s.Bits + static_cast<std::ptrdiff_t>(gy + r) * s.Stride + gx;
      for (int c = c0; c < c1; ++c)
        if (ink[c]) row[c] = pixel;
    }
    pen += g.Advance;
  }
  if (style & FontStyleBit(fsUnderline))
    for (int t = 0; t < m_.UnderlineThickness; ++t)
      FillRow(s, clip, x, pen, baseline + m_.UnderlinePos + t, pixel);
  if (style & FontStyleBit(fsStrikeOut))
    for (int t = 0; t < m_.StrikeThickness; ++t)
      FillRow(s, clip, x, pen, baseline - m_.StrikePos + t, pixel);
}

FontEngine::FontEngine() = default;

void FontEngine::Release() {
  FontEngine& e = Instance();
  e.KeepRendered();
  e.faces_.clear();
  if (e.lookups_) LoadFontconfig()->FcFini();
  e.lookups_ = false;
}

// Released at exit so that leak checkers see a clean end.
FontEngine::~FontEngine() {
  KeepRendered();
  faces_.clear();
  if (late::Freetype().Loaded())
    if (FT_Library lib = Library()) late::Freetype().Loaded()->FT_Done_FreeType(lib);
  if (lookups_) LoadFontconfig()->FcFini();
}

void FontEngine::KeepRendered() {
  const std::string renderer = RendererFile();
  if (renderer.empty() || !FontCacheContext()) return;
  bool kept = false;
  for (auto& [key, face] : faces_)
    if (face->Fresh() && face->Opened()) {
      cache_.PutRendered(face->Key(), face->Rendered(), renderer);
      kept = true;
    }
  if (kept) cache_.Save(DefaultFontCachePath());
}

FontEngine& FontEngine::Instance() {
  static FontEngine engine;
  return engine;
}

FaceChoice FontEngine::Choose(const std::string& family, bool bold, bool italic, bool askAgain,
                              bool& fromCache) {
  std::optional<std::string> context = FontCacheContext();
  FaceQuery query{context.value_or(""), family, bold, italic};
  if (context && !cacheRead_) {
    cacheRead_ = true;
    cache_.Load(DefaultFontCachePath());
  }
  fromCache = false;
  if (context && !askAgain)
    if (const FaceChoice* c = cache_.Find(query)) {
      fromCache = true;
      return *c;
    }
  FaceChoice choice;
  const Fontconfig* fc = LoadFontconfig();
  if (!fc) return choice;
  if (!lookups_) lookups_ = fc->FcInit();
  if (family.empty() || !FindFace(*fc, family, bold, italic, choice))
    FindFace(*fc, "sans-serif", bold, italic, choice);
  if (context && !choice.File.empty()) {
    cache_.Put(query, choice, DecisionInputs(*fc));
    cache_.Save(DefaultFontCachePath());
  }
  return choice;
}

FontFace& FontEngine::Face(const ShortString& name, int height, TFontStyles style) {
  bool bold = style & FontStyleBit(fsBold), italic = style & FontStyleBit(fsItalic);
  Key key{name.Str(), height, bold, italic};
  auto it = faces_.find(key);
  if (it != faces_.end()) return *it->second;
  PhaseMark("fonts-start");
  std::string family = name.ToUtf8();
  auto found = choices_.find({family, bold, italic});
  bool fromCache = false;
  if (found == choices_.end())
    found = choices_
                .emplace(std::tuple{family, bold, italic},
                         Choose(family, bold, italic, false, fromCache))
                .first;
  const char* properties = std::getenv("FREETYPE_PROPERTIES");
  const auto open = [&](const FaceChoice& m) {
    RenderKey k{m.File,
                m.Index,
                height,
                bold && m.Weight < FC_WEIGHT_DEMIBOLD,
                italic && m.Slant == FC_SLANT_ROMAN,
                properties ? properties : ""};
    const RenderedFace* drawn = cache_.Rendered(k);
    return std::make_unique<FontFace>(k, m.Family, drawn);
  };
  auto face = open(found->second);
  if (!face->Opened() && fromCache) {
    // The stamps held, yet the entry names no face FreeType can open (an index the file does not
    // have, a file that is no font): a miss like any other, or every caption would stay blank on
    // every start until the file is removed.
    const FaceChoice stale = found->second;
    found->second = Choose(family, bold, italic, true, fromCache);
    Diag("the font cache gives face " + std::to_string(stale.Index) + " of " + stale.File +
         " for " + family + ", which does not open: looked up again through fontconfig");
    face = open(found->second);
  }
  FontFace& ref = *face;
  faces_.emplace(std::move(key), std::move(face));
  PhaseMark("fonts-end");
  return ref;
}

}  // namespace tzv
