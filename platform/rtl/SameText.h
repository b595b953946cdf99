#pragma once
// Equal but for the case of ASCII letters. Names in forms, colour identifiers and TZV2.INI keys
// are ASCII; other bytes, UTF-8 ones among them, must match exactly, whatever the locale.
#include <cstddef>
#include <string_view>

constexpr bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
