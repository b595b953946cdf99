#pragma once
// Reading the suite's INI text: the [TZV11] section of TZV2.INI. Pure functions on bytes, so
// that they can be tested and fuzzed without files.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/TColor.h"

// The keys of [TZV11] that were present; the last one of a key wins. The texts are Windows-1252
// bytes, where a character the code page lacks is '?'. The folder is kept as UTF-8, exactly as
// the file gives it, with whether the code page can say it: a '?' would name another folder.
struct TzvIniValues {
  std::optional<std::string> VersionEtNom;
  std::optional<std::string> RepertoireUtf8;
  bool RepertoireInCodePage = true;
  std::optional<std::string> CouleurFond;
};

// Larger files are refused rather than read in part.
constexpr std::size_t kTzvIniMaxBytes = 64 * 1024;

// NUL or other control bytes that no text file holds.
bool TzvIniLooksBinary(std::string_view bytes);

// Parses the file's bytes: text that is valid UTF-8 (a leading byte-order mark is dropped), else
// Windows-1252; lines end in LF, CR LF or CR alone. Problems that leave a value usable (a line that
// is not a key, a line too long) are appended to *problems, one sentence each.
TzvIniValues ParseTzvIni(std::string_view bytes, std::vector<std::string>* problems);

// "10930928" (a plain RGB value, 0..0xFFFFFF) or "R,G,B" with each 0..255, spaces allowed
// around the numbers. Anything else gives nothing.
std::optional<TColor> ParseTzvColour(std::string_view text);
