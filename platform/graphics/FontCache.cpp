/*
 * Keeps font decisions in a small tab-separated text file and hands them back only while the paths
 * behind them are unchanged. A run loads the file, looks queries up, and after a miss puts the new
 * decision and saves the whole text again. Two maps carry the state: decisions by query, and
 * recorded states by path, which the decisions share. Loading compares the recorded states with
 * the disk, and one mismatch rejects the file; lookups afterwards do not touch the disk. Text and
 * Parse mirror each other and must change together.
 */
#include "platform/graphics/FontCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
constexpr std::size_t kMaxFaces = 64, kMaxStamps = 4096;

// The state of a path as the file stores it; "-" when it is not there.
std::string StateOf(const std::string& path) {
  const TFileStamp st = StampOf(path);
  if (st.State != TFileStamp::Present) return st.State == TFileStamp::Missing ? "-" : "?";
  char buf[160];
  // This text is compared for equality and never parsed back, so changing the format makes stored
  // entries stale.
  std::snprintf(buf, sizeof buf, "%llu %llu %o %lld %lld.%09lld", st.Dev, st.Ino, st.Mode, st.Size,
                st.Sec, st.Nsec);
  return buf;
}

// Tab and line break separate the fields and lines of the file and there is no escaping, so a
// string holding either cannot be written.
bool Storable(const std::string& s) {
  return s.find_first_of("\t\n") == std::string::npos;
}

// An empty line still gives one empty field, so Parse may read f[0] without a size check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

bool Number(const std::string& s, int& out) {
  // At most nine characters keep the value within an int, so strtol's result needs no overflow
  // check.
  if (s.empty() || s.size() > 9) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

bool Flag(const std::string& s, bool& out) {
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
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
    if (!value) continue;
    std::string item = std::string(v) + '=' + value;
    // \x1f joins the items, so a value holding it could make two different environments look
    // alike.
    if (!Storable(item) || item.find('\x1f') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '\x1f';
    out += item;
  }
  return out;
}

std::string DefaultFontCachePath() {
  auto dir = XdgUserDir("XDG_CACHE_HOME", ".cache");
  return dir ? JoinPath(JoinPath(*dir, "tzv11"), "fonts") : std::string();
}

bool FontCache::Load(const std::string& path) {
  faces_.clear();
  stamps_.clear();
  if (path.empty()) return false;
  TCappedRead r = ReadRegularFileCapped(path, kMaxBytes, true);
  return r.Outcome == TCappedRead::Read && Parse(r.Bytes);
}

bool FontCache::Parse(std::string_view text) {
  faces_.clear();
  stamps_.clear();
  if (text.size() > kMaxBytes) return false;
  // Filled on the side and moved into the members at the very end, so each early return leaves the
  // cache empty.
  std::map<FaceQuery, FaceChoice> faces;
  std::map<std::string, std::string> stamps;
  std::size_t at = 0;
  bool first = true, ok = true;
  while (ok && at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;  // cut short
    std::string line(text.substr(at, nl - at));
    at = nl + 1;
    if (first) {
      ok = line == kMagic;
      first = false;
      continue;
    }
    std::vector<std::string> f = Fields(line);
    if (f[0] == "p" && f.size() == 3 && !f[2].empty() && stamps.size() < kMaxStamps) {
      stamps[f[2]] = f[1];
    } else if (f[0] == "f" && f.size() == 10 && faces.size() < kMaxFaces) {
      FaceQuery q;
      FaceChoice c;
      q.Context = f[1], q.Family = f[2], c.File = f[5], c.Family = f[7];
      // stamps.count makes the order of lines matter: a file's p line must come before the f line
      // that names it, as Text writes them.
      ok = Flag(f[3], q.Bold) && Flag(f[4], q.Italic) && Number(f[6], c.Index) &&
           Number(f[8], c.Weight) && Number(f[9], c.Slant) && !c.File.empty() &&
           stamps.count(c.File);
      if (ok) faces[q] = c;
    } else {
      ok = false;
    }
  }
  // first is still set when the text was empty, without even the magic line.
  if (!ok || first) return false;
  for (const auto& [p, state] : stamps)
    if (StateOf(p) != state) return false;
  faces_ = std::move(faces);
  stamps_ = std::move(stamps);
  return true;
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
  // Replacing the decision for a known query needs no room, so a full cache is kept then.
  if (faces_.size() >= kMaxFaces && !faces_.count(q)) {
    // Full of other runs' decisions (other locales, other homes): start over with this one.
    faces_.clear();
    stamps_.clear();
  }
  for (const std::string& p : dependsOn)
    if (!p.empty() && Storable(p)) stamps_[p] = StateOf(p);
  stamps_[c.File] = StateOf(c.File);
  faces_[q] = c;
}

std::string FontCache::Text() const {
  std::string text = std::string(kMagic) + '\n';
  for (const auto& [p, state] : stamps_) text += "p\t" + state + '\t' + p + '\n';
  for (const auto& [q, c] : faces_) {
    text += "f\t" + q.Context + '\t' + q.Family + '\t' + (q.Bold ? "1" : "0") + '\t' +
            (q.Italic ? "1" : "0") + '\t' + c.File + '\t' + std::to_string(c.Index) + '\t' +
            c.Family + '\t' + std::to_string(c.Weight) + '\t' + std::to_string(c.Slant) + '\n';
  }
  return text;
}

bool FontCache::Save(const std::string& path) const {
  std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash == 0 || faces_.empty() ||
      faces_.size() > kMaxFaces || stamps_.size() > kMaxStamps)
    return false;
  const std::string dir = path.substr(0, slash);
  const std::string parent = dir.substr(0, dir.rfind('/'));
  if (!parent.empty()) mkdir(parent.c_str(), 0700);  // the cache home itself, when missing
  mkdir(dir.c_str(), 0700);
  // lstat rather than stat, so a symbolic link in the folder's place fails S_ISDIR. The mkdir
  // results are ignored because this check decides, whether the folder was just made or already
  // there.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  const std::string text = Text();
  if (text.size() > kMaxBytes) return false;
  return WriteFilesAtomic({{path, text}}, "fonts.").empty();
}

}  // namespace tzv
