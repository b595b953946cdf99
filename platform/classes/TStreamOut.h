#pragma once
// Appends form-stream values to a byte vector.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/classes/Extended.h"
#include "platform/classes/TValueType.h"

class TStreamOut {
 public:
  std::vector<std::uint8_t> Bytes;

  void Byte(std::uint8_t b) { Bytes.push_back(b); }
  void Raw(std::span<const std::uint8_t> data) {
    Bytes.insert(Bytes.end(), data.begin(), data.end());
  }
  void Raw(std::string_view s) { Bytes.insert(Bytes.end(), s.begin(), s.end()); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // A short string: the caller guarantees at most 255 bytes.
  void Short(std::string_view s) {
    Byte(static_cast<std::uint8_t>(s.size()));
    Raw(s);
  }
  // In the smallest of Int8, Int16, Int32; the caller guarantees it fits 32 bits.
  void Integer(std::int64_t v) {
    if (v >= -128 && v <= 127) {
      Byte(vaInt8);
      Byte(static_cast<std::uint8_t>(v));
    } else if (v >= -32768 && v <= 32767) {
      Byte(vaInt16);
      Byte(static_cast<std::uint8_t>(v));
      Byte(static_cast<std::uint8_t>(v >> 8));
    } else {
      Byte(vaInt32);
      U32(static_cast<std::uint32_t>(v));
    }
  }
  void Extended(const TExtended80& e) {
    Byte(vaExtended);
    Raw(e);
  }
  // vaString, or vaLString beyond 255 bytes.
  void String(std::string_view s) {
    if (s.size() <= 255) {
      Byte(vaString);
      Short(s);
    } else {
      Byte(vaLString);
      U32(static_cast<std::uint32_t>(s.size()));
      Raw(s);
    }
  }
  void Ident(std::string_view s) {
    Byte(vaIdent);
    Short(s);
  }
  void Boolean(bool b) { Byte(b ? vaTrue : vaFalse); }
  void Binary(std::span<const std::uint8_t> data) {
    Byte(vaBinary);
    U32(static_cast<std::uint32_t>(data.size()));
    Raw(data);
  }
};
