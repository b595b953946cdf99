#pragma once
#include <cstdint>

#include "platform/classes/TEvent.h"
#include "platform/classes/TPersistent.h"
#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of TFontStyle: bit (1 << style).
using TFontStyles = std::uint32_t;
constexpr TFontStyles FontStyleBit(TFontStyle s) {
  return 1u << s;
}
// The published type of Style: "TFontStyles", over fsBold, fsItalic, fsUnderline, fsStrikeOut.
struct TEnumType;
extern const TEnumType TFontStyleType;

// A font's attributes. A negative Height is the em height in pixels, a positive one the cell
// height (ascent + descent), as the class library means them. Rendering is FontEngine's.
class TFont : public TPersistent {
 public:
  TFont();
  TZV_CLASS_INFO()

  const ShortString& Name() const { return name_; }
  void SetName(const ShortString& name);
  int Height() const { return height_; }
  void SetHeight(int height);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  bool HasStyle(TFontStyle s) const { return style_ & FontStyleBit(s); }

  // Copies every attribute of another font.
  void Assign(const TPersistent& source) override;
  bool SameAs(const TFont& other) const;

  TNotifyEvent OnChange;

 private:
  void Changed() { OnChange(this); }
  ShortString name_;
  int height_;
  TColor color_;
  TFontStyles style_ = 0;
};
