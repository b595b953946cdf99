#pragma once
// The suite library's three functions, exported by librodovod.so with C linkage.
//
// ABI (x86-64 System V, C linkage):
//   RodovodText VERSIONETNOM(void);
//   int32_t     COULFOND(const RodovodText* iniName);
//   RodovodText QUELDIR(void);
// RodovodText is 256 bytes: a length byte, then up to 255 Windows-1252 bytes (the bytes past the
// length are zero). It is returned by value, which the C ABI passes through a hidden pointer to
// caller storage, and taken by pointer, as short strings travel in the suite. COULFOND's result
// is a plain RGB colour: red in the low byte, then green, then blue, high byte 0.
//
// Programs call the C++ wrappers at the end of this header, which carry the suite's names.
//
// Besides these the library has one function of its own, which the suite's programs do not know:
//   RodovodFolderCheck QUELDIRPROBLEME(void);
// why the folder that QUELDIR gives cannot hold the suite's programs, so that a menu can tell
// the librarian, who does not see standard error.
#include <cstdint>
#include <cstring>

#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

struct RodovodText {
  std::uint8_t length;
  char bytes[255];
};
static_assert(sizeof(RodovodText) == 256);

// Why a suite folder that TZV2.INI names cannot be used. A refused one (relative, or not in the
// code page) gives QUELDIR a folder under which nothing can be: it is never replaced
// by another folder.
enum : std::int32_t {
  rodFolderUsable,         // or set by no file: the program's own folder
  rodFolderMissing,        // kept, as it may be mounted later
  rodFolderNotAFolder,     // kept
  rodFolderUnreadable,     // kept
  rodFolderRelative,       // refused: the suite needs a full path
  rodFolderNotInCodePage,  // refused: Windows-1252 cannot say it
  rodFolderNoWinePrefix,   // refused: a Windows path, and no Wine prefix to resolve it in
  rodFolderNoWineDrive,    // refused: a Windows path whose drive the prefix has no link for
  rodFolderNetwork,        // refused: a network (UNC) path
};

struct RodovodFolderCheck {
  std::int32_t Problem;  // one of the values above
  const char* Folder;    // the Repertoire as the file gives it, UTF-8, with a closing '/' ('\'
                         // for a Windows path, then the Unix folder it names in brackets)
  const char* File;      // the TZV2.INI that gives it; both "" when the folder is usable
  const char* Prefix;    // the Wine prefix a Windows path was resolved in, else ""
};

// Declared in a namespace so that the wrappers below can take the suite's names in the global
// namespace; C linkage makes the symbols the plain names all the same.
namespace rodovod_abi {
extern "C" {
RodovodText VERSIONETNOM(void);
std::int32_t COULFOND(const RodovodText* iniName);
RodovodText QUELDIR(void);
RodovodFolderCheck QUELDIRPROBLEME(void);
}
}  // namespace rodovod_abi

inline RodovodText ToRodovodText(const ShortString& s) {
  RodovodText t{};
  t.length = static_cast<std::uint8_t>(s.Length());
  std::memcpy(t.bytes, s.View().data(), s.Length());
  return t;
}

inline ShortString FromRodovodText(const RodovodText& t) {
  return ShortString(std::string_view(t.bytes, t.length));
}

// The window title.
inline ShortString VERSIONETNOM() {
  return FromRodovodText(rodovod_abi::VERSIONETNOM());
}
// The button colour from the INI file iniName, a bare file name ("TZV2.INI").
inline TColor COULFOND(const ShortString& iniName) {
  RodovodText name = ToRodovodText(iniName);
  return rodovod_abi::COULFOND(&name);
}
// The installation directory, ending with '/'.
inline ShortString QUELDIR() {
  return FromRodovodText(rodovod_abi::QUELDIR());
}
// Why QUELDIR's folder cannot hold the suite's programs; the texts live as long as the program.
inline RodovodFolderCheck QUELDIRPROBLEME() {
  return rodovod_abi::QUELDIRPROBLEME();
}
