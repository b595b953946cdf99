/*
 * Checks the menu files that groups and their items turn into, working on real files in a sandbox
 * folder. A group becomes a .directory and a .menu file, and an item becomes a .desktop file whose
 * id is listed in the group's menu. The functions return an empty string on success and an error
 * text otherwise, so tests compare with "". Results are read back from disk and run through
 * separate parsers and validators, and the failure tests also compare the folder's file list to
 * see that nothing was left behind.
 */
#include "platform/progman/DesktopMenu.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/platform/progman/BusTestSupport.h"

namespace {

using bustest::Key;
using bustest::ReadFile;
using bustest::Sandbox;

progman::XdgDirs Dirs(const Sandbox& s) {
  return {s.Data(), s.Config()};
}

// Slashes, control characters and the listed punctuation each become one underscore, as does a
// leading dot, while later dots and UTF-8 bytes stay. So "../../etc" turns into "_._.._etc": one
// component that can neither climb out of a folder nor be hidden. In the control character case
// the literal is split because "\x7fb" would be read as one longer hex escape.
TEST(DesktopMenu, SafeFileNameKeepsOneHarmlessComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"tzv11", "tzv11"},
      {"a/b", "a_b"},
      {"..", "_."},
      {"../../etc", "_._.._etc"},
      {".hidden", "_hidden"},
      {"a\x01\n\x7f"
       "b",
       "a___b"},
      {"\\:*?\"<>|", "________"},
      {"\xc3\x89l\xc3\xa8ves", "\xc3\x89l\xc3\xa8ves"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(progman::SafeFileName(in), out) << in;
}

// The argument passes through quoting and escaping, so the test parses it back and expects exactly
// one word equal to the path. Spaces, quotes, dollar signs, percent signs and backslashes would
// otherwise split the path or change it when the menu starts the program.
TEST(DesktopMenu, ExecReadsBackAsTheProgramPath) {
  const std::string paths[] = {
      "/opt/tzv11/enfant.exe",
      "/opt/my apps/enfant.exe",
      "/opt/a\"b/c.exe",
      "/opt/$HOME/x",
      "/opt/back\\slash/x.exe",
      "/opt/100%/x",
      "/opt/`id`/x",
      "/opt/it's/x",
      "/o/a;b&c|d>e<f",
      "/opt/\\\\two\\\\/x",
      "/opt/tab\there/x",
      "/opt/#(x)*?~/y",
  };
  for (const std::string& p : paths) {
    std::string exec = progman::DesktopExecArg(p);
    EXPECT_EQ(bustest::ParseExec(exec), std::vector<std::string>{p}) << exec;
  }
  // A path without special characters is written bare, without quotes.
  EXPECT_EQ(progman::DesktopExecArg("/opt/tzv11/enfant.exe"), "/opt/tzv11/enfant.exe");
}

TEST(DesktopMenu, GroupAndItemsBecomeValidMenuFiles) {
  Sandbox s;
  const std::string group = "Biblioth\xc3\xa8que 1";
  const std::string items[] = {"/opt/my apps/enfant.exe", "/opt/x\"$\\%/toolmenu.exe",
                               "/opt/tzv11/lire"};
  ASSERT_EQ(progman::CreateGroup(Dirs(s), group), "");
  ASSERT_EQ(progman::AddItem(Dirs(s), group, items[0], "", ""), "");
  ASSERT_EQ(progman::AddItem(Dirs(s), group, items[1], "Menu \xc3\xa9l\xc3\xa8ve", "/i/t.png"), "");
  ASSERT_EQ(progman::AddItem(Dirs(s), group, items[2], "", ""), "");

  std::string dir = progman::DirectoryFile(Dirs(s), group);
  EXPECT_EQ(dir, s.Data() + "/desktop-directories/progman-Biblioth\xc3\xa8que 1.directory");
  EXPECT_EQ(Key(ReadFile(dir), "Type"), "Directory");
  EXPECT_EQ(Key(ReadFile(dir), "Name"), group);
  EXPECT_EQ(bustest::Validate(dir), 0);

  // Ids are collected in the order the items were added, and the menu must list them in that same
  // order.
  std::vector<std::string> ids;
  for (const std::string& item : items) {
    std::string file = progman::DesktopFile(Dirs(s), group, item);
    std::string text = ReadFile(file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(bustest::Validate(file), 0) << text;
    EXPECT_EQ(Key(text, "Type"), "Application");
    EXPECT_EQ(bustest::ParseExec(Key(text, "Exec")), std::vector<std::string>{item});
    ids.push_back(progman::DesktopId(group, item));
  }
  std::string first = ReadFile(progman::DesktopFile(Dirs(s), group, items[0]));
  // The first item was added with empty title and icon, so the defaults show: the program's file
  // name without its extension, and the icon "tzv11". Path is the program's folder.
  EXPECT_EQ(Key(first, "Name"), "enfant");
  EXPECT_EQ(Key(first, "Path"), "/opt/my apps");
  EXPECT_EQ(Key(first, "Icon"), "tzv11");
  std::string second = ReadFile(progman::DesktopFile(Dirs(s), group, items[1]));
  EXPECT_EQ(Key(second, "Name"), "Menu \xc3\xa9l\xc3\xa8ve");
  EXPECT_EQ(Key(second, "Path"), "/opt/x\"$\\\\%");  // a string key: the backslash escaped
  EXPECT_EQ(Key(second, "Icon"), "/i/t.png");

  std::string menu = ReadFile(progman::MenuFile(Dirs(s), group));
  EXPECT_EQ(menu.rfind("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"", 0), 0u);
  EXPECT_NE(menu.find("<Name>Applications</Name>"), std::string::npos);
  EXPECT_NE(menu.find("<Directory>progman-Biblioth\xc3\xa8que 1.directory</Directory>"),
            std::string::npos);
  EXPECT_EQ(progman::MenuItems(Dirs(s), group), ids);
  // The XML check is skipped on machines without xmllint. The single quotes in its command are
  // needed because the group name contains a space.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + progman::MenuFile(Dirs(s), group) + "'").c_str()),
              0);
  }
}

TEST(DesktopMenu, ItemAddedAgainReplacesItsFile) {
  Sandbox s;
  ASSERT_EQ(progman::CreateGroup(Dirs(s), "g"), "");
  ASSERT_EQ(progman::AddItem(Dirs(s), "g", "/a/enfant.exe", "Old", ""), "");
  // The file name comes from the group and the program, not from the title, so a new title
  // overwrites the same file and the menu keeps a single entry.
  ASSERT_EQ(progman::AddItem(Dirs(s), "g", "/a/enfant.exe", "New", ""), "");
  ASSERT_EQ(progman::CreateGroup(Dirs(s), "g"), "");  // created again: keeps its items
  EXPECT_EQ(Key(ReadFile(progman::DesktopFile(Dirs(s), "g", "/a/enfant.exe")), "Name"), "New");
  EXPECT_EQ(progman::MenuItems(Dirs(s), "g"), std::vector<std::string>{"progman-g-enfant.desktop"});
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"config/menus/applications-merged/progman-g.menu",
                                                 "data/applications/progman-g-enfant.desktop",
                                                 "data/desktop-directories/progman-g.directory"}));
}

