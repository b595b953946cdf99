#pragma once
// Finding a file whatever the case of its name's letters, as Windows and Wine find them: a suite
// copied from a Windows PC names its programs PACKBASE.EXE or Packbase.exe.
#include <optional>
#include <string>
#include <string_view>

// The entry of folder named name without regard to the case of ASCII letters (other bytes,
// UTF-8 ones among them, must match exactly). The rule: name itself when the folder holds it;
// else, of the entries that differ from it only in case, the one that sorts first byte by byte
// (capitals before small letters: "PACKBASE.EXE" before "Packbase.exe"), so that the choice
// never depends on the order in which the folder lists its entries. A folder is listed at most
// once while its stamp stays the same, however many names are looked for in it. When the folder
// cannot be listed, *error (if given) receives the system's error number; it is 0 otherwise.
std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name,
                                      int* error = nullptr);

// The path of name in folder (which ends with '/' or is joined with one) as FindNoCase finds it;
// folder and name as they are when nothing is found.
std::string PathNoCase(const std::string& folder, std::string_view name);
