#include "platform/rtl/TColor.h"
#include "platform/rtl/SameText.h"

#include <array>
#include <utility>

namespace {
// The classic Windows 3.1 colour scheme, by system colour index.
constexpr std::array<TColor, 21> kSystemColors = {
    clSilver,  // scroll bar
    clSilver,  // desktop
    clNavy,    // active caption
    clWhite,   // inactive caption
    clWhite,   // menu
    clWhite,   // window
    clBlack,   // window frame
    clBlack,   // menu text
    clBlack,   // window text
    clWhite,   // caption text
    clSilver,  // active border
    clSilver,  // inactive border
    clWhite,   // application workspace
    clNavy,    // highlight
    clWhite,   // highlight text
    clSilver,  // button face
    clGray,    // button shadow
    clGray,    // grey text
    clBlack,   // button text
    clBlack,   // inactive caption text
    clWhite,   // button highlight
};

constexpr std::pair<TColor, std::string_view> kIdents[] = {
    {clBlack, "clBlack"},     {clMaroon, "clMaroon"},       {clGreen, "clGreen"},
    {clOlive, "clOlive"},     {clNavy, "clNavy"},           {clPurple, "clPurple"},
    {clTeal, "clTeal"},       {clGray, "clGray"},           {clSilver, "clSilver"},
    {clRed, "clRed"},         {clLime, "clLime"},           {clYellow, "clYellow"},
    {clBlue, "clBlue"},       {clFuchsia, "clFuchsia"},     {clAqua, "clAqua"},
    {clWhite, "clWhite"},     {clWindow, "clWindow"},       {clWindowText, "clWindowText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
};

}  // namespace

TColor ColorToRGB(TColor color) {
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0x80000000u) return color;
  std::uint32_t index = static_cast<std::uint32_t>(color) & 0xFFu;
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

std::optional<std::string_view> ColorToIdent(TColor color) {
  for (const auto& [value, name] : kIdents)
    if (value == color) return name;
  return std::nullopt;
}

// Identifiers are matched without regard to case, as the class library reads them.
std::optional<TColor> IdentToColor(std::string_view ident) {
  for (const auto& [value, name] : kIdents)
    if (SameText(name, ident)) return value;
  return std::nullopt;
}
