#pragma once
// Finding and reading the suite's INI file in the user's configuration folder, the Wine prefix,
// the system's configuration folders and beside the running program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// $XDG_CONFIG_HOME/tzv11/ (default ~/.config), the Wine prefix's Windows folder (where the
// suite's Windows programs keep the file; WinePrefixWindowsFolder), each $XDG_CONFIG_DIRS entry
// + /tzv11/ (default /etc/xdg), then the running program's directory. Relative entries are ignored,
// as the XDG base directory rules ask. Each folder ends with '/'.
std::vector<std::string> TzvIniFolders();

struct TzvIniFile {
  std::string Path;                  // the file, or the folder that could not be listed
  std::optional<std::string> Bytes;  // the file's bytes when it could be read as text
  std::string Problem;               // why it was not used: "is empty"
};

// Looks for name (a bare file name, no directory part) in every folder of TzvIniFolders() and
// gives what each holds, in that order: the callers layer the files key by key. A folder with no
// such file gives nothing unless it is there but cannot be listed, which gives an entry with a
// Problem. A name with a directory part gives one entry with an empty Path and a Problem.
std::vector<TzvIniFile> ReadTzvIniFiles(std::string_view name);
