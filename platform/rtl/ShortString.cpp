/*
 * Fills, joins and orders texts in a fixed 255-byte buffer: UTF-8 is converted first and then cut
 * by Assign, except that ExactFromUtf8 checks the converted length beforehand and gives nothing
 * rather than a cut text.
 */
#include "platform/rtl/ShortString.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Cp1252.h"

void ShortString::Assign(std::string_view bytes) {
  // Clamped before the cast: 256 bytes would otherwise give a length of 0.
  len_ = static_cast<std::uint8_t>(std::min(bytes.size(), MaxLength));
  std::memcpy(data_, bytes.data(), len_);
}

ShortString ShortString::FromUtf8(std::string_view utf8) {
  return ShortString(Utf8ToCp1252(utf8));
}

std::optional<ShortString> ShortString::ExactFromUtf8(std::string_view utf8) {
  std::size_t lossy = 0;
  std::string bytes = Utf8ToCp1252(utf8, &lossy);
  if (lossy > 0 || bytes.size() > MaxLength) return std::nullopt;
  return ShortString(bytes);
}

std::string ShortString::ToUtf8() const {
  return Cp1252ToUtf8(View());
}

ShortString& ShortString::operator+=(const ShortString& tail) {
  // Only the free room is filled: 250 bytes plus 10 take 5 more.
  std::size_t n = std::min<std::size_t>(tail.len_, MaxLength - len_);
  std::memcpy(data_ + len_, tail.data_, n);
  len_ = static_cast<std::uint8_t>(len_ + n);
  return *this;
}

std::strong_ordering operator<=>(const ShortString& a, const ShortString& b) {
  std::size_t n = std::min(a.len_, b.len_);
  int c = std::memcmp(a.data_, b.data_, n);  // memcmp compares as unsigned char
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  // With a common start the shorter sorts first: "ab" before "abc".
  return a.len_ <=> b.len_;
}
