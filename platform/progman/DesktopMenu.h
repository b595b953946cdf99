#pragma once
// Program groups as freedesktop menus: a group is a .directory file and a menu fragment under
// Applications, an item is a .desktop file. Every text here is UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace progman {

struct XdgDirs {
  std::string DataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::string ConfigHome;  // $XDG_CONFIG_HOME or ~/.config
  static XdgDirs FromEnvironment();
};

// Longest group name accepted, in bytes: keeps every file name we build under the 255-byte limit.
constexpr std::size_t MaxGroupName = 100;

// A name that is one harmless file-name component: control characters and / \ : * ? " < > |
// become '_', and so does a leading dot (which also defuses "." and "..").
std::string SafeFileName(std::string_view name);
// A value of a desktop-entry string key: \ and line breaks as escapes.
std::string DesktopString(std::string_view value);
// One Exec argument, quoted when it needs it and escaped so that it reads back as itself.
std::string DesktopExecArg(std::string_view arg);
// The file name of a command's program without its directory and extension.
std::string ProgramStem(std::string_view command);

std::string DirectoryFile(const XdgDirs& dirs, std::string_view group);
std::string MenuFile(const XdgDirs& dirs, std::string_view group);
std::string DesktopId(std::string_view group, std::string_view command);
std::string DesktopFile(const XdgDirs& dirs, std::string_view group, std::string_view command);

// Each returns an empty string on success, otherwise why it failed; a failure leaves every
// file as it was (files are written under a temporary name and renamed into place).
std::string WriteFileAtomic(const std::string& path, std::string_view content);
std::string CreateGroup(const XdgDirs& dirs, std::string_view group);
std::string AddItem(const XdgDirs& dirs, std::string_view group, std::string_view command,
                    std::string_view title, std::string_view icon);
bool GroupExists(const XdgDirs& dirs, std::string_view group);
// The desktop-file ids a group's menu fragment lists.
std::vector<std::string> MenuItems(const XdgDirs& dirs, std::string_view group);

}  // namespace progman
