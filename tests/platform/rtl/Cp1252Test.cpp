/*
 * Checks the conversion between Windows-1252 bytes and UTF-8: a round trip over all 256 byte
 * values, a few fixed pairs, and the replacement of text that has no Windows-1252 byte.
 * Utf8ToCp1252 reports how much it replaced through its second argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/rtl/Cp1252.h"

namespace {

TEST(Cp1252, EveryByteRoundTripsThroughUtf8) {
  // Windows-1252 assigns no character to these five bytes. They must map to the code point of the
  // same number, so 0x81 gives U+0081 and still survives the round trip.
  const std::uint8_t undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string utf8 = Cp1252ToUtf8(one);
    std::size_t lost = 0;
    EXPECT_EQ(Utf8ToCp1252(utf8, &lost), one) << b;
    EXPECT_EQ(lost, 0u) << b;
    bool isUndefined =
        std::find(std::begin(undefined), std::end(undefined), b) != std::end(undefined);
    if (isUndefined) {
      EXPECT_EQ(Cp1252ToCodePoint(static_cast<std::uint8_t>(b)), char32_t(b));
    }
  }
}

TEST(Cp1252, KnownMappings) {
  struct Case {
    std::uint8_t Byte;
    char32_t Cp;
    const char* Utf8;
  };
  for (Case c :
       {Case{0x80, 0x20AC, "\xE2\x82\xAC"}, Case{0xE9, 0xE9, "\xC3\xA9"},
        Case{0x9F, 0x0178, "\xC5\xB8"}, Case{0x92, 0x2019, "\xE2\x80\x99"}, Case{'A', 'A', "A"}}) {
    EXPECT_EQ(Cp1252ToCodePoint(c.Byte), c.Cp);
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.Byte))), c.Utf8);
  }
}

TEST(Cp1252, UnmappableCodePointsCountAndBecomeQuestionMarks) {
  std::size_t lost = 0;
  // U+4E2D (CJK), U+1F600 (emoji), then a mappable e-acute.
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD"
                         "b\xF0\x9F\x98\x80\xC3\xA9",
                         &lost),
            "a?b?\xE9");
  EXPECT_EQ(lost, 2u);
}

TEST(Cp1252, MalformedUtf8IsReplacedNotFatal) {
  struct Case {
    std::string In, Out;
    std::size_t Lost;
  };
  // One '?' is expected for each rejected byte, not for each sequence: E2 82 lacks its third byte
  // and gives two, while after C3 the '(' is kept and just one byte counts as lost.
  const Case cases[] = {
      {"\xC3", "?", 1},                 // cut short at the end
      {"\xC3(", "?(", 1},               // bad continuation
      {"\x80x", "?x", 1},               // lone continuation byte
      {"\xC0\xAF", "??", 2},            // overlong '/'
      {"\xED\xA0\x80", "???", 3},       // surrogate
      {"\xF4\x90\x80\x80", "????", 4},  // past U+10FFFF
      {"\xE2\x82", "??", 2},            // three-byte sequence cut short
  };
  for (const Case& c : cases) {
    std::size_t lost = 0;
    EXPECT_EQ(Utf8ToCp1252(c.In, &lost), c.Out);
    EXPECT_EQ(lost, c.Lost);
  }
}

}  // namespace
