#pragma once
// The value types of a binary form stream: one byte before each value.
#include <cstdint>
#include <string_view>

// The four bytes every binary form stream starts with.
inline constexpr std::string_view kFormSignature = "TPF0";

enum TValueType : std::uint8_t {
  vaNull = 0,  // ends lists
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
};
