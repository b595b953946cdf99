#include "platform/rtl/SameText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {
using namespace std::literals;

struct Case {
  std::string_view a, b;
  int order;  // sign of CompareText(a, b)
};

// Identifiers are Windows-1252: only A-Z fold; "É" (0xC9) and "é" (0xE9) stay apart, as do the
// bytes of UTF-8 text, whatever the locale.
const Case kCases[] = {
    {"Form1", "FORM1", 0},
    {"creerClick", "CreerClick", 0},
    {"", "", 0},
    {"TForm1", "TForm12", -1},
    {"TFORM2", "tform1", 1},
    {"a", "B", -1},
    {"B", "a", 1},
    {"\xC9t\xE9", "\xE9t\xE9", -1},
    {"\xC3\xA9", "\xC3\x89", 1},
    {"Name\0A"sv, "Name\0a"sv, 0},  // a NUL inside ends nothing
    {"Name\0A"sv, "Name\0b"sv, -1},
};

int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(SameText, FoldsAsciiLettersOnly) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.order);
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.order);
    EXPECT_EQ(SameText(c.a, c.b), c.order == 0);
  }
}

TEST(SameText, MapKeyedByIdentifiersFindsAnyCaseWithoutACopy) {
  std::map<std::string, int, TextLess> m{{"TForm1", 1}, {"THemisphereButton", 2}, {"\xC9", 3}};
  EXPECT_EQ(m.find("tform1"sv)->second, 1);
  EXPECT_EQ(m.find("THEMISPHEREBUTTON"sv)->second, 2);
  EXPECT_EQ(m.find("\xE9"sv), m.end());
  m["TFORM1"] = 4;  // the same key, not a second one
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("tForm1"), 4);
}

static_assert(SameText("True", "tRUE") && !SameText("True", "Tru"));
}  // namespace
