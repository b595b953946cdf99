/*
 * A forward-only cursor over borrowed bytes, decoding the little-endian values of a form stream.
 * Each read passes through Need before it touches the data, so the position never exceeds the
 * size. Strings and raw blocks come back as views into the caller's bytes, which must outlive both
 * the cursor and those views.
 */
#pragma once
// Reads form-stream values from bytes, checking every length against what is left. Failures go
// to Fail(), which the owner makes throw with its own context.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/classes/Extended.h"
#include "platform/classes/TValueType.h"

// The size is tested first, so a shorter input gives false without being read past its end.
inline bool StartsWithFormSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kFormSignature.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kFormSignature.size()) ==
             kFormSignature;
}

class TStreamIn {
 public:
  TStreamIn(std::span<const std::uint8_t> bytes, std::function<void(const std::string&)> fail)
      : bytes_(bytes), fail_(std::move(fail)) {}

  [[noreturn]] void Fail(const std::string& message) const {
    fail_(message);
    // Keeps the noreturn promise even if the callback comes back.
    throw std::logic_error("TStreamIn: Fail returned");  // fail_ always throws
  }

  std::size_t Pos() const { return pos_; }
  std::size_t Left() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

  void Need(std::size_t n) const {
    // Compares with what is left instead of adding to the position, so a huge length cannot
    // overflow.
    if (n > Left()) Fail(n == 1 ? "the stream ends early" : "a length goes beyond the stream");
  }
  std::uint8_t Peek() const {
    Need(1);
    return bytes_[pos_];
  }
  std::uint8_t Byte() {
    Need(1);
    return bytes_[pos_++];
  }
  // The stream's first four bytes are the form signature.
  void Signature() {
    if (!StartsWithFormSignature(Raw(kFormSignature.size())))
      Fail("not a form stream (no TPF0 signature)");
  }
  std::span<const std::uint8_t> Raw(std::size_t n) {
    Need(n);
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::uint32_t U32() {
    auto r = Raw(4);
    // Low byte first: 2C 01 00 00 is 300. The top byte is widened to unsigned before the shift so
    // that it cannot run into a sign bit.
    return r[0] | (r[1] << 8) | (r[2] << 16) | (static_cast<std::uint32_t>(r[3]) << 24);
  }
  std::string_view Short() {
    std::size_t n = Byte();
    auto r = Raw(n);
    return {reinterpret_cast<const char*>(r.data()), r.size()};
  }
  std::string_view Long() {
    std::size_t n = U32();
    auto r = Raw(n);
    return {reinterpret_cast<const char*>(r.data()), r.size()};
  }
  TValueType Type() {
    std::uint8_t t = Byte();
    // With the range checked, the cast yields one of the declared value types.
    if (t > vaCollection) Fail("unknown value type " + std::to_string(t));
    return static_cast<TValueType>(t);
  }
  // The payload of an integer value of type t (Int8, Int16 or Int32).
  std::int32_t IntPayload(TValueType t) {
    // The casts carry the sign: FF is -1 as Int8, FE FF is -2 as Int16. Any other type is read as
    // four bytes, so callers test the type first.
    if (t == vaInt8) return static_cast<std::int8_t>(Byte());
    if (t == vaInt16) {
      auto r = Raw(2);
      return static_cast<std::int16_t>(r[0] | (r[1] << 8));
    }
    return static_cast<std::int32_t>(U32());
  }
  TExtended80 ExtendedPayload() {
    TExtended80 e{};
    auto r = Raw(10);
    for (int i = 0; i < 10; ++i) e[i] = r[i];
    return e;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::function<void(const std::string&)> fail_;
  std::size_t pos_ = 0;
};
