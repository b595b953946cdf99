#pragma once
// A colour: red in the low byte, then green, then blue; a high byte of 0x80 marks a system
// colour (clWindowText) that ColorToRGB resolves.
#include <cstdint>
#include <optional>
#include <string_view>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000);
constexpr TColor clWindow = clSystemColor | 5, clWindowText = clSystemColor | 8,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                 clBtnText = clSystemColor | 18;

constexpr TColor RGB(int r, int g, int b) {
  return r | (g << 8) | (b << 16);
}
constexpr int GetRValue(TColor c) {
  return c & 0xFF;
}
constexpr int GetGValue(TColor c) {
  return (c >> 8) & 0xFF;
}
constexpr int GetBValue(TColor c) {
  return (c >> 16) & 0xFF;
}

// System colours resolve to the classic Windows scheme.
TColor ColorToRGB(TColor color);
// The identifier of a named colour ("clYellow"), if it has one.
std::optional<std::string_view> ColorToIdent(TColor color);
std::optional<TColor> IdentToColor(std::string_view ident);

// The packed 0x00RRGGBB pixel that bitmaps and surfaces hold.
constexpr std::uint32_t ColorToPixel(TColor c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
constexpr TColor PixelToColor(std::uint32_t p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
