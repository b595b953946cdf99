/*
 * Checks how groups and items become freedesktop menu files by running the menu store on a real
 * temporary folder tree and reading back what lands on disk. Most cases build a Sandbox, open a
 * MenuStore on its two folders, send steps through a Batch and compare error texts, file lists and
 * parsed keys. An empty string stands for success throughout. A second MenuStore on the same
 * folders plays the part of a server started later, so it can know only what the files say. The
 * last cases cover refused writes, interrupted moves, outside changes and deletion.
 */
#include "platform/progman_server/DesktopMenu.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <set>

#include "tests/platform/progman_server/BusTestSupport.h"

namespace {

using bustest::Key;
using bustest::ReadFile;
using bustest::Sandbox;
using progman::MenuStore;

// Data folder first, then config folder. The struct is filled by position, so swapping them would
// send menus and desktop files to each other's tree.
progman::XdgDirs Dirs(const Sandbox& s) {
  return {s.Data(), s.Config()};
}

// One batch: the steps, then Commit; the first refusal.
std::string RunBatch(MenuStore& store, const std::function<std::string(MenuStore::Batch&)>& steps) {
  // A refused step returns before Commit, so the batch is destroyed uncommitted. Callers therefore
  // can't tell from the text alone whether a step or the Commit refused; both count as a refusal.
  MenuStore::Batch b(store);
  if (std::string e = steps(b); !e.empty()) return e;
  return b.Commit();
}
// An empty title or icon asks for the store's defaults: for /opt/my apps/enfant.exe these are the
// name "enfant" and the icon "tzv11", as a later test expects.
progman::ItemRequest Req(const std::string& command, const std::string& title = "",
                         const std::string& icon = "") {
  progman::ItemRequest r;
  r.Command = command;
  r.Title = title;
  r.IconPath = icon;
  return r;
}
std::string Group(MenuStore& store, const std::string& g) {
  return RunBatch(store, [&](MenuStore::Batch& b) { return b.CreateGroup(g); });
}
// Each call is a batch of its own, so the menu is committed once per item. Tests that care about
// several steps succeeding or failing together use RunBatch directly.
std::string Item(MenuStore& store, const std::string& g, const std::string& command,
                 const std::string& title = "", const std::string& icon = "") {
  return RunBatch(store,
                  [&](MenuStore::Batch& b) { return b.AddItem(g, Req(command, title, icon)); });
}

TEST(DesktopMenu, FileNamePartStandsForOneNameOnly) {
  // The dash is escaped because it separates group from item in file names, '~' because it numbers
  // menu fragments, and '%' because it starts an escape. A dot is escaped only in first place, so
  // ".." becomes "%2E." while "a.b" stays. Bytes of UTF-8 letters pass unchanged. The
  // control-character literal is split in two because "\x7fb" would be read as one longer hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"tzv11", "tzv11"},
      {"enfant", "enfant"},
      {"Biblioth\xc3\xa8que 1", "Biblioth\xc3\xa8que 1"},
      {"a/b", "a%2Fb"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a.b", "a.b"},
      {"A:B", "A%3AB"},
      {"A*B", "A%2AB"},
      {"Jeux-foo", "Jeux%2Dfoo"},
      {"100%", "100%25"},
      {"x~y", "x%7Ey"},
      {"a\x01\x7f"
       "b",
       "a%01%7Fb"},
      {"\\:*?\"<>|", "%5C%3A%2A%3F%22%3C%3E%7C"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(progman::FileNamePart(in), out) << in;
  // Names that the old folding made one: every one has a file name of its own.
  const std::string names[] = {"A:B", "A*B", "A_B", "A%3AB", "A-B", "A%2DB", "_x", ".x", "%2Ex"};
  // The set merges equal parts, so its size reaches the number of names only if no two names share
  // a part. "A:B" and the literal "A%3AB" stay apart because the second one's '%' is itself
  // escaped, giving "A%253AB".
  std::set<std::string> parts;
  for (const std::string& n : names) parts.insert(progman::FileNamePart(n));
  EXPECT_EQ(parts.size(), std::size(names));
}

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
    // The result must parse to exactly one word. A blank left unquoted would split the path, and
    // an unescaped quote, backslash or dollar would change it or end the quoting early.
    std::string exec = progman::DesktopExecArg(p);
    EXPECT_EQ(bustest::ParseExec(exec), std::vector<std::string>{p}) << exec;
  }
  // The round trip would accept needless quotes too, so this pins down that a plain path is
  // written bare.
  EXPECT_EQ(progman::DesktopExecArg("/opt/tzv11/enfant.exe"), "/opt/tzv11/enfant.exe");
}

TEST(DesktopMenu, GroupAndItemsBecomeValidMenuFiles) {
  Sandbox s;
  MenuStore store(Dirs(s));
  const std::string group = "Biblioth\xc3\xa8que 1";
  const std::string prog = s.Root().string() + "/prog.exe";
  // This program has to exist: its command line is unquoted and has blanks, so the program is
  // found by looking for a file. The other three lines are quoted or have no blanks, and are
  // accepted although nothing is at their paths.
  std::ofstream(prog) << "x";
  // Command lines and the words their Exec must read back as.
  const std::pair<std::string, std::vector<std::string>> items[] = {
      {"\"/opt/my apps/enfant.exe\"", {"/opt/my apps/enfant.exe"}},
      {"/opt/x$\\%'/toolmenu.exe",
       {"/bin/sh", "-c", "exec \"$0\" \"$@\"", "/opt/x$\\%'/toolmenu.exe"}},
      {"/opt/tzv11/lire", {"/opt/tzv11/lire"}},
      {prog + " --flag \"my file.txt\" 100%", {prog, "--flag", "my file.txt", "100%"}},
  };
  ASSERT_EQ(Group(store, group), "");
  ASSERT_EQ(Item(store, group, items[0].first), "");
  ASSERT_EQ(Item(store, group, items[1].first, "Menu \xc3\xa9l\xc3\xa8ve", "/i/t.png"), "");
  ASSERT_EQ(Item(store, group, items[2].first), "");
  ASSERT_EQ(Item(store, group, items[3].first, "Prog"), "");

  std::string dir = store.DirectoryFile(group);
  EXPECT_EQ(dir, s.Data() + "/desktop-directories/progman-Biblioth\xc3\xa8que 1.directory");
  EXPECT_EQ(Key(ReadFile(dir), "Type"), "Directory");
  EXPECT_EQ(Key(ReadFile(dir), "Name"), group);
  EXPECT_EQ(bustest::Validate(dir), 0);

  const std::string prefix = "progman-Biblioth\xc3\xa8que 1-";
  std::vector<std::string> ids = store.Items(group);
  EXPECT_EQ(ids, (std::vector<std::string>{prefix + "enfant.desktop", prefix + "toolmenu.desktop",
                                           prefix + "lire.desktop", prefix + "prog.desktop"}));
  ASSERT_EQ(ids.size(), std::size(items));
  // Items come back in the order they were added, which lets ids and the expected words share an
  // index. Key returns the raw text after '=', with its escapes, and ParseExec then undoes them.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string text = ReadFile(store.DesktopFile(ids[i]));
    ASSERT_FALSE(text.empty()) << ids[i];
    EXPECT_EQ(bustest::Validate(store.DesktopFile(ids[i])), 0) << text;
    EXPECT_EQ(Key(text, "Type"), "Application");
    EXPECT_EQ(bustest::ParseExec(Key(text, "Exec")), items[i].second) << text;
  }
  std::string first = ReadFile(store.DesktopFile(ids[0]));
  // No title was given, so the name is the program's file name without its extension. Path is the
  // folder holding the program.
  EXPECT_EQ(Key(first, "Name"), "enfant");
  EXPECT_EQ(Key(first, "Path"), "/opt/my apps");
  EXPECT_EQ(Key(first, "Icon"), "tzv11");
  std::string second = ReadFile(store.DesktopFile(ids[1]));
  EXPECT_EQ(Key(second, "Name"), "Menu \xc3\xa9l\xc3\xa8ve");
  EXPECT_EQ(Key(second, "Path"), "/opt/x$\\\\%'");  // a string key: the backslash escaped
  EXPECT_EQ(Key(second, "Icon"), "/i/t.png");
  EXPECT_EQ(Key(ReadFile(store.DesktopFile(ids[3])), "Path"), s.Root().string());

