/*
 * Holds a font's name, height, color and style and publishes them as properties for forms to
 * store. Each setter ignores an equal value and otherwise stores the new one, then fires OnChange,
 * so a listener already reads the new state.
 */
#include "platform/graphics/TFont.h"

#include "platform/classes/TypInfo.h"

// The names keep TFontStyle's order, whose values pick the bits: fsUnderline is 2, so its bit is
// 4.
const TEnumType TFontStyleType{"TFontStyles", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};

TFont::TFont() : name_("MS Sans Serif"), height_(-11), color_(clWindowText) {}

// No defaults: forms store all four attributes.
const TClassInfo& TFont::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TFont>("TFont", &TPersistent::StaticClassInfo())
                                     .Color("Color", &TFont::Color, &TFont::SetColor)
                                     .Int("Height", &TFont::Height, &TFont::SetHeight)
                                     .String("Name", &TFont::Name, &TFont::SetName)
                                     .Set("Style", TFontStyleType, &TFont::Style, &TFont::SetStyle)
                                     .Build();
  return info;
}

void TFont::SetName(const ShortString& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}

void TFont::SetHeight(int height) {
  if (height == height_) return;
  height_ = height;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

// Copies the fields directly instead of calling the setters, so listeners hear one change after
// all four are in place, even when nothing differed. A source that is no TFont goes to the base
// class.
void TFont::Assign(const TPersistent& source) {
  if (auto* font = dynamic_cast<const TFont*>(&source)) {
    name_ = font->name_;
    height_ = font->height_;
    color_ = font->color_;
    style_ = font->style_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

bool TFont::SameAs(const TFont& other) const {
  return name_ == other.name_ && height_ == other.height_ && color_ == other.color_ &&
         style_ == other.style_;
}
