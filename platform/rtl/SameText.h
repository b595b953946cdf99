#pragma once
// Identifiers compared but for the case of ASCII letters, as the class library compares them:
// names in forms, class, property, method and resource names, colour identifiers, TZV2.INI keys
// and shell verbs. They are ASCII or Windows-1252; other bytes, UTF-8 ones among them, must match
// exactly, whatever the locale.
#include <cstddef>
#include <string_view>

namespace sametext_detail {
constexpr unsigned char Lower(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}
}  // namespace sametext_detail

constexpr bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly written as declared: equal bytes need no folding.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && sametext_detail::Lower(a[i]) != sametext_detail::Lower(b[i])) return false;
  return true;
}

// Negative, zero or positive as a sorts before, with or after b once ASCII letters are folded.
constexpr int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int d = sametext_detail::Lower(a[i]) - sametext_detail::Lower(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The order of a map keyed by identifiers; looks up by string_view without a copy.
struct TextLess {
  using is_transparent = void;
  constexpr bool operator()(std::string_view a, std::string_view b) const {
    return CompareText(a, b) < 0;
  }
};