  std::string menu = ReadFile(store.MenuFile(group));
  // Searching backwards from position 0 can match only at the start, so this tests that the file
  // begins with the DOCTYPE.
  EXPECT_EQ(menu.rfind("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"", 0), 0u);
  EXPECT_NE(menu.find("<Name>Applications</Name>"), std::string::npos);
  EXPECT_NE(menu.find("<Directory>progman-Biblioth\xc3\xa8que 1.directory</Directory>"),
            std::string::npos);
  // What the menu lists is what a server started later reads back.
  MenuStore later(Dirs(s));
  EXPECT_EQ(later.Items(group), ids);
  // The check for well-formed XML is skipped where xmllint is not installed.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + store.MenuFile(group) + "'").c_str()), 0);
  }
}

TEST(DesktopMenu, EveryGroupAndItemHasFilesOfItsOwn) {
  Sandbox s;
  MenuStore store(Dirs(s));
  // With the dash kept as it is, item foo-bar of "Jeux" and item bar of "Jeux-foo" would both be
  // progman-Jeux-foo-bar.desktop. Escaping turns the second group's part into Jeux%2Dfoo, so the
  // two names differ.
  ASSERT_EQ(Group(store, "Jeux"), "");
  ASSERT_EQ(Item(store, "Jeux", "/usr/games/foo-bar.exe", "Foo-Bar"), "");
  ASSERT_EQ(Group(store, "Jeux-foo"), "");
  ASSERT_EQ(Item(store, "Jeux-foo", "/opt/bar.exe", "Bar"), "");
  ASSERT_EQ(Group(store, "A:B"), "");
  ASSERT_EQ(Group(store, "A*B"), "");
  EXPECT_NE(store.DirectoryFile("A:B"), store.DirectoryFile("A*B"));
  EXPECT_NE(store.MenuFile("A:B"), store.MenuFile("A*B"));
  // All three programs reduce to the same base name, "setup", so the store has to find separate
  // file names for them. The full command line tells the items apart, not the title.
  const std::string setups[] = {"/opt/a/setup.exe", "/opt/b/setup.exe", "/opt/a/setup.bat"};
  for (const std::string& c : setups) ASSERT_EQ(Item(store, "A:B", c, "Setup " + c), "");
  // The same command line again replaces its own item, in this server and in a later one.
  ASSERT_EQ(Item(store, "A:B", "/opt/b/setup.exe", "Again"), "");
  MenuStore later(Dirs(s));
  ASSERT_EQ(Item(later, "A:B", "/opt/a/setup.bat", " Spaced  title "), "");

  EXPECT_EQ(store.Items("Jeux").size(), 1u);
  EXPECT_EQ(store.Items("Jeux-foo").size(), 1u);
  EXPECT_NE(store.Items("Jeux"), store.Items("Jeux-foo"));
  std::vector<std::string> ids = later.Items("A:B");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], "progman-A%3AB-setup.desktop");  // the first keeps the plain name
  std::map<std::string, std::string> nameOf;
  // Only the first item's file name is fixed by the test, so the items are looked up by program,
  // the first word of Exec.
  for (const std::string& id : ids) {
    std::string text = ReadFile(later.DesktopFile(id));
    nameOf[bustest::ParseExec(Key(text, "Exec"))[0]] = Key(text, "Name");
  }
  // The names are compared as stored: a blank at either end is written as \s so that a reader does
  // not trim it, while the double blank inside stays as it is.
  EXPECT_EQ(nameOf,
            (std::map<std::string, std::string>{{"/opt/a/setup.exe", "Setup /opt/a/setup.exe"},
                                                {"/opt/b/setup.exe", "Again"},
                                                {"/opt/a/setup.bat", "\\sSpaced  title\\s"}}));
  EXPECT_EQ(s.Files().size(), 4u + 4u + 5u);  // .directory and menu per group, one file per item
}

