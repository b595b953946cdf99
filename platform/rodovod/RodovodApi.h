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
#include <cstdint>
#include <cstring>

#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

struct RodovodText {
  std::uint8_t length;
  char bytes[255];
};
static_assert(sizeof(RodovodText) == 256);

// Declared in a namespace so that the wrappers below can take the suite's names in the global
// namespace; C linkage makes the symbols the plain names all the same.
namespace rodovod_abi {
extern "C" {
RodovodText VERSIONETNOM(void);
std::int32_t COULFOND(const RodovodText* iniName);
RodovodText QUELDIR(void);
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
