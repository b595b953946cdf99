#pragma once
// Text of at most 255 bytes in the Windows-1252 code page, stored with its length, as form
// streams and the suite library keep it. Longer text is cut at 255 bytes when assigned.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr std::size_t MaxLength = 255;

  ShortString() = default;
  // Raw Windows-1252 bytes.
  explicit ShortString(std::string_view cp1252) { Assign(cp1252); }
  static ShortString FromUtf8(std::string_view utf8);
  // The same text exactly, or nothing when it has a character Windows-1252 lacks or is longer
  // than 255 bytes: for a path, which a cut or a '?' would make another one.
  static std::optional<ShortString> ExactFromUtf8(std::string_view utf8);

  std::string ToUtf8() const;
  std::string_view View() const { return {data_, len_}; }
  std::string Str() const { return std::string(View()); }
  std::size_t Length() const { return len_; }
  bool Empty() const { return len_ == 0; }
  char operator[](std::size_t i) const { return data_[i]; }

  ShortString& operator+=(const ShortString& tail);
  friend ShortString operator+(ShortString head, const ShortString& tail) { return head += tail; }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.View() == b.View();
  }
  // Byte-wise: the bytes compare as unsigned values, as the run time compares short strings.
  friend std::strong_ordering operator<=>(const ShortString& a, const ShortString& b);

 private:
  void Assign(std::string_view bytes);
  std::uint8_t len_ = 0;
  char data_[MaxLength] = {};
};

// "Créer les icones"_ss: a UTF-8 source literal, converted once to Windows-1252.
inline ShortString operator""_ss(const char* utf8, std::size_t n) {
  return ShortString::FromUtf8({utf8, n});
}