TEST(DesktopMenu, CommandLinesNeedAnAbsoluteProgram) {
  Sandbox s;
  std::string spaced = s.Root().string() + "/my apps/prog.exe";
  // The blank in the folder name is the point of these cases: cutting at the first blank would
  // leave ".../my", which is no file. Trying the longest text first finds ".../my apps/prog.exe"
  // and leaves the rest as arguments.
  std::filesystem::create_directories(s.Root() / "my apps");
  std::ofstream(spaced) << "x";
  std::string prog = s.Root().string() + "/prog.exe";
  std::ofstream(prog) << "x";
  const std::pair<std::string, std::vector<std::string>> good[] = {
      {prog + " --flag file.txt", {prog, "--flag", "file.txt"}},
      // Words cut from the end until what is left names a file.
      {spaced + " --flag \"my file\"", {spaced, "--flag", "my file"}},
      {spaced + "  a  b", {spaced, "a", "b"}},
      {"\"/opt/my apps/x.exe\" \"a b\"", {"/opt/my apps/x.exe", "a b"}},
      {spaced, {spaced}},  // an existing program whose blanks the caller did not quote
  };
  for (auto& [line, words] : good) {
    progman::CommandLine c = progman::SplitCommandLine(line);
    EXPECT_EQ(c.Error, "") << line;
    EXPECT_EQ(c.Words, words) << line;
  }
  // These fail on their form alone: nothing at all, a relative path, a '~' that is not expanded,
  // an empty quoted program, or a path ending in a slash.
  for (const char* bad : {"", "  ", "prog.exe", "./prog.exe", "../x/prog.exe", "~/prog.exe",
                          "\"\" /opt/x.exe", "/opt/"})
    EXPECT_NE(progman::SplitCommandLine(bad).Error, "") << bad;
  // No part of an unquoted line with blanks names a file: refused, never some other program.
  for (std::string bad : {std::string("/opt/none.exe --flag"), s.Root().string() + "/my apps",
                          s.Root().string() + "/my apps/none.exe x", prog + "\"x\""})
    EXPECT_NE(progman::SplitCommandLine(bad).Error, "") << bad;
}

