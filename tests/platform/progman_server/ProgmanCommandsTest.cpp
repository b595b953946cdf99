/*
 * Feeds command texts to ParseCommands and checks the parsed rows or the refusal. One table holds
 * texts that must parse, compared as rows of a command name followed by its arguments. Another
 * holds texts that must fail with no commands at all, and a third also checks how the error
 * message begins. Each size limit is probed just past its edge, and the limits on argument length
 * and command count also exactly at it. No state passes from one case to the next, so cases can be
 * added in any order.
 */
#include "platform/progman_server/ProgmanCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using progman::ParseCommands;

namespace {

struct Good {
  std::string text;
  // A row of one string means no argument list, as for [Reload]. Empty parentheses give one empty
  // argument, so [AddItem()] expects two strings.
  std::vector<std::vector<std::string>> commands;  // name, then args
};

TEST(ProgmanCommands, ParsesWellFormedTexts) {
  const Good cases[] = {
      {"[CreateGroup(tzv11)]\r\n", {{"CreateGroup", "tzv11"}}},
      {"[ShowGroup(tzv11,1)]", {{"ShowGroup", "tzv11", "1"}}},
      {"  [ ShowGroup ( g , 7 ) ]  ", {{"ShowGroup", "g", "7"}}},
      {"[AddItem()]\r\n", {{"AddItem", ""}}},
      {"[Reload]", {{"Reload"}}},
      {"[AddItem(,b)]", {{"AddItem", "", "b"}}},
      {"[AddItem(/a b/c.exe, Title with spaces ,/i.ico)]",
       {{"AddItem", "/a b/c.exe", "Title with spaces", "/i.ico"}}},
      {"[AddItem(\"/p,(x)/a.exe\", \" kept \")]", {{"AddItem", "/p,(x)/a.exe", " kept "}}},
      {"[CreateGroup(a)]\r\n[ShowGroup(a,1)]\r\n\t[AddItem(/x)][AddItem(/y)]",
       {{"CreateGroup", "a"}, {"ShowGroup", "a", "1"}, {"AddItem", "/x"}, {"AddItem", "/y"}}},
      {"[CreateGroup(\xc3\x89l\xc3\xa8ves)]", {{"CreateGroup", "\xc3\x89l\xc3\xa8ves"}}},
      // A quote inside a quoted argument is written twice.
      {"[AddItem(\"/srv/dit \"\"ici\"\"/enfant.exe\")]",
       {{"AddItem", "/srv/dit \"ici\"/enfant.exe"}}},
      {"[AddItem(\"\"\"\", \"a\"\"\")]", {{"AddItem", "\"", "a\""}}},
      {"[AddItem(\"/TZV11 (copie), v2/a.exe\")]", {{"AddItem", "/TZV11 (copie), v2/a.exe"}}},
      // The longest argument, all quotes.
      {"[A(\"" + std::string(2 * progman::MaxArgLength, '"') + "\")]",
       {{"A", std::string(progman::MaxArgLength, '"')}}},
      // Quotes that are not the whole argument stay, for the command line's own splitting.
      {"[AddItem(\"/my apps/x.exe\" \"a,b\" , T)]",
       {{"AddItem", "\"/my apps/x.exe\" \"a,b\"", "T"}}},
  };
  for (const Good& c : cases) {
    auto r = ParseCommands(c.text);
    // The assertion stops the whole test at the first text that fails to parse, so later cases are
    // not reported.
    ASSERT_TRUE(r.Ok()) << c.text << ": " << r.Error;
    std::vector<std::vector<std::string>> got;
    for (auto& cmd : r.Commands) {
      std::vector<std::string> row{cmd.Name};
      row.insert(row.end(), cmd.Args.begin(), cmd.Args.end());
      got.push_back(row);
    }
    EXPECT_EQ(got, c.commands) << c.text;
  }
}

TEST(ProgmanCommands, RefusesMalformedTexts) {
  // The limit cases go one past the edge: MaxArgs commas separate MaxArgs + 1 empty arguments.
  const std::string cases[] = {
      "",
      " \r\n",
      "CreateGroup(x)",
      "[CreateGroup(x)",
      "[CreateGroup(x]",
      "[(x)]",
      "[Create Group(x)]",
      "[AddItem(\"/x)]",
      "[CreateGroup(x)] junk",
      "[CreateGroup(x)]]",
      "[A(" + std::string(progman::MaxArgLength + 1, 'x') + ")]",
      "[A(\"" + std::string(progman::MaxArgLength + 1, 'x') + "\")]",
      "[A(" + std::string(progman::MaxArgs, ',') + ")]",
      std::string(progman::MaxTextLength + 1, '['),
  };
  for (const std::string& text : cases) {
    auto r = ParseCommands(text);
    // The text is cut to 60 characters because some cases are as long as the parser's limits.
    EXPECT_FALSE(r.Ok()) << text.substr(0, 60);
    EXPECT_TRUE(r.Commands.empty());
  }
  // Brackets and an opening parenthesis outside quotes would end or open a command: the text is
  // refused, naming the command and the argument.
  const std::pair<std::string, std::string> unquoted[] = {
      {"[AddItem(/s/notepad,a[b,c]d)]", "AddItem: argument 2 (Name): unquoted '['"},
      {"[AddItem(/s/notepad,a]b)]", "AddItem: argument 2 (Name): unquoted ']'"},
      {"[CreateGroup(g)][AddItem(/s/n,T,/i/x.ico,0,,,/w(1))]",
       "AddItem: argument 7 (DefDir): unquoted '('"},
      {"[Frob(a,b[)]", "Frob: argument 2: unquoted '['"},
  };
  for (auto& [text, reason] : unquoted) {
    auto r = ParseCommands(text);
    // rfind with position 0 matches at the start only, so the message may go on after the expected
    // reason.
    EXPECT_EQ(r.Error.rfind(reason, 0), 0u) << text << ": " << r.Error;
    EXPECT_TRUE(r.Commands.empty());
  }
  auto quoted = ParseCommands("[AddItem(/s/notepad,\"a[b,c]d (x)\")]");
  ASSERT_TRUE(quoted.Ok()) << quoted.Error;
  EXPECT_EQ(quoted.Commands[0].Args[1], "a[b,c]d (x)");
  std::string many;
  // The loop runs MaxCommands + 1 times. Each "[R]" is three characters, so substr(3) below drops
  // one command and leaves exactly the permitted number.
  for (std::size_t i = 0; i <= progman::MaxCommands; ++i) many += "[R]";
  EXPECT_FALSE(ParseCommands(many).Ok());
  EXPECT_TRUE(ParseCommands(many.substr(3)).Ok());
}

}  // namespace
