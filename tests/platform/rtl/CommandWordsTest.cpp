/*
 * Runs a table of command lines through SplitCommandWords and compares the word lists, covering
 * blanks, quotes, backslashes and empty input.
 */
#include "platform/rtl/CommandWords.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandWords, SplitsAtBlanksAndGroupsQuotedText) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/opt/prog.exe --flag file.txt", {"/opt/prog.exe", "--flag", "file.txt"}},
      {"  a \t b\r\nc  ", {"a", "b", "c"}},
      {"\"/opt/my apps/x.exe\" \"two words\"", {"/opt/my apps/x.exe", "two words"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"back\\slash \\\"x", {"back\\slash", "\\x"}},  // a backslash escapes nothing
      {"a \"b c", {"a", "b c"}},                      // an unclosed quote runs to the end
      {"", {}},
      {"   ", {}},
  };
  // The command line goes into the failure message, as all rows share this one assertion.
  for (const auto& [text, words] : cases) EXPECT_EQ(SplitCommandWords(text), words) << text;
}

}  // namespace