TEST(DesktopMenu, ItemAddedAgainReplacesItsFile) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  ASSERT_EQ(Item(store, "g", "/a/enfant.exe", "Old"), "");
  ASSERT_EQ(Item(store, "g", "/a/enfant.exe", "New"), "");
  ASSERT_EQ(Group(store, "g"), "");  // created again: keeps its items
  EXPECT_EQ(Key(ReadFile(store.DesktopFile("progman-g-enfant.desktop")), "Name"), "New");
  EXPECT_EQ(store.Items("g"), std::vector<std::string>{"progman-g-enfant.desktop"});
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"config/menus/applications-merged/progman-g.menu",
                                                 "data/applications/progman-g-enfant.desktop",
                                                 "data/desktop-directories/progman-g.directory"}));
}

TEST(DesktopMenu, MenuIsWrittenOncePerBatchAndOnlyWhenItChanges) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  std::string menu = store.MenuFile("g");
  // Replacements counts renames onto the menu's name, so this relies on the store putting a
  // finished file in place by rename. One hundred items in one batch must cause a single rename.
  EXPECT_EQ(bustest::Replacements(menu,
                                  [&] {
                                    ASSERT_EQ(
                                        RunBatch(store,
                                                 [&](MenuStore::Batch& b) {
                                                   for (int i = 0; i < 100; ++i)
                                                     if (std::string e = b.AddItem(
                                                             "g", Req("/p/" + std::to_string(i)));
                                                         !e.empty())
                                                       return e;
                                                   // The lambda's return type is deduced and its other
                                                   // return gives a std::string, so a bare "" here
                                                   // would not compile.
                                                   return std::string();
                                                 }),
                                        "");
                                  }),
            1);
  EXPECT_EQ(store.Items("g").size(), 100u);
  // Items that replace their own files leave the menu as it is.
  EXPECT_EQ(bustest::Replacements(menu, [&] { ASSERT_EQ(Item(store, "g", "/p/7", "Seven"), ""); }),
            0);
}

// The first fragment has no suffix and the next ones are ~2 and ~3, while the index given to
// MenuFile starts at 0. A group's own '~' is escaped to %7E, so its name can't be taken for a
// fragment's suffix.
TEST(DesktopMenu, ABigGroupsMenuComesInFragmentsAndOnlyTheLastChanges) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  std::vector<std::string> ids;
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(Item(store, "g", "/p/" + std::to_string(i)), "");
    ids.push_back("progman-g-" + std::to_string(i) + ".desktop");
  }
  for (const char* f : {"progman-g.menu", "progman-g~2.menu", "progman-g~3.menu"})
    EXPECT_TRUE(std::filesystem::exists(s.Config() + "/menus/applications-merged/" + f)) << f;
  // A fresh store has to join the fragments in order to give back all 600 ids as they were added.
  EXPECT_EQ(MenuStore(Dirs(s)).Items("g"), ids);
  EXPECT_EQ(bustest::Replacements(store.MenuFile("g", 0),
                                  [&] { ASSERT_EQ(Item(store, "g", "/p/600"), ""); }),
            0);
  ids.push_back("progman-g-600.desktop");
  // An item gone from disk: a later server keeps the others and writes every fragment anew.
  std::filesystem::remove(store.DesktopFile(ids[10]));
  // The expected list drops the removed item and keeps the order of the rest. The count goes from
  // 601 to 600, then back to 601 with the new item at the end.
  ids.erase(ids.begin() + 10);
  MenuStore later(Dirs(s));
  ASSERT_EQ(Item(later, "g", "/p/new"), "");
  ids.push_back("progman-g-new.desktop");
  EXPECT_EQ(MenuStore(Dirs(s)).Items("g"), ids);
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + store.MenuFile("g", 2) + "'").c_str()), 0);
  }
}

