/*
 * Keeps font decisions and rendered glyphs as tab-separated text, and loads them back only when
 * the stamped paths are still in their recorded state. Text writes tagged lines that Parse reads:
 * p for a path's state, f for a face decision, r for a rendered face, g for one glyph of it. Their
 * order matters, since f and r lines must name paths already given by p lines, and a g line needs
 * its r line before it. Parse builds local maps and moves them into the members only once the text
 * and the stamps have passed, so a failed load leaves the cache empty.
 */
#include "platform/graphics/FontCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/System.h"

namespace tzv {
namespace {

constexpr const char* kMagic = "tzv11 fonts 1";
// Far above what a form asks for (a few faces, a few hundred paths): a larger file is not ours.
constexpr std::size_t kMaxBytes = 256 * 1024;
// Parse refuses a file that goes past these counts, so the writing side must keep to them: Put and
// PutRendered start over when their map is full, and Save checks faces and stamps again.
constexpr std::size_t kMaxFaces = 64, kMaxStamps = 4096, kMaxRendered = 64;
// A caption's glyphs are a few pixels across; anything larger is drawn afresh each time.
constexpr int kMaxGlyphSide = 64;

// The state of a path as the file stores it ("dev ino mode(octal) size sec.nsec"); "-" when it
// is not there. Made for every stamp at every start, hence to_chars rather than a format.
std::string StateOf(const std::string& path) {
  const TFileStamp st = StampOf(path);
  // Absence is a state like any other: a path stamped "-" that exists at the next start no longer
  // matches, which is how a newly added configuration file is noticed.
  if (st.State != TFileStamp::Present) return st.State == TFileStamp::Missing ? "-" : "?";
  std::string out;
  out.reserve(96);
  // Each number through a buffer that holds any 64-bit one in any base from 8 up; nine digits
  // at least with width 9 (the nanoseconds).
  const auto put = [&out](auto v, int base, char after, std::size_t width = 0) {
    char num[24];
    const char* n = std::to_chars(num, num + sizeof num, v, base).ptr;
    const auto len = static_cast<std::size_t>(n - num);
    // The padding keeps the fraction readable as a fraction: 5000000 ns after second 12 gives
    // "12.005000000", not "12.5000000".
    if (len < width) out.append(width - len, '0');
    out.append(num, len);
    if (after) out += after;
  };
  put(st.Dev, 10, ' ');
  put(st.Ino, 10, ' ');
  put(st.Mode, 8, ' ');
  put(st.Size, 10, ' ');
  put(st.Sec, 10, '.');
  put(st.Nsec, 10, '\0', 9);
  return out;
}

bool Storable(const std::string& s) {
  // The format has no escaping: a tab would split a field and a line break would end the line, so
  // a string holding either cannot be kept.
  return s.find_first_of("\t\n") == std::string::npos;
}

// The tab-separated fields of line, as views of it.
void Fields(std::string_view line, std::vector<std::string_view>& out) {
  // There is at least one field even for an empty line, so Parse may look at f[0] unchecked.
  // Adjacent tabs and a trailing tab give empty fields, which a key without properties or a glyph
  // without ink relies on. The views last only as long as the text behind line.
  out.clear();
  for (;;) {
    const std::size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

bool Number(std::string_view s, int& out) {
  // Nine characters at most, sign included, so the value fits an int without an overflow case. The
  // end check below refuses trailing characters, as in "12x".
  if (s.empty() || s.size() > 9) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

bool Flag(std::string_view s, bool& out) {
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
}

// The key's fields as a line stores them after its tag.
std::string KeyFields(const RenderKey& k) {
  // Six fields, which ParseKey finds at f[1] to f[6]; r and g lines share them, so a change here
  // must be made there and in Parse's field counts as well.
  return k.File + '\t' + std::to_string(k.Index) + '\t' + std::to_string(k.Height) + '\t' +
         (k.SynthBold ? "1" : "0") + '\t' + (k.SynthItalic ? "1" : "0") + '\t' + k.Properties;
}

bool ParseKey(const std::vector<std::string_view>& f, RenderKey& k) {
  // The caller must have checked that there are at least seven fields; Parse does so through the
  // size test of the line's tag.
  k.File = f[1], k.Properties = f[6];
  return !k.File.empty() && Number(f[2], k.Index) && Number(f[3], k.Height) &&
         Flag(f[4], k.SynthBold) && Flag(f[5], k.SynthItalic);
}

// Each row of the ink as hex digits, four pixels a digit, the leftmost in the high bit.
std::string InkHex(const GlyphImage& g) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int r = 0; r < g.Rows; ++r)
    for (int c = 0; c < g.Width; c += 4) {
      // A row whose width is no multiple of four is filled up with zero bits: six pixels 101101
      // become 1011 and 0100, hence "b4". The width test comes before the read, which would
      // otherwise run into the next row.
      int v = 0;
      for (int i = 0; i < 4; ++i)
        v = v << 1 | (c + i < g.Width && g.Ink[static_cast<std::size_t>(r) * g.Width + c + i]);
      out += kDigits[v];
    }
  return out;
}

bool ParseInk(std::string_view hex, GlyphImage& g) {
  // Rounded up as in InkHex: width 6 takes (6 + 3) / 4 = 2 digits a row. The length test makes the
  // indexing below stay within hex; a glyph of no width or no rows passes with an empty string.
  const int digits = (g.Width + 3) / 4;
  if (hex.size() != static_cast<std::size_t>(digits) * g.Rows) return false;
  g.Ink.assign(static_cast<std::size_t>(g.Width) * g.Rows, 0);
  for (int r = 0; r < g.Rows; ++r)
    for (int d = 0; d < digits; ++d) {
      const char ch = hex[static_cast<std::size_t>(r) * digits + d];
      const int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
      if (v < 0) return false;
      for (int i = 0; i < 4; ++i) {
        const int c = 4 * d + i;
        const bool on = (v >> (3 - i)) & 1;
        if (c >= g.Width) {
          if (on) return false;  // padding is never ink
        } else {
          g.Ink[static_cast<std::size_t>(r) * g.Width + c] = on;
        }
      }
    }
  return true;
}

// A glyph's size within what the file keeps (checked before its ink is made).
bool Fits(const GlyphImage& g) {
  return g.Width >= 0 && g.Rows >= 0 && g.Width <= kMaxGlyphSide && g.Rows <= kMaxGlyphSide;
}

bool Keepable(const GlyphImage& g) {
  // InkHex reads Width x Rows entries of Ink, so a glyph whose ink has another length must not get
  // into the cache.
  return Fits(g) && g.Ink.size() == static_cast<std::size_t>(g.Width) * g.Rows;
}

}  // namespace

std::optional<std::string> FontCacheContext() {
  static constexpr const char* kVars[] = {
      "FC_LANG",         "LC_ALL",          "LC_CTYPE",           "LANG",
      "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
      "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  std::string out;
  for (const char* v : kVars) {
    const char* value = std::getenv(v);
    // An unset variable is left out while an empty one is kept as "LANG=", so the two make
    // different contexts.
    if (!value) continue;
    std::string item = std::string(v) + '=' + value;
    // The byte 0x1f separates the items; a value containing it could make two different
    // environments read the same.
    if (!Storable(item) || item.find('\x1f') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '\x1f';
    out += item;
  }
  return out;
}

std::string DefaultFontCachePath() {
  auto dir = XdgUserDir("XDG_CACHE_HOME", ".cache");
  // The empty string makes both Load and Save return false, so without a cache folder nothing is
  // read or written.
  return dir ? JoinPath(JoinPath(*dir, "tzv11"), "fonts") : std::string();
}

bool FontCache::Load(const std::string& path) {
  faces_.clear();
  stamps_.clear();
  rendered_.clear();
  if (path.empty()) return false;
  TCappedRead r = ReadRegularFileCapped(path, kMaxBytes, true);
  return r.Outcome == TCappedRead::Read && Parse(r.Bytes);
}

bool FontCache::Parse(std::string_view text) {
  faces_.clear();
  stamps_.clear();
  rendered_.clear();
  if (text.size() > kMaxBytes) return false;
  std::map<FaceQuery, FaceChoice> faces;
  std::map<std::string, std::string> stamps;
  std::map<RenderKey, Drawn> rendered;
  std::size_t at = 0;
  bool first = true, ok = true;
  std::vector<std::string_view> f;
  while (ok && at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;  // cut short
    const std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    if (first) {
      // The first line must match exactly, so changing the format together with kMagic turns older
      // files into a miss.
      ok = line == kMagic;
      first = false;
      continue;
    }
    Fields(line, f);
    if (f[0] == "p" && f.size() == 3 && !f[2].empty() && stamps.size() < kMaxStamps) {
      stamps[std::string(f[2])] = f[1];
    } else if (f[0] == "f" && f.size() == 10 && faces.size() < kMaxFaces) {
      FaceQuery q;
      FaceChoice c;
      q.Context = f[1], q.Family = f[2], c.File = f[5], c.Family = f[7];
      // The chosen file must already have a stamp, or nothing would tell that it had changed since
      // the decision.
      ok = Flag(f[3], q.Bold) && Flag(f[4], q.Italic) && Number(f[6], c.Index) &&
           Number(f[8], c.Weight) && Number(f[9], c.Slant) && !c.File.empty() &&
           stamps.count(c.File);
      if (ok) faces[q] = c;
    } else if (f[0] == "r" && f.size() == 15 && rendered.size() < kMaxRendered) {
      RenderKey k;
      Drawn d;
      FaceMetrics& m = d.Face.Metrics;
      d.Renderer = f[7];
      // Both the font file and the renderer's file need stamps, as either can change the drawing.
      // A second r line for the same key is refused rather than replacing a face that already has
      // glyphs.
      ok = ParseKey(f, k) && stamps.count(k.File) && stamps.count(d.Renderer) &&
           !rendered.count(k) && Number(f[8], m.Ppem) && Number(f[9], m.Ascent) &&
           Number(f[10], m.Descent) && Number(f[11], m.UnderlinePos) &&
           Number(f[12], m.UnderlineThickness) && Number(f[13], m.StrikePos) &&
           Number(f[14], m.StrikeThickness);
      if (ok) rendered[k] = std::move(d);
    } else if (f[0] == "g" && f.size() == 14) {
      RenderKey k;
      int byte = 0;
      GlyphImage g;
      // Fits runs before ParseInk, which allocates Width x Rows bytes: at most 64 x 64 = 4096
      // here, whatever the line claims.
      ok = ParseKey(f, k) && rendered.count(k) && Number(f[7], byte) && byte >= 0 && byte < 256 &&
           Number(f[8], g.Left) && Number(f[9], g.Top) && Number(f[10], g.Width) &&
           Number(f[11], g.Rows) && Number(f[12], g.Advance) && Fits(g) && ParseInk(f[13], g);
      // emplace reports false for a byte the face already has, so a duplicate glyph makes the
      // whole file fail.
      if (ok)
        ok = rendered[k].Face.Glyphs.emplace(static_cast<std::uint8_t>(byte), std::move(g)).second;
    } else {
      ok = false;
    }
  }
  // first is still set when the text was empty, which has no magic line and is refused too.
  if (!ok || first) return false;
  // Left to the end because it asks the file system about each path, which a garbled text need not
  // cost.
  for (const auto& [p, state] : stamps)
    if (StateOf(p) != state) return false;
  faces_ = std::move(faces);
  stamps_ = std::move(stamps);
  rendered_ = std::move(rendered);
  return true;
}

const RenderedFace* FontCache::Rendered(const RenderKey& k) const {
  // The pointer leads into the map: a later Load, Parse, or a Put or PutRendered that starts over
  // leaves it dangling. FontFace copies the glyphs for that reason among its uses.
  auto it = rendered_.find(k);
  return it == rendered_.end() ? nullptr : &it->second.Face;
}

void FontCache::PutRendered(const RenderKey& k, const RenderedFace& face,
                            const std::string& renderer) {
  if (k.File.empty() || renderer.empty() || !Storable(k.File) || !Storable(k.Properties) ||
      !Storable(renderer))
    return;
  // Full of other runs' faces: start over with this one.
  if (rendered_.size() >= kMaxRendered && !rendered_.count(k)) rendered_.clear();
  // The entry may exist from an earlier run, so its glyphs are cleared before the new ones go in;
  // emplace would keep the old ones.
  Drawn& d = rendered_[k];
  d.Face.Metrics = face.Metrics;
  d.Face.Glyphs.clear();
  for (const auto& [byte, g] : face.Glyphs)
    if (Keepable(g)) d.Face.Glyphs.emplace(byte, g);
  d.Renderer = renderer;
  stamps_[k.File] = StateOf(k.File);
  stamps_[renderer] = StateOf(renderer);
}

const FaceChoice* FontCache::Find(const FaceQuery& q) const {
  auto it = faces_.find(q);
  return it == faces_.end() ? nullptr : &it->second;
}

void FontCache::Put(const FaceQuery& q, const FaceChoice& c,
                    const std::vector<std::string>& dependsOn) {
  if (!Storable(q.Context) || !Storable(q.Family) || !Storable(c.File) || !Storable(c.Family) ||
      c.File.empty())
    return;
  // This has to come before the stamping below, or clearing would take away the new decision's own
  // stamps. Replacing a known query adds no entry and so clears nothing.
  if (faces_.size() >= kMaxFaces && !faces_.count(q)) {
    // Full of other runs' decisions (other locales, other homes): start over with this one.
    faces_.clear();
    stamps_.clear();
    rendered_.clear();  // their files' stamps went too
  }
  for (const std::string& p : dependsOn)
    if (!p.empty() && Storable(p)) stamps_[p] = StateOf(p);
  // Stamped whether or not dependsOn names it, since Parse refuses an f line whose file has no
  // stamp.
  stamps_[c.File] = StateOf(c.File);
  faces_[q] = c;
}

std::string FontCache::Text() const {
  return Text(true);
}

std::string FontCache::Text(bool withRendered) const {
  std::string text = std::string(kMagic) + '\n';
  // Stamps go first and each r line goes before its g lines, the order Parse depends on.
  for (const auto& [p, state] : stamps_) text += "p\t" + state + '\t' + p + '\n';
  for (const auto& [q, c] : faces_) {
    text += "f\t" + q.Context + '\t' + q.Family + '\t' + (q.Bold ? "1" : "0") + '\t' +
            (q.Italic ? "1" : "0") + '\t' + c.File + '\t' + std::to_string(c.Index) + '\t' +
            c.Family + '\t' + std::to_string(c.Weight) + '\t' + std::to_string(c.Slant) + '\n';
  }
  for (const auto& [k, d] : rendered_) {
    if (!withRendered) break;
    const FaceMetrics& m = d.Face.Metrics;
    text += "r\t" + KeyFields(k) + '\t' + d.Renderer;
    for (int v : {m.Ppem, m.Ascent, m.Descent, m.UnderlinePos, m.UnderlineThickness, m.StrikePos,
                  m.StrikeThickness})
      text += '\t' + std::to_string(v);
    text += '\n';
    for (const auto& [byte, g] : d.Face.Glyphs) {
      text += "g\t" + KeyFields(k) + '\t' + std::to_string(byte);
      for (int v : {g.Left, g.Top, g.Width, g.Rows, g.Advance}) text += '\t' + std::to_string(v);
      text += '\t' + InkHex(g) + '\n';
    }
  }
  return text;
}

bool FontCache::Save(const std::string& path) const {
  std::size_t slash = path.rfind('/');
  // The path needs a folder other than the root. Without decisions nothing is written, even if
  // there are rendered faces.
  if (path.empty() || slash == std::string::npos || slash == 0 || faces_.empty() ||
      faces_.size() > kMaxFaces || stamps_.size() > kMaxStamps)
    return false;
  const std::string dir = path.substr(0, slash);
  // For /home/u/.cache/tzv11/fonts this is /home/u/.cache. Only these two levels are made; the
  // results of mkdir are ignored because an existing folder also fails, and the check below
  // decides.
  const std::string parent = dir.substr(0, dir.rfind('/'));
  if (!parent.empty()) mkdir(parent.c_str(), 0700);  // the cache home itself, when missing
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  // lstat does not follow a link, so a link in the folder's place is refused even if it leads to a
  // folder of the user's.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  std::string text = Text();
  // Rendered faces are worth keeping only beside the decisions, never instead of them.
  if (text.size() > kMaxBytes) text = Text(false);
  // Load reads no more than this cap, so a larger file could never be used.
  if (text.size() > kMaxBytes) return false;
  return WriteFilesAtomic({{path, text}}, "fonts.").empty();
}

}  // namespace tzv
