// librodovod.so: the suite library's three functions. The INI files are read once per process,
// so that a program that calls the three functions at start reports a problem once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rodovod/RodovodApi.h"
#include "platform/rodovod/TzvIni.h"
#include "platform/rodovod/TzvIniFile.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/WinePrefix.h"

namespace {

constexpr char kSuiteIni[] = "TZV2.INI";
constexpr char kDefaultTitle[] = "TZV11 - Version 2.2";
constexpr TColor kDefaultColour = 10930928;  // red 240, green 202, blue 166

// What QUELDIR gives for a folder that is refused: nothing can be found, started or written
// under it, by the menus or by the suite's programs, which append a file name to QUELDIR. An
// empty text would name the current folder instead, and a fallback another folder.
constexpr char kNoFolder[] = "/dev/null/";

struct Settings {
  ShortString Title;
  ShortString Folder;
  TColor Colour = kDefaultColour;
  std::string FolderFrom;   // the file whose Repertoire gave Folder; empty: the default
  std::string FolderShown;  // that Repertoire, UTF-8, as the file gives it with a closing '/'
                            // (a Windows path with '\\', and the Unix folder it names)
  std::string FolderUnix;   // the folder it names; empty when it names none
  std::string Prefix;       // the Wine prefix a Windows path is resolved in
  std::int32_t Refused = rodFolderUsable;  // why that Repertoire cannot be the suite folder
};

void Report(const std::string& what) {
  Diag("rodovod: " + what);
}

std::string Shown(const std::string& cp1252) {
  return Cp1252ToUtf8(cp1252);
}

ShortString DefaultFolder() {
  std::string exe = ProgramFolder();
  auto exact = ShortString::ExactFromUtf8(exe);
  if (exe.empty() || !exact) {
    Report("the program's directory \"" + exe + "\" cannot be given as a suite directory");
    return ShortString(std::string_view(kNoFolder));
  }
  return *exact;
}

// One file's keys, in the order the files are looked for.
struct Layer {
  std::string Path;
  TzvIniValues Values;
};

std::vector<Layer> ReadLayers(const std::string& name) {
  std::vector<Layer> layers;
  for (TzvIniFile& file : ReadTzvIniFiles(name)) {
    if (!file.Problem.empty()) {
      // Its keys count as not set, so that a broken user file leaves the administrator's keys
      // in force rather than every default.
      Report((file.Path.empty() ? "\"" + Shown(name) + "\"" : file.Path) + " " + file.Problem +
             "; ignored");
      continue;
    }
    std::vector<std::string> problems;
    layers.push_back({file.Path, ParseTzvIni(*file.Bytes, &problems)});
    for (const std::string& p : problems) Report(file.Path + ": " + p);
  }
  return layers;
}

// Each key from the first file that sets it to a usable value; a value that cannot be used is
// reported and passed over like a key that is not set.
Settings Load(const std::string& name) {
  Settings s;
  s.Title = ShortString(std::string_view(kDefaultTitle));
  std::vector<Layer> layers = ReadLayers(name);
  for (const Layer& l : layers)
    if (l.Values.VersionEtNom) {
      s.Title = ShortString(*l.Values.VersionEtNom);
      break;
    }

  std::vector<const Layer*> badColours;
  std::string colourFrom;
  for (const Layer& l : layers) {
    if (!l.Values.CouleurFond) continue;
    if (auto colour = ParseTzvColour(*l.Values.CouleurFond)) {
      s.Colour = *colour;
      colourFrom = " from " + l.Path;
      break;
    }
    badColours.push_back(&l);
  }
  for (const Layer* l : badColours)
    Report(l->Path + ": CouleurFond \"" + Shown(*l->Values.CouleurFond) +
           "\" is neither a colour value nor R,G,B; using " + std::to_string(s.Colour) +
           colourFrom);

  // The first file that sets the folder decides it: one that cannot be used is refused, not
  // replaced by a later file's folder or the default, which would start programs from a folder
  // that nobody named.
  for (const Layer& l : layers) {
    std::string folder = l.Values.RepertoireUtf8.value_or("");
    if (folder.empty()) continue;  // an empty value is no setting
    s.FolderFrom = l.Path;
    if (IsWindowsPath(folder)) {
      // As the old PC's TZV2.INI has it (C:\TZV11\): the folder Wine gives the suite's own
      // Windows programs under that name.
      TWindowsPathResolved w = ResolveWindowsPath(folder);
      if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
      s.Prefix = w.Prefix;
      s.FolderShown = folder;
      if (w.Outcome == TWindowsPathResolved::NoPrefix)
        s.Refused = rodFolderNoWinePrefix;
      else if (w.Outcome == TWindowsPathResolved::NoDrive)
        s.Refused = rodFolderNoWineDrive;
      else if (w.Outcome == TWindowsPathResolved::Network)
        s.Refused = rodFolderNetwork;
      else
        s.FolderShown += " (" + w.Unix + ")";
      s.FolderUnix = w.Unix;
    } else {
      if (folder.back() != '/') folder += '/';
      s.FolderShown = s.FolderUnix = folder;
      if (folder.front() != '/') s.Refused = rodFolderRelative;
    }
    auto exact = ShortString::ExactFromUtf8(s.FolderUnix);
    // A line is shorter than 255 bytes, a folder Wine resolves may not be.
    if (s.Refused == rodFolderUsable && (!l.Values.RepertoireInCodePage || !exact))
      s.Refused = rodFolderNotInCodePage;
    s.Folder = s.Refused == rodFolderUsable ? *exact : ShortString(std::string_view(kNoFolder));
    break;
  }
  if (s.FolderFrom.empty()) s.Folder = DefaultFolder();
  return s;
}

// Why the suite folder a file names cannot hold the suite's programs, with the reason in words.
std::int32_t FolderProblem(const std::string& path, std::string& why) {
  struct stat st {};
  // The name ends in '/': for a file stat says ENOTDIR.
  const int err = stat(path.c_str(), &st) == 0 ? 0 : errno;
  if (err == ENOTDIR || (err == 0 && !S_ISDIR(st.st_mode))) {
    why = "is not a folder";
    return rodFolderNotAFolder;
  }
  if (err != 0) {
    why =
        err == ENOENT ? "does not exist" : std::string("cannot be reached: ") + std::strerror(err);
    return err == ENOENT ? rodFolderMissing : rodFolderUnreadable;
  }
  if (access(path.c_str(), R_OK | X_OK) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return rodFolderUnreadable;
  }
  return rodFolderUsable;
}

std::string RefusalReason(const Settings& s) {
  switch (s.Refused) {
    case rodFolderRelative:
      return "is not a full path (it must start with /)";
    case rodFolderNoWinePrefix:
      return s.Prefix.empty() ? "is a Windows path, and WINEPREFIX is not a full path"
                              : "is a Windows path, and the Wine prefix " + s.Prefix +
                                    " that would resolve it does not exist";
    case rodFolderNoWineDrive:
      return std::string("names drive ") + static_cast<char>(s.FolderShown[0] & ~0x20) +
             ":, for which the Wine prefix " + s.Prefix + " has no link dosdevices/" +
             static_cast<char>(s.FolderShown[0] | 0x20) + ":";
    case rodFolderNetwork:
      return "is a network (UNC) path, which no drive names; mount the share and name its "
             "folder";
    default:
      return "has characters that Windows-1252, the suite's code page, cannot say";
  }
}

std::mutex mutex;

const Settings& SettingsFor(const ShortString& iniName) {
  static std::map<std::string, Settings> cache;
  std::string name = iniName.Str();
  std::string key = name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::lock_guard lock(mutex);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, Load(name)).first;
  return it->second;
}