TEST(DesktopMenu, UnwritableFolderRefusesAndLeavesNoFile) {
  Sandbox s;
  // A regular file where a folder must be: unwritable even for root.
  std::ofstream(s.Root() / "blocker") << "x";
  // The data folder would lie beneath a regular file, so it can't be created whatever the
  // permissions. The config folder is usable, which makes the next check meaningful: no menu may
  // be left there for a group that was refused.
  MenuStore blocked({(s.Root() / "blocker/data").string(), s.Config()});
  EXPECT_NE(Group(blocked, "g"), "");
  EXPECT_EQ(s.Files(), std::vector<std::string>{"blocker"});

  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  std::string menuBefore = ReadFile(store.MenuFile("g"));
  // The group's files are already in place, so data/ exists and this write works. Only the folder
  // for items is now blocked, so the refusal comes from the item's own file, and the store must
  // neither list the item nor rewrite the menu.
  std::ofstream(s.Data() + "/applications") << "x";
  EXPECT_NE(Item(store, "g", "/a/enfant.exe"), "");
  EXPECT_EQ(ReadFile(store.MenuFile("g")), menuBefore);
  EXPECT_EQ(store.Items("g"), std::vector<std::string>{});
  EXPECT_EQ(s.Files(), (std::vector<std::string>{
                           "blocker", "config/menus/applications-merged/progman-g.menu",
                           "data/applications", "data/desktop-directories/progman-g.directory"}));
}

// Runs fn in a child under a file-size limit (as a full disk would cut writes short); its
// result is whether fn's batch was refused.
bool RefusedUnderSizeLimit(rlim_t bytes, const std::function<std::string()>& fn) {
  // The limit is set in a child because a lowered hard limit can't normally be raised again, and
  // because the parent's store must not take part in the refused batch. Both processes see the
  // same files, so the parent can inspect what the child left.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal would kill the child at the first write past the limit. Ignored, it
    // lets the write fail with an error that the store can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
    // _exit skips the destructors and exit handlers copied from the parent, which could otherwise
    // run the test program's cleanup in the child. Code 3 marks a refusal; a child that ends in
    // another way counts as not refused.
    _exit(fn().empty() ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

TEST(DesktopMenu, RefusedWriteTakesBackEverythingItsBatchWrote) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Item(store, "g", "/a/p" + std::to_string(i)), "");
  auto before = s.Files();
  std::string menuBefore = ReadFile(store.MenuFile("g"));
  // Guards the first case below: with a menu of 1500 bytes or less, adding one item might fit
  // under the limit and nothing would be refused.
  ASSERT_GT(menuBefore.size(), 1500u);
  // The item's own file fits under the limit, the menu that lists it does not.
  EXPECT_TRUE(RefusedUnderSizeLimit(1500, [&] { return Item(store, "g", "/a/new.exe"); }));
  // A long title: the item's file itself is cut short.
  EXPECT_TRUE(RefusedUnderSizeLimit(
      1500, [&] { return Item(store, "g", "/a/p3", std::string(2000, 'T')); }));
  // A new group and an item replaced: the group's files fit, the replaced item's does not.
  EXPECT_TRUE(RefusedUnderSizeLimit(1500, [&] {
    // The refusal comes last, after steps that succeeded in a new group. Taking it back means
    // removing the files of "other" and also keeping the old p5 file, whose name is checked at the
    // end.
    return RunBatch(store, [&](MenuStore::Batch& b) {
      std::string e = b.CreateGroup("other");
      if (e.empty()) e = b.AddItem("other", Req("/a/x.exe"));
      if (e.empty()) e = b.AddItem("g", Req("/a/p5", std::string(2000, 'T')));
      return e;
    });
  }));
  EXPECT_EQ(s.Files(), before);
  EXPECT_EQ(ReadFile(store.MenuFile("g")), menuBefore);
  EXPECT_EQ(Key(ReadFile(store.DesktopFile("progman-g-p5.desktop")), "Name"), "p5");
}

