/*
 * Checks ShortString, which holds at most 255 bytes of Windows-1252 text: conversion from and to
 * UTF-8, cutting, comparison by byte value, and the exact conversion that gives nothing instead of
 * changing the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/ShortString.h"

namespace {

TEST(ShortString, LiteralConvertsToCp1252) {
  // The é takes two bytes in UTF-8 and one here, so 17 source bytes give length 16, with 0xE9 at
  // index 2.
  ShortString s = "Créer les icones"_ss;
  EXPECT_EQ(s.Length(), 16u);
  EXPECT_EQ(static_cast<std::uint8_t>(s[2]), 0xE9);
  EXPECT_EQ(s.ToUtf8(), "Créer les icones");
}

TEST(ShortString, LongTextIsCutAt255) {
  std::string longText(300, 'x');
  longText[254] = 'y';
  ShortString s(longText);
  EXPECT_EQ(s.Length(), 255u);
  EXPECT_EQ(s[254], 'y');
  EXPECT_EQ(ShortString::FromUtf8(std::string(150, 'a') + std::string(150, 'b')).Length(), 255u);
  // After 200 a's there is room for 55 of the 100 b's, so index 254 holds a b.
  ShortString joined = ShortString(std::string(200, 'a')) + ShortString(std::string(100, 'b'));
  EXPECT_EQ(joined.Length(), 255u);
  EXPECT_EQ(joined[254], 'b');
}

TEST(ShortString, ComparesBytesAsUnsigned) {
  EXPECT_GT("é"_ss, "z"_ss);  // 0xE9 > 0x7A
  EXPECT_LT("abc"_ss, "abd"_ss);
  EXPECT_LT("ab"_ss, "abc"_ss);
  EXPECT_EQ("abc"_ss, ShortString("abc"));
  EXPECT_NE("abc"_ss, "abC"_ss);
}

TEST(ShortString, ExactFromUtf8KeepsAPathWholeOrGivesNothing) {
  EXPECT_EQ(ShortString::ExactFromUtf8("/opt/tzv11/Élèves €/"), "/opt/tzv11/Élèves €/"_ss);
  EXPECT_EQ(ShortString::ExactFromUtf8(std::string(255, 'a'))->Length(), 255u);
  EXPECT_FALSE(ShortString::ExactFromUtf8(std::string(256, 'a')));  // would be cut
  EXPECT_FALSE(ShortString::ExactFromUtf8("/srv/图书/"));           // would become '?'
}

}  // namespace