const Settings& Suite() {
  return SettingsFor(ShortString(std::string_view(kSuiteIni)));
}

struct FolderCheck {
  std::int32_t Problem = rodFolderUsable;
  std::string Folder, File, Prefix;
};

// Checked when the folder is first asked for, so that only a program that looks for the suite's
// programs says why it finds none.
const FolderCheck& CheckedFolder() {
  const Settings& s = Suite();
  static FolderCheck check;
  static bool checked = false;
  std::lock_guard lock(mutex);
  if (!checked && !s.FolderFrom.empty()) {
    std::string where =
        "the suite folder \"" + s.FolderShown + "\" (Repertoire in " + s.FolderFrom + ") ";
    std::string why;
    check.Problem = s.Refused;
    if (s.Refused != rodFolderUsable)
      Report(where + RefusalReason(s) + "; refused, no suite program is looked for");
    else if ((check.Problem = FolderProblem(s.FolderUnix, why)) != rodFolderUsable)
      Report(where + why + "; no suite program is found there");
    if (check.Problem != rodFolderUsable) {
      check.Folder = s.FolderShown;
      check.File = s.FolderFrom;
      check.Prefix = s.Prefix;
    }
  }
  checked = true;
  return check;
}

}  // namespace

namespace rodovod_abi {
extern "C" {

RodovodText VERSIONETNOM(void) {
  return ToRodovodText(Suite().Title);
}

std::int32_t COULFOND(const RodovodText* iniName) {
  if (!iniName) return kDefaultColour;
  return SettingsFor(FromRodovodText(*iniName)).Colour;
}

RodovodText QUELDIR(void) {
  CheckedFolder();
  return ToRodovodText(Suite().Folder);
}

RodovodFolderCheck QUELDIRPROBLEME(void) {
  const FolderCheck& c = CheckedFolder();
  return {c.Problem, c.Folder.c_str(), c.File.c_str(), c.Prefix.c_str()};
}
}
}  // namespace rodovod_abi