TEST(DesktopMenu, StaleTemporariesOfOursAreRemoved) {
  Sandbox s;
  for (const std::string dir : {"/data/applications", "/config/menus/applications-merged"})
    std::filesystem::create_directories(s.Root().string() + dir);
  const std::string ours[] = {"data/applications/.progman-Ab12Cd",
                              "config/menus/applications-merged/.progman-xY9z0Qb"};
  // These must survive: the first starts like a temporary but has a dot after the prefix, and the
  // second is a finished item. They are listed in sorted order because Files() returns its result
  // sorted.
  const std::string others[] = {"data/applications/.progman-notes.txt",
                                "data/applications/progman-g-x.desktop"};
  for (const auto* list : {&ours, &others})
    for (const std::string& f : *list) std::ofstream(s.Root() / f) << "x";
  EXPECT_EQ(progman::RemoveStaleTemporaries(Dirs(s)), 2u);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{others[0], others[1]}));
}

// What the menu libraries check before they show an item: TryExec names the program file as it
// is, and the Exec's first word is a program file as it is written (GLib reads "%%" only when it
// launches), so a program with '%' in its path runs through sh with the path unchanged.
TEST(DesktopMenu, EveryItemNamesItsProgramForTheMenusToCheck) {
  Sandbox s;
  std::filesystem::create_directories(s.Root() / "dit \"ici\"");
  std::string quoted = s.Root().string() + "/dit \"ici\"/enfant.exe";
  std::ofstream(quoted) << "x";
  std::filesystem::create_directories(s.Root() / "100%");
  std::string percent = s.Root().string() + "/100%/toolmenu.exe";
  std::ofstream(percent) << "x";
  struct Row {
    std::string command;
    std::vector<std::string> words;  // what Exec runs
    std::string program;             // TryExec
  };
  // In the sh form, the word after the script becomes $0 and the others "$@". For the second row
  // the shell thus runs toolmenu.exe with -x and 50%, and exec replaces the shell with it. TryExec
  // still names toolmenu.exe, not /bin/sh.
  const Row rows[] = {
      {"/opt/tzv11/enfant.exe", {"/opt/tzv11/enfant.exe"}, "/opt/tzv11/enfant.exe"},
      {percent + " -x 50%", {"/bin/sh", "-c", "exec \"$0\" \"$@\"", percent, "-x", "50%"}, percent},
      {quoted, {quoted}, quoted},  // an existing file named as a whole, quotes and all
      {"\"/opt/TZV11 (copie)/lire.exe\" a",
       {"/opt/TZV11 (copie)/lire.exe", "a"},
       "/opt/TZV11 (copie)/lire.exe"},
  };
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  for (const Row& r : rows) ASSERT_EQ(Item(store, "g", r.command), "") << r.command;
  std::vector<std::string> ids = store.Items("g");
  ASSERT_EQ(ids.size(), std::size(rows));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string text = ReadFile(store.DesktopFile(ids[i]));
    EXPECT_EQ(bustest::ParseExec(Key(text, "Exec")), rows[i].words) << text;
    EXPECT_EQ(Key(text, "TryExec"), rows[i].program) << text;
    EXPECT_EQ(bustest::Validate(store.DesktopFile(ids[i])), 0) << text;
  }
}

TEST(DesktopMenu, AFolderIsNoProgram) {
  Sandbox s;
  std::filesystem::create_directories(s.Root() / "suite dir");
  // The lines cover a folder named plainly, unquoted with a blank, quoted with an argument after
  // it, and the root itself. All of them exist on disk, so checking for existence alone would let
  // them through.
  for (std::string line : {s.Root().string(), s.Root().string() + "/suite dir",
                           "\"" + s.Root().string() + "/suite dir\" arg", std::string("/")}) {
    progman::CommandLine c = progman::SplitCommandLine(line);
    EXPECT_NE(c.Error, "") << line;
  }
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "g"), "");
  EXPECT_EQ(Item(store, "g", s.Root().string() + "/suite dir"),
            "CmdLine: the program is a folder: " + s.Root().string() + "/suite dir");
  EXPECT_EQ(store.Items("g"), std::vector<std::string>{});
}

