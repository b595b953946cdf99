#pragma once
// Reading the suite's INI text: the [TZV11] section of TZV2.INI. Pure functions on bytes, so
// that they can be tested and fuzzed without files.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/TColor.h"

// The keys of [TZV11] that were present, as Windows-1252 bytes; the last one of a key wins.
struct TzvIniValues {
  std::optional<std::string> VersionEtNom;
  std::optional<std::string> Repertoire;
  std::optional<std::string> CouleurFond;
};

// Larger files are refused rather than read in part.
constexpr std::size_t kTzvIniMaxBytes = 64 * 1024;

// Text that is valid UTF-8 becomes Windows-1252 (a leading byte-order mark is dropped); anything
// else is taken as Windows-1252 already.
std::string TzvIniToCp1252(std::string_view bytes);

// NUL or other control bytes that no text file holds.
bool TzvIniLooksBinary(std::string_view bytes);

// Parses the file's bytes. Problems that leave a value usable (a line that is not a key, a line
// too long) are appended to *problems, one sentence each.
TzvIniValues ParseTzvIni(std::string_view bytes, std::vector<std::string>* problems);

// "10930928" (a plain RGB value, 0..0xFFFFFF) or "R,G,B" with each 0..255, spaces allowed
// around the numbers. Anything else gives nothing.
std::optional<TColor> ParseTzvColour(std::string_view text);
