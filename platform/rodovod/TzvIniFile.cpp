/*
 * Gathers the candidate copies of an INI file, highest precedence first. The folder list is built
 * afresh on each call, each folder is searched for the name in any letter case, and each match is
 * read whole or turned into a problem text. A failure in one folder does not end the search, so
 * later files still reach the caller, which layers them in this order.
 */
#include "platform/rodovod/TzvIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rodovod/TzvIni.h"
#include "platform/rtl/NoCaseFind.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/System.h"
#include "platform/rtl/WinePrefix.h"

namespace {

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

const char* EnvOrNull(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

std::vector<std::string> TzvIniFolders() {
  std::vector<std::string> folders;
  if (auto home = XdgUserDir("XDG_CONFIG_HOME", ".config"))
    folders.push_back(WithSlash(*home) + "tzv11/");
  if (auto windows = WinePrefixWindowsFolder()) folders.push_back(*windows);
  std::string dirs = EnvOrNull("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "/etc/xdg";
  // "/a:/b" gives "/a" with pos moving to 3, then "/b" with pos 6, past the size of 5, which ends
  // the loop. Without the min, a last entry's npos + 1 would wrap to 0 and the loop would start
  // over.
  for (std::size_t pos = 0; pos <= dirs.size();) {
    std::size_t colon = std::min(dirs.find(':', pos), dirs.size());
    std::string entry = dirs.substr(pos, colon - pos);
    if (!entry.empty() && entry[0] == '/') folders.push_back(WithSlash(entry) + "tzv11/");
    pos = colon + 1;
  }
  if (std::string exe = ProgramFolder(); !exe.empty()) folders.push_back(exe);
  return folders;
}

namespace {

TzvIniFile ReadOne(std::string path) {
  TzvIniFile result;
  result.Path = std::move(path);
  TCappedRead r = ReadRegularFileCapped(result.Path, kTzvIniMaxBytes);
  switch (r.Outcome) {
    case TCappedRead::Missing:
    case TCappedRead::CannotOpen:
      result.Problem = std::string("cannot be opened: ") + std::strerror(r.Errno);
      break;
    case TCappedRead::NotRegular:
      result.Problem = "is not a regular file";
      break;
    case TCappedRead::CannotRead:
      result.Problem = std::string("cannot be read: ") + std::strerror(r.Errno);
      break;
    case TCappedRead::TooLarge:
      result.Problem = "is larger than " + std::to_string(kTzvIniMaxBytes) + " bytes";
      break;
    // Bytes is set only when Problem stays empty; Load relies on that when it dereferences Bytes.
    case TCappedRead::Read:
      if (r.Bytes.empty())
        result.Problem = "is empty";
      else if (TzvIniLooksBinary(r.Bytes))
        result.Problem = "is not a text file";
      else
        result.Bytes = std::move(r.Bytes);
      break;
  }
  return result;
}

}  // namespace

std::vector<TzvIniFile> ReadTzvIniFiles(std::string_view name) {
  std::vector<TzvIniFile> found;
  // The name is appended to each folder as it stands, so a separator could lead elsewhere, and an
  // empty name would match the folder itself.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    found.push_back({{}, std::nullopt, "is not a bare file name"});
    return found;
  }
  for (const std::string& folder : TzvIniFolders()) {
    int error = 0;
    std::optional<std::string> entry = FindNoCase(folder, name, &error);
    // A missing folder is the usual case: most of them hold no file of ours.
    if (error != 0 && error != ENOENT)
      found.push_back(
          {folder, std::nullopt, std::string("cannot be listed: ") + std::strerror(error)});
    // Opens the spelling found on disk, such as "tzv2.ini" for "TZV2.INI".
    if (entry) found.push_back(ReadOne(folder + *entry));
  }
  return found;
}
