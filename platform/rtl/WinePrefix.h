#pragma once
// The user's Wine prefix, where a suite copied from a Windows PC lives: its drives (C: is
// dosdevices/c:, a link to drive_c) and its Windows folder, where the suite's own Windows
// programs keep TZV2.INI.
#include <optional>
#include <string>
#include <string_view>

// $WINEPREFIX, else ~/.wine, with a closing '/'; whether it is there is not asked. Nothing when
// WINEPREFIX is not a full path (Wine refuses one) or there is no home to find ~/.wine in.
std::optional<std::string> WinePrefix();

// The prefix's Windows folder, drive_c/windows/ found whatever the case of its names, with a
// closing '/'; nothing when there is none.
std::optional<std::string> WinePrefixWindowsFolder();

// Whether text is a path in Windows form: a drive letter and a colon ("C:\TZV11", "c:/tzv11",
// "C:"), or a network path ("\\server\share").
bool IsWindowsPath(std::string_view text);

struct TWindowsPathResolved {
  enum TOutcome {
    Resolved,  // Unix is the folder, with a closing '/' (it may still be missing)
    NoPrefix,  // Prefix is not there (or there is none: Prefix empty)
    NoDrive,   // Prefix has no dosdevices link for Drive
    Network,   // a UNC path: no drive of the prefix names it
  } Outcome = Resolved;
  std::string Unix;
  std::string Prefix;
  char Drive = 0;  // the letter, in small letters
};

// The Unix folder a Windows path names for Wine, text UTF-8: the drive through the prefix's
// dosdevices/<letter>: link, each component after it matched whatever its case as Wine matches
// it (FindNoCase); a component that is not there is kept as written, and so are those after it.
// "." and ".." are taken as Windows takes them, by the name alone, never above the drive.
TWindowsPathResolved ResolveWindowsPath(std::string_view text);
