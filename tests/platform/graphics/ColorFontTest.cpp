/*
 * Checks colour values, their names, and the font object built on them. System colours must
 * resolve to fixed RGB values and identifiers must convert both ways. The font tests follow two
 * routes into the same state: the setters, which notify once per real change, and the published
 * property table, through which properties are read and written by position. The order of that
 * table is therefore part of what is tested.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/classes/TypInfo.h"
#include "platform/graphics/TFont.h"
#include "platform/rtl/TColor.h"

namespace {

TEST(Color, SystemColoursResolveToTheClassicScheme) {
  struct Case {
    TColor In, Out;
  };
  // The last case, 10930928 or 0xA6CAF0, is a plain colour and must come back unchanged.
  for (Case c : {Case{clWindowText, 0x000000}, Case{clWindow, 0xFFFFFF}, Case{clBtnFace, 0xC0C0C0},
                 Case{clBtnShadow, 0x808080}, Case{clBtnText, 0x000000}, Case{10930928, 10930928}})
    EXPECT_EQ(ColorToRGB(c.In), c.Out) << std::hex << c.In;
}

TEST(Color, NamedColoursRoundTripThroughTheirIdentifiers) {
  const std::pair<TColor, const char*> names[] = {
      {clBlack, "clBlack"},     {clMaroon, "clMaroon"},       {clGreen, "clGreen"},
      {clOlive, "clOlive"},     {clNavy, "clNavy"},           {clPurple, "clPurple"},
      {clTeal, "clTeal"},       {clGray, "clGray"},           {clSilver, "clSilver"},
      {clRed, "clRed"},         {clLime, "clLime"},           {clYellow, "clYellow"},
      {clBlue, "clBlue"},       {clFuchsia, "clFuchsia"},     {clAqua, "clAqua"},
      {clWhite, "clWhite"},     {clWindow, "clWindow"},       {clWindowText, "clWindowText"},
      {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
  };
  // Each pair is checked in both directions, so no two of these names may share a value.
  for (auto [value, name] : names) {
    EXPECT_EQ(ColorToIdent(value), name);
    EXPECT_EQ(IdentToColor(name), value);
  }
  // Identifiers are matched without regard to case. A colour without a name, or a name without a
  // colour, gives an empty result and not a fallback value.
  EXPECT_EQ(IdentToColor("clyellow"), clYellow);
  EXPECT_FALSE(ColorToIdent(10930928).has_value());
  EXPECT_FALSE(IdentToColor("clNoSuch").has_value());
}

struct Counter : TObject {
  int Count = 0;
  void OnChange(TObject*) { ++Count; }
};

TEST(Font, DefaultsAndChangeNotification) {
  TFont f;
  EXPECT_EQ(f.Name(), ShortString("MS Sans Serif"));
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Color(), clWindowText);
  EXPECT_EQ(f.Style(), 0u);
  Counter counter;
  f.OnChange = TNotifyEvent::Of<&Counter::OnChange>(&counter);
  // Each value differs from the font's default, for example height -16 against -11. A value equal
  // to the default would not notify even the first time.
  const std::function<void(TFont&)> setters[] = {
      [](TFont& x) { x.SetName("Arial"_ss); },
      [](TFont& x) { x.SetHeight(-16); },
      [](TFont& x) { x.SetColor(clYellow); },
      [](TFont& x) { x.SetStyle(FontStyleBit(fsBold)); },
  };
  // All setters work on the same font, so each count is taken relative to the one before. After
  // the loop the font differs from a new one in all four properties.
  for (const auto& set : setters) {
    int before = counter.Count;
    set(f);
    EXPECT_EQ(counter.Count, before + 1);
    set(f);  // same value again: no notification
    EXPECT_EQ(counter.Count, before + 1);
  }
  TFont g;
  Counter gc;
  g.OnChange = TNotifyEvent::Of<&Counter::OnChange>(&gc);
  // Four properties change here, yet the receiver must notify once for the whole assignment and
  // not once for each.
  g.Assign(f);
  EXPECT_TRUE(g.SameAs(f));
  EXPECT_EQ(gc.Count, 1);
  EXPECT_TRUE(g.HasStyle(fsBold));
}

TEST(Font, PublishedPropertiesInOrderWithoutDefaults) {
  const TClassInfo& info = TFont::StaticClassInfo();
  // Stops the test on a wrong count, because the code below indexes entries 0 to 3 directly.
  ASSERT_EQ(info.Props.size(), 4u);
  const std::pair<const char*, TTypeKind> want[] = {{"Color", TTypeKind::Color},
                                                    {"Height", TTypeKind::Integer},
                                                    {"Name", TTypeKind::String},
                                                    {"Style", TTypeKind::Set}};
  TFont f;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info.Props[i].Name, want[i].first);
    EXPECT_EQ(info.Props[i].Kind, want[i].second);
    // The font is untouched, so this shows that a property is stored even while it holds its
    // default value.
    EXPECT_TRUE(info.Props[i].IsStored(f)) << want[i].first;
  }
  // For a set property the entry points to the enumeration that names its elements, counted from
  // 0, so the fourth style has ordinal 3.
  const TEnumType* styles = info.Props[3].Enum;
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles->TypeName, "TFontStyles");
  EXPECT_EQ(styles->Ordinal("fsStrikeOut"), 3);
  // A set goes through the ordinal setter as one combined bit value, and the font's own queries
  // must see each bit.
  info.Props[3].SetOrd(f, FontStyleBit(fsItalic) | FontStyleBit(fsUnderline));
  EXPECT_TRUE(f.HasStyle(fsItalic) && f.HasStyle(fsUnderline) && !f.HasStyle(fsBold));
  // A negative height has to pass through the same setter with its sign intact.
  info.Props[1].SetOrd(f, -20);
  EXPECT_EQ(f.Height(), -20);
}

}  // namespace