TEST(DesktopMenu, UnwritableFolderRefusesAndLeavesNoFile) {
  Sandbox s;
  // A regular file where a folder must be: unwritable even for root.
  std::ofstream(s.Root() / "blocker") << "x";
  progman::XdgDirs blocked{(s.Root() / "blocker/data").string(), s.Config()};
  EXPECT_NE(progman::CreateGroup(blocked, "g"), "");
  EXPECT_EQ(s.Files(), std::vector<std::string>{"blocker"});

  ASSERT_EQ(progman::CreateGroup(Dirs(s), "g"), "");
  std::string menuBefore = ReadFile(progman::MenuFile(Dirs(s), "g"));
  // Here the group exists and the item's folder is what cannot be made. The menu must stay byte
  // for byte as it was, or it would name a .desktop file that does not exist.
  std::ofstream(s.Data() + "/applications") << "x";
  EXPECT_NE(progman::AddItem(Dirs(s), "g", "/a/enfant.exe", "", ""), "");
  EXPECT_EQ(ReadFile(progman::MenuFile(Dirs(s), "g")), menuBefore);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{
                           "blocker", "config/menus/applications-merged/progman-g.menu",
                           "data/applications", "data/desktop-directories/progman-g.directory"}));
}

TEST(DesktopMenu, WriteCutShortLeavesNoHalfFile) {
  Sandbox s;
  ASSERT_EQ(progman::CreateGroup(Dirs(s), "g"), "");
  std::string target = progman::DesktopFile(Dirs(s), "g", "/a/enfant.exe");
  // The limit is set in a child process because it applies to the whole process and an
  // unprivileged one cannot raise its hard limit again. The parent then looks at the folder
  // without being limited itself.
  pid_t pid = fork();
  if (pid == 0) {
    // The file-size limit makes the write stop part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // Past 40 bytes a write fails, and the 500-character title alone is longer than that. With the
    // signal ignored, the write returns an error instead of ending the child.
    rlimit lim{40, 40};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string e = progman::AddItem(Dirs(s), "g", "/a/enfant.exe", std::string(500, 'T'), "");
    // _exit leaves without running the exit handlers inherited from the test program. Code 3 means
    // that AddItem reported the failure, which the parent tells apart from a child killed by a
    // signal.
    _exit(e.empty() ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_FALSE(std::filesystem::exists(target));
  // Besides the missing target, no file with .progman- in its name may remain from the interrupted
  // write.
  for (auto& f : s.Files()) EXPECT_EQ(f.find(".progman-"), std::string::npos) << f;
}

}  // namespace