// The group's files removed or changed while the server runs: the next batch works from what
// is on disk, not from what the server remembers.
TEST(DesktopMenu, GroupFilesChangedBehindTheServerAreReadAgain) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "tzv11"), "");
  ASSERT_EQ(Item(store, "tzv11", "/a/enfant.exe"), "");
  // The administration guide's own rm lines.
  for (const std::string& f : {store.DirectoryFile("tzv11"), store.MenuFile("tzv11"),
                               store.DesktopFile("progman-tzv11-enfant.desktop")})
    ASSERT_TRUE(std::filesystem::remove(f)) << f;
  // The store still remembers the group from its own earlier batches, so only a look at the disk
  // can give this refusal. Nor may the refused batch write the remembered files back, as the next
  // check shows.
  EXPECT_EQ(RunBatch(store, [](MenuStore::Batch& b) { return b.ShowGroup("tzv11"); }),
            "GroupName: no such group");
  // The text after << is evaluated only when the comparison fails, so the index is not used on an
  // empty list.
  EXPECT_EQ(s.Files().size(), 0u) << s.Files()[0];
  ASSERT_EQ(Group(store, "tzv11"), "");
  ASSERT_EQ(Item(store, "tzv11", "/a/enfant.exe"), "");
  EXPECT_EQ(s.Files(),
            (std::vector<std::string>{"config/menus/applications-merged/progman-tzv11.menu",
                                      "data/applications/progman-tzv11-enfant.desktop",
                                      "data/desktop-directories/progman-tzv11.directory"}));
  EXPECT_NE(ReadFile(store.MenuFile("tzv11")).find("progman-tzv11-enfant.desktop"),
            std::string::npos);
  // Another writer's menu: its items count, not the ones remembered.
  MenuStore other(Dirs(s));
  // The first store has not seen toolmenu. If it wrote its menu from memory, adding lire would
  // drop toolmenu; reading again gives enfant, toolmenu, lire.
  ASSERT_EQ(Item(other, "tzv11", "/a/toolmenu.exe"), "");
  ASSERT_EQ(Item(store, "tzv11", "/a/lire.exe"), "");
  EXPECT_EQ(
      MenuStore(Dirs(s)).Items("tzv11"),
      (std::vector<std::string>{"progman-tzv11-enfant.desktop", "progman-tzv11-toolmenu.desktop",
                                "progman-tzv11-lire.desktop"}));
  // A folder taken away is made again when it is next needed.
  std::filesystem::remove_all(s.Data() + "/applications");
  ASSERT_EQ(Item(store, "tzv11", "/a/enfant.exe"), "");
  EXPECT_TRUE(std::filesystem::exists(store.DesktopFile("progman-tzv11-enfant.desktop")));
}

