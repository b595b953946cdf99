// librodovod.so: the suite library's three functions. Each INI file is read once per process,
// so that a program that calls the three functions at start reports a problem once.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/rodovod/TzvIni.h"
#include "platform/rodovod/TzvIniFile.h"
#include "platform/rtl/Cp1252.h"
#include "suitelib/RodovodApi.h"
#include "platform/rtl/Diag.h"

namespace {

constexpr char kSuiteIni[] = "TZV2.INI";
constexpr char kDefaultTitle[] = "TZV11 - Version 2.2";
constexpr TColor kDefaultColour = 10930928;  // red 240, green 202, blue 166

struct Settings {
  ShortString Title;
  ShortString Folder;
  TColor Colour = kDefaultColour;
};

void Report(const std::string& what) {
  Diag("rodovod: " + what);
}

std::string Shown(const std::string& cp1252) {
  return Cp1252ToUtf8(cp1252);
}

ShortString DefaultFolder() {
  std::string exe = RunningProgramFolder();
  std::size_t lossy = 0;
  std::string bytes = Utf8ToCp1252(exe, &lossy);
  if (exe.empty() || lossy > 0 || bytes.size() > ShortString::MaxLength) {
    Report("the program's directory \"" + exe + "\" cannot be given as a suite directory");
    return {};
  }
  return ShortString(bytes);
}

Settings Load(const std::string& name) {
  Settings s;
  s.Title = ShortString(std::string_view(kDefaultTitle));
  TzvIniFile file = ReadTzvIniFile(name);
  TzvIniValues values;
  if (!file.Problem.empty()) {
    Report((file.Path.empty() ? "\"" + Shown(name) + "\"" : file.Path) + " " + file.Problem +
           "; using the defaults");
  } else if (file.Bytes) {
    std::vector<std::string> problems;
    values = ParseTzvIni(*file.Bytes, &problems);
    for (const std::string& p : problems) Report(file.Path + ": " + p);
  }
  if (values.VersionEtNom) s.Title = ShortString(*values.VersionEtNom);
  if (values.CouleurFond) {
    if (auto colour = ParseTzvColour(*values.CouleurFond))
      s.Colour = *colour;
    else
      Report(file.Path + ": CouleurFond \"" + Shown(*values.CouleurFond) +
             "\" is neither a colour value nor R,G,B; using " + std::to_string(kDefaultColour));
  }
  std::string folder = values.Repertoire.value_or("");
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.size() > ShortString::MaxLength) {
    Report(file.Path + ": Repertoire is longer than 255 bytes; using the program's directory");
    folder.clear();
  }
  s.Folder = folder.empty() ? DefaultFolder() : ShortString(folder);
  return s;
}

const Settings& SettingsFor(const ShortString& iniName) {
  static std::mutex mutex;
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
  return ToRodovodText(Suite().Folder);
}
}
}  // namespace rodovod_abi
