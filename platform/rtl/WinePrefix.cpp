/*
 * Turns a Windows path into the Unix folder it stands for under Wine, and finds the prefix's own
 * Windows folder. Both lookups start from WinePrefix, whose closing '/' lets them append names
 * directly. ResolveWindowsPath first reduces the text to a drive letter and a list of names, then
 * follows that list on disk from the drive's link.
 */
#include "platform/rtl/WinePrefix.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/rtl/NoCaseFind.h"
#include "platform/rtl/System.h"

namespace {

bool IsDrive(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char c = text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> WinePrefix() {
  // Wine itself refuses a prefix that is not a full path rather than take ~/.wine instead.
  if (const char* v = std::getenv("WINEPREFIX"); v && *v && v[0] != '/') return std::nullopt;
  std::optional<std::string> prefix = XdgUserDir("WINEPREFIX", ".wine");
  if (!prefix) return std::nullopt;
  return prefix->back() == '/' ? *prefix : *prefix + "/";
}

std::optional<std::string> WinePrefixWindowsFolder() {
  std::optional<std::string> prefix = WinePrefix();
  if (!prefix) return std::nullopt;
  std::optional<std::string> drive = FindNoCase(*prefix, "drive_c");
  if (!drive) return std::nullopt;
  std::string c = *prefix + *drive + "/";
  std::optional<std::string> windows = FindNoCase(c, "windows");
  if (!windows) return std::nullopt;
  return c + *windows + "/";
}

bool IsWindowsPath(std::string_view text) {
  return IsDrive(text) || text.starts_with("\\\\");
}

TWindowsPathResolved ResolveWindowsPath(std::string_view text) {
  TWindowsPathResolved r;
  if (!IsDrive(text)) {
    r.Outcome = TWindowsPathResolved::Network;
    return r;
  }
  // Setting bit 0x20 turns 'C' (0x43) into 'c' (0x63); this holds only because IsDrive let nothing
  // but ASCII letters through.
  r.Drive = static_cast<char>(text[0] | 0x20);
  std::vector<std::string> parts;
  std::string_view rest = text.substr(2);
  // Doubled or closing separators give empty parts, which are dropped: "C:\A\\.\..\B\" leaves only
  // B.
  for (std::size_t pos = 0; pos <= rest.size();) {
    std::size_t end = std::min(rest.find_first_of("\\/", pos), rest.size());
    std::string_view part = rest.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
  std::optional<std::string> prefix = WinePrefix();
  // Filled before the checks, so that a NoPrefix or NoDrive result still tells which prefix was
  // tried.
  r.Prefix = prefix.value_or("");
  if (!prefix || !IsFolder(*prefix)) {
    r.Outcome = TWindowsPathResolved::NoPrefix;
    return r;
  }
  const std::string link = *prefix + "dosdevices/" + r.Drive + ":";
  struct stat st;
  // lstat looks at the link itself, so a drive whose target is missing still counts as present.
  if (lstat(link.c_str(), &st) != 0) {
    r.Outcome = TWindowsPathResolved::NoDrive;
    return r;
  }
  // The drive's own folder, so that the menus name it as the file system does (.../drive_c);
  // a drive whose target is not there (a CD not in) keeps the link's name.
  char real[PATH_MAX];
  std::string folder = realpath(link.c_str(), real) ? std::string(real) : link;
  if (folder.back() != '/') folder += '/';
  bool found = true;
  for (const std::string& part : parts) {
    // After the first missing name nothing more is looked up, as its folder cannot hold the rest.
    std::optional<std::string> entry = found ? FindNoCase(folder, part) : std::nullopt;
    found = entry.has_value();
    folder += entry.value_or(part) + "/";
  }
  r.Unix = folder;
  return r;
}