// What a server killed while moving a batch into place leaves: the intent record, some files
// moved, the others still temporaries. The next start moves the rest and removes the record; a
// record that is not ours moves nothing.
TEST(DesktopMenu, AnInterruptedBatchIsFinishedAtTheNextStart) {
  Sandbox s;
  const std::string apps = s.Data() + "/applications",
                    merged = s.Config() + "/menus/applications-merged";
  for (const std::string& d : {apps, merged}) std::filesystem::create_directories(d);
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  // Builds a record: the header, then a target and its temporary for each move, then "end", each
  // closed by a zero byte. The zeros are added as chars because a string literal would stop at the
  // first one.
  auto record = [](const std::vector<std::pair<std::string, std::string>>& moves) {
    std::string t("intent 1");
    t += '\0';
    for (auto& [p, tmp] : moves) t += p + '\0' + tmp + '\0';
    return t + "end" + '\0';
  };
  const std::string item = apps + "/progman-g-enfant.desktop", menu = merged + "/progman-g.menu";
  // The record still names a temporary for this item, but none exists. A missing temporary whose
  // target is there must count as a move already made, not as a failure.
  write(item, "placed");  // moved before the kill
  write(merged + "/.progman-Ab12Cd", "menu");
  write(menu, "old menu");
  write(apps + "/.progman.intent",
        record({{item, apps + "/.progman-Zz99Yy"}, {menu, merged + "/.progman-Ab12Cd"}}));
  // Finishing has to come before the cleanup: the menu's temporary is still needed, and
  // RemoveStaleTemporaries would delete it as a leftover. The count of 0 after it shows that the
  // move used it up.
  EXPECT_EQ(progman::FinishInterruptedWrite({Dirs(s)}), "");
  EXPECT_EQ(progman::RemoveStaleTemporaries(Dirs(s)), 0u);
  EXPECT_EQ(ReadFile(item), "placed");
  EXPECT_EQ(ReadFile(menu), "menu");
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"config/menus/applications-merged/progman-g.menu",
                                                 "data/applications/progman-g-enfant.desktop"}));

  // Each record breaks one rule: a target outside the folders, a temporary outside them, a target
  // without the progman- prefix, a temporary not named like one, and a record cut short. The first
  // 40 bytes end inside the first path, so the closing "end" is absent.
  const std::string hostile[] = {
      record({{s.Root().string() + "/elsewhere", apps + "/.progman-Ab12Cd"}}),
      record({{apps + "/progman-x.desktop", s.Root().string() + "/.progman-Ab12Cd"}}),
      record({{apps + "/mine.desktop", apps + "/.progman-Ab12Cd"}}),
      record({{apps + "/progman-x.desktop", apps + "/secret"}}),
      record({{apps + "/progman-x.desktop", apps + "/.progman-Ab12Cd"}}).substr(0, 40),
  };
  // A removal is carried out too, once: a file that is gone already is no failure.
  const std::string old = apps + "/progman-g-old.desktop";
  write(old, "old");
  // An empty temporary name asks for the target to be removed. The second target was never
  // created, so it stands for a removal done before the kill.
  write(apps + "/.progman.intent", record({{old, ""}, {apps + "/progman-g-gone.desktop", ""}}));
  EXPECT_EQ(progman::FinishInterruptedWrite({Dirs(s)}), "");
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(apps + "/.progman.intent"));

  write(apps + "/mine.desktop", "m");
  write(s.Root().string() + "/progman-x.desktop", "x");
  for (const std::string& r : hostile) {
    // The files are written afresh for each record, so that one round can't hide what the next one
    // does. The return value is not checked; what counts is that both sources stay and neither
    // target appears.
    write(apps + "/.progman-Ab12Cd", "t");
    write(apps + "/secret", "s");
    write(apps + "/.progman.intent", r);
    progman::FinishInterruptedWrite({Dirs(s)});
    EXPECT_TRUE(std::filesystem::exists(apps + "/.progman-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(apps + "/secret"));
    for (const std::string& f : {s.Root().string() + "/elsewhere", apps + "/progman-x.desktop"})
      EXPECT_FALSE(std::filesystem::exists(f)) << f;
  }
  // Nor does one remove files that are not ours, or outside our folders.
  for (const std::string& r : {record({{apps + "/mine.desktop", ""}}),
                               record({{s.Root().string() + "/progman-x.desktop", ""}})}) {
    write(apps + "/.progman.intent", r);
    progman::FinishInterruptedWrite({Dirs(s)});
  }
  EXPECT_EQ(ReadFile(apps + "/mine.desktop"), "m");
  EXPECT_TRUE(std::filesystem::exists(s.Root().string() + "/progman-x.desktop"));
}

// A group of two fragments goes whole, and nothing of another group; a deletion whose batch is
// refused leaves every file as it was.
TEST(DesktopMenu, DeletingAGroupRemovesEveryFileOfItsOwn) {
  Sandbox s;
  MenuStore store(Dirs(s));
  ASSERT_EQ(Group(store, "other"), "");
  ASSERT_EQ(Item(store, "other", "/a/keep.exe"), "");
  // Taken before "g" exists. Comparing with it after the deletion shows both that nothing of "g"
  // remains and that "other" lost nothing.
  auto others = s.Files();
  ASSERT_EQ(RunBatch(store,
                     [&](MenuStore::Batch& b) {
                       std::string e = b.CreateGroup("g");
                       for (int i = 0; i < 300 && e.empty(); ++i)
                         e = b.AddItem("g", Req("/p/" + std::to_string(i)));
                       return e;
                     }),
            "");
  ASSERT_TRUE(std::filesystem::exists(store.MenuFile("g", 1)));
  auto before = s.Files();
  EXPECT_TRUE(RefusedUnderSizeLimit(1500, [&] {
    // The deletion is accepted first, then a title of 2000 characters passes the 1500-byte limit
    // and refuses the batch. The files of "g" must all still be there, so a deletion can't be
    // final before the whole batch succeeds.
    return RunBatch(store, [&](MenuStore::Batch& b) {
      std::string e = b.DeleteGroup("g");
      if (e.empty()) e = b.AddItem("other", Req("/a/keep.exe", std::string(2000, 'T')));
      return e;
    });
  }));
  EXPECT_EQ(s.Files(), before);
  ASSERT_EQ(RunBatch(store, [&](MenuStore::Batch& b) { return b.DeleteGroup("g"); }), "");
  EXPECT_EQ(s.Files(), others);
  EXPECT_EQ(MenuStore(Dirs(s)).Items("g"), std::vector<std::string>{});
  // Deleting a group that is gone is refused, although asking for its items just gives an empty
  // list.
  EXPECT_NE(RunBatch(store, [&](MenuStore::Batch& b) { return b.DeleteGroup("g"); }), "");
}

}  // namespace
