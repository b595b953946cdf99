// The progman server over a real session bus, started by the test with its stderr in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "platform/progman_server/DesktopMenu.h"

#include "tests/platform/progman_server/BusTestSupport.h"

namespace {

using bustest::Peer;
using bustest::ReadFile;
using bustest::Sandbox;
using bustest::Server;

// Starts one server per test in a sandbox of its own. The member order matters: server takes its
// stderr path from box, so box must be built first, and destruction in reverse order removes the
// sandbox last.
class ProgmanServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok()) << "no session bus";
    ASSERT_GT(server.Pid(), 0);
    // A valid pid only shows that the process was started. Calls have to wait until it owns its
    // bus name.
    ASSERT_TRUE(peer.WaitOwned(true));
  }
  Sandbox box;
  Server server{box.Root() / "stderr.txt"};
  Peer peer;
};

TEST_F(ProgmanServerTest, ServesItsTopicsAndRefusesOthers) {
  // The empty topic and any letter case of progman are accepted. An empty string returned by the
  // peer means success.
  for (const char* topic : {"", "progman", "PROGMAN", "ProgMan"}) {
    EXPECT_EQ(peer.Connect(topic), "") << topic;
    EXPECT_EQ(peer.Disconnect(topic), "") << topic;
  }
  EXPECT_EQ(server.ErrorLines().size(), 0u);
  EXPECT_EQ(peer.Connect("system"), Peer::kRefused);
  EXPECT_EQ(peer.Connect("progman2"), Peer::kRefused);
  // The accepted topics above wrote nothing, so these two lines come from the two refusals alone.
  EXPECT_EQ(server.ErrorLines().size(), 2u);
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]", "system"), Peer::kRefused);  // never connected
}

TEST_F(ProgmanServerTest, RefusesBadCommandsWithOneLineEach) {
  ASSERT_EQ(peer.Connect(), "");
  // The order counts: the first text needs a conversation with no current group. That still holds
  // for the later ones only because a refused text leaves nothing behind.
  const std::string bad[] = {
      "[AddItem(/opt/a.exe)]\r\n",  // no current group yet
      "[CreateGroup(g)",
      "garbage",
      "[FormatDisk(c)]",
      "[CreateGroup(a,b,c)]",
      "[ShowGroup(g)]",
      "[ShowGroup(nosuch,1)]",
      "[CreateGroup(line\nbreak)] [Bad(\x01)",
      "[CreateGroup(" + std::string(200, 'x') + ")]",
      "[CreateGroup(ctl\x01\x1f)]",
      "[CreateGroup(esc\x1b[31m)]",
      "[ShowGroup(g\x7f,1)]",
      // Nothing of a text is carried out when one of its commands is refused.
      "[CreateGroup(g)][AddItem(relative/x.exe)]",
      "[CreateGroup(g)][AddItem(x.exe)]",
      "[CreateGroup(part)][AddItem(/x/a.exe)][AddItem(/x/b.exe,bad\x01)]",
      "[CreateGroup(part)][AddItem(/x/a.exe)][FormatDisk(c)]",
  };
  std::size_t lines = 0;
  for (const std::string& text : bad) {
    EXPECT_EQ(peer.Execute(text), Peer::kRefused) << text;
    // The count is cumulative, so each refusal must add exactly one line, even when the text
    // itself contains a line break or control characters.
    EXPECT_EQ(server.ErrorLines().size(), ++lines) << text;
  }
  // Several refused texts begin with valid CreateGroup and AddItem commands. Finding only the
  // stderr file shows that those were not carried out either.
  EXPECT_EQ(box.Files(), std::vector<std::string>{"stderr.txt"});
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]\r\n[ShowGroup(g,1)]\r\n[AddItem(/opt/a.exe)]\r\n"), "");
  // The documented forms with more arguments are taken; an eleventh argument is not.
  EXPECT_EQ(peer.Execute("[CreateGroup(g,g.grp)][AddItem(/opt/b.exe,t,i,0)]"), "");
  EXPECT_EQ(peer.Execute("[AddItem(/opt/b.exe,t,i,0,,,,,,,x)]"), Peer::kRefused);
}

TEST_F(ProgmanServerTest, VeryLongTextIsRefusedAndServerGoesOn) {
  ASSERT_EQ(peer.Connect(), "");
  // The sizes are 4 MiB of brackets, a group name of 1 MiB and a quoted argument of 60000
  // characters.
  const std::string texts[] = {
      std::string(4 << 20, '['),
      "[CreateGroup(" + std::string(1 << 20, 'g') + ")]",
      "[AddItem(\"" + std::string(60000, 'x') + "\")]",
  };
  for (const std::string& t : texts) EXPECT_EQ(peer.Execute(t), Peer::kRefused);
  // A refusal may not echo the whole text: its line stays under 1000 characters even for the 4 MiB
  // input.
  for (const std::string& line : server.ErrorLines()) EXPECT_LT(line.size(), 1000u);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(peer.Execute("[CreateGroup(after)]"), "");
}

TEST_F(ProgmanServerTest, HostileGroupNamesStayInsideTheXdgFolders) {
  ASSERT_EQ(peer.Connect(), "");
  const std::string names[] = {"../../escape", "a/b", "..", ".hidden", "a:b*c?d", "/abs"};
  for (const std::string& n : names) {
    EXPECT_EQ(peer.Execute("[CreateGroup(" + n + ")]"), "") << n;
    // The item goes into the group just created, since CreateGroup also makes its group the
    // current one.
    EXPECT_EQ(peer.Execute("[AddItem(/opt/x.exe)]"), "") << n;
  }
  // Six names must give six files of each kind. Two names mapped to one file would lower a count,
  // and a path that escaped its folder would reach the failure branch or be missing from the
  // count.
  std::size_t directories = 0, menus = 0, desktops = 0;
  for (const std::string& f : box.Files()) {
    if (f == "stderr.txt") continue;
    std::filesystem::path p(f);
    std::string parent = p.parent_path().string();
    if (parent == "data/desktop-directories")
      ++directories;
    else if (parent == "config/menus/applications-merged")
      ++menus;
    else if (parent == "data/applications")
      ++desktops;
    else
      ADD_FAILURE() << "file outside the menu folders: " << f;
    EXPECT_EQ(p.filename().string().rfind("progman-", 0), 0u) << f;
  }
  EXPECT_EQ(directories, std::size(names));
  EXPECT_EQ(menus, std::size(names));
  EXPECT_EQ(desktops, std::size(names));
}

TEST_F(ProgmanServerTest, TwoClientsKeepTheirOwnCurrentGroup) {
  Peer other;
  ASSERT_EQ(peer.Connect(), "");
  ASSERT_EQ(other.Connect("progman"), "");
  ASSERT_EQ(peer.Execute("[CreateGroup(first)]"), "");
  ASSERT_EQ(other.Execute("[CreateGroup(second)]", "progman"), "");
  ASSERT_EQ(peer.Execute("[AddItem(/opt/one.exe)]"), "");
  ASSERT_EQ(other.Execute("[AddItem(/opt/two.exe)]", "progman"), "");
  // An item's file name joins the group and the program's name without its extension: group first
  // and /opt/one.exe give progman-first-one.desktop.
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-one.desktop"));
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-second-two.desktop"));
  // The stderr file plus, for each of the two groups, a directory file, a menu and one item: 1 + 3
  // * 2 = 7.
  EXPECT_EQ(box.Files().size(), 1u + 3u * 2u);
  // ShowGroup switches the current group of one conversation only.
  ASSERT_EQ(other.Execute("[ShowGroup(first,1)]", "progman"), "");
  ASSERT_EQ(other.Execute("[AddItem(/opt/three.exe)]", "progman"), "");
  ASSERT_EQ(peer.Execute("[AddItem(/opt/four.exe)]"), "");
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-three.desktop"));
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-four.desktop"));
}

TEST_F(ProgmanServerTest, EveryGroupAndItemGetsFilesOfItsOwn) {
  ASSERT_EQ(peer.Connect(), "");
  // This program really exists, and the last text puts its path in front of arguments. The Exec
  // check below expects the command line split into path, --flag and the quoted file name.
  const std::string prog = box.Root().string() + "/prog.exe";
  std::ofstream(prog) << "x";
  // The texts run in order in one conversation, so the last two add to A*B, the group made current
  // by the fourth. The names are chosen to collide if joined plainly: Jeux with foo-bar and
  // Jeux-foo with bar would both give progman-Jeux-foo-bar.
  const std::string texts[] = {
      "[CreateGroup(Jeux)][AddItem(/usr/games/foo-bar.exe,Foo-Bar)]",
      "[CreateGroup(Jeux-foo)][AddItem(/opt/bar.exe,Bar)]",
      "[CreateGroup(A:B)]",
      "[CreateGroup(A*B)][AddItem(/opt/a/setup.exe)][AddItem(/opt/b/setup.exe)]"
      "[AddItem(/opt/a/setup.bat)]",
      "[AddItem(/opt/b/setup.exe,Again)]",  // its own item, replaced
      "[AddItem(" + prog + " --flag \"my file.txt\",Prog)]",
  };
  for (const std::string& t : texts) EXPECT_EQ(peer.Execute(t), "") << t;
  std::map<std::string, std::vector<std::string>> execOf;
  std::map<std::string, std::string> nameOf;
  std::size_t groups = 0;
  for (const std::string& f : box.Files()) {
    if (f.rfind("data/desktop-directories/", 0) == 0) ++groups;
    if (f.rfind("data/applications/", 0) != 0) continue;
    std::string text = ReadFile(box.Root() / f);
    // "data/applications/" is 18 characters long, so substr(18) leaves the bare file name as the
    // key.
    execOf[f.substr(18)] = bustest::ParseExec(bustest::Key(text, "Exec"));
    nameOf[f.substr(18)] = bustest::Key(text, "Name");
  }
  // The groups are Jeux, Jeux-foo, A:B and A*B. The six items are foo-bar, bar, three different
  // setup programs and prog; the Again text replaces an item and adds none.
  EXPECT_EQ(groups, 4u);
  ASSERT_EQ(execOf.size(), 6u);
  // A hyphen inside a name is written as %2D, so the plain hyphen is left to separate group from
  // item.
  EXPECT_EQ(execOf["progman-Jeux-foo%2Dbar.desktop"],
            std::vector<std::string>{"/usr/games/foo-bar.exe"});
  EXPECT_EQ(execOf["progman-Jeux%2Dfoo-bar.desktop"], std::vector<std::string>{"/opt/bar.exe"});
  EXPECT_EQ(execOf["progman-A%2AB-setup.desktop"], std::vector<std::string>{"/opt/a/setup.exe"});
  EXPECT_EQ(execOf["progman-A%2AB-prog.desktop"],
            (std::vector<std::string>{prog, "--flag", "my file.txt"}));
  EXPECT_EQ(nameOf["progman-A%2AB-prog.desktop"], "Prog");
  // Only the first setup item has a fixed file name here, so the replaced one is found by its Exec
  // value. Exactly one match shows that adding it again did not create a second file.
  int setups = 0;
  for (auto& [id, exec] : execOf)
    if (exec == std::vector<std::string>{"/opt/b/setup.exe"}) {
      ++setups;
      EXPECT_EQ(nameOf[id], "Again");
    }
  EXPECT_EQ(setups, 1);
}

TEST_F(ProgmanServerTest, AGroupsMenuIsWrittenOncePerText) {
  ASSERT_EQ(peer.Connect(), "");
  ASSERT_EQ(peer.Execute("[CreateGroup(g)]"), "");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "[AddItem(/p/" + std::to_string(i) + ")]";
  std::string menu = box.Config() + "/menus/applications-merged/progman-g.menu";
  // A hundred items in one text must replace the group's menu once, not once per item.
  EXPECT_EQ(bustest::Replacements(menu, [&] { ASSERT_EQ(peer.Execute(text), ""); }), 1);
  // One stderr file, the group's directory file and menu, and a hundred items: 103.
  EXPECT_EQ(box.Files().size(), 1u + 2u + 100u);
}

TEST_F(ProgmanServerTest, UnwritableFolderRefusesTheCommand) {
  // A regular file stands where the data folder belongs, so no folder can be created below it.
  // Unlike permission bits, this also stops a server running as root.
  std::ofstream(box.Data()) << "not a folder";
  ASSERT_EQ(peer.Connect(), "");
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]"), Peer::kRefused);
  EXPECT_EQ(server.ErrorLines().size(), 1u);
  // The list also shows that no menu was left behind in the config folder, which could have been
  // written.
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"data", "stderr.txt"}));
}

// A method call to the bus or to the server that returns its reply (null when it failed).
sd_bus_message* CallBus(sd_bus* bus, const char* dest, const char* path, const char* iface,
                        const char* method) {
  // The caller owns the returned message and must unref it.
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, dest, path, iface, method, nullptr, &reply, "") < 0) return nullptr;
  return reply;
}

TEST_F(ProgmanServerTest, IntrospectionNamesTheArguments) {
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  sd_bus_message* reply = CallBus(bus, Peer::kName, dde::kObjectPath,
                                  "org.freedesktop.DBus.Introspectable", "Introspect");
  ASSERT_NE(reply, nullptr);
  const char* xml = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
  // sd_bus_message_read gives a pointer into the message, so the text is copied before the message
  // is released.
  std::string text = xml;
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  const std::pair<const char*, std::vector<std::string>> methods[] = {
      {"Connect", {"topic"}}, {"Execute", {"topic", "command"}}, {"Disconnect", {"topic"}}};
  for (auto& [method, args] : methods) {
    std::size_t at = text.find("<method name=\"" + std::string(method) + "\">");
    ASSERT_NE(at, std::string::npos) << method;
    // The body is cut at the closing tag so that the arguments of the following method are not
    // counted.
    std::string body = text.substr(at, text.find("</method>", at) - at);
    std::vector<std::string> names;
    for (std::size_t a = body.find("<arg "); a != std::string::npos;
         a = body.find("<arg ", a + 1)) {
      // The 6 skips name=" and lands on the first character of the value. Names are collected in
      // document order, so the comparison checks their order too.
      std::size_t p = body.find("name=\"", a) + 6;
      names.push_back(body.substr(p, body.find('"', p) - p));
    }
    EXPECT_EQ(names, args) << body;
  }
}

TEST_F(ProgmanServerTest, TheTestBusStartsNoInstalledService) {
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  sd_bus_message* reply = CallBus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListActivatableNames");
  ASSERT_NE(reply, nullptr);
  char** names = nullptr;
  ASSERT_GE(sd_bus_message_read_strv(reply, &names), 0);
  std::vector<std::string> got;
  // sd_bus_message_read_strv hands over both the array and its strings. Each string is freed after
  // it is copied, and the array after the loop.
  for (char** n = names; n && *n; ++n) got.push_back(*n), free(*n);
  free(names);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  // ListActivatableNames reports what the bus could start on demand. With only the bus itself
  // listed, a call from these tests cannot bring up an installed program in place of the one under
  // test.
  EXPECT_EQ(got, std::vector<std::string>{"org.freedesktop.DBus"});
}

TEST_F(ProgmanServerTest, FilesOfOursThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  std::string merged = box.Config() + "/menus/applications-merged";
  std::filesystem::create_directories(merged);
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never reaches an end.
  // A server that simply read its old menu would hang on either one.
  ASSERT_EQ(mkfifo((merged + "/progman-fifo.menu").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", merged + "/progman-zero.menu");
  {
    std::ofstream big(merged + "/progman-big.menu");
    big << "<Menu>";
  }
  // resize_file extends the file with zeros to one byte over the cap, without the test having to
  // write them.
  std::filesystem::resize_file(merged + "/progman-big.menu", progman::MaxMenuBytes + 1);
  ASSERT_EQ(peer.Connect(), "");
  std::size_t lines = 0;
  for (const char* g : {"fifo", "zero", "big"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.Execute("[CreateGroup(" + std::string(g) + ")]"), Peer::kRefused) << g;
    // The time limit tells a refusal from a wait that happened to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << g;
    EXPECT_EQ(server.ErrorLines().size(), ++lines) << g;
  }
  // Items' files: one that became a FIFO is no longer an item (and is replaced when it is
  // added again), one that grew past the cap is refused when its name is wanted again.
  ASSERT_EQ(peer.Execute("[CreateGroup(g)][AddItem(/opt/x.exe)][AddItem(/opt/y.exe)]"), "");
  std::string fifo = box.Data() + "/applications/progman-g-x.desktop";
  std::string big = box.Data() + "/applications/progman-g-y.desktop";
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::resize_file(big, progman::MaxEntryBytes + 1);
  ASSERT_TRUE(peer.Disconnect().empty());
  kill(server.Pid(), SIGTERM);
  ASSERT_EQ(server.WaitExit(), 0);
  // The second server gets its own stderr file, so its error count starts at zero.
  Server later(box.Root() / "stderr2.txt");  // reads the group afresh
  Peer again;
  // The new process may not be on the bus yet, so Connect is repeated until it succeeds.
  ASSERT_TRUE(bustest::WaitFor([&] { return again.Connect().empty(); }));
  EXPECT_EQ(again.Execute("[ShowGroup(g,1)][AddItem(/opt/y.exe,Other)]"), Peer::kRefused);
  EXPECT_EQ(later.ErrorLines().size(), 1u);
  EXPECT_EQ(again.Execute("[ShowGroup(g,1)][AddItem(/opt/x.exe,Again)]"), "");
  // The path is read back as an ordinary desktop file, so the FIFO must have been replaced and not
  // written into.
  EXPECT_EQ(bustest::Key(ReadFile(fifo), "Name"), "Again");
}

// SIGTERM or SIGINT in the middle of a burst of commands: the command being carried out is
// finished, the server ends with 0 and leaves no temporary; the next one removes a stale one.
TEST(ProgmanServerSignals, EndingSignalFinishesTheWriteAndLeavesNoTemporary) {
  for (int sig : {SIGTERM, SIGINT}) {
    Sandbox box;
    // Held by pointer so that a second server can take its place later in the same pass.
    auto server = std::make_unique<Server>(box.Root() / "stderr.txt");
    Peer peer;
    ASSERT_TRUE(peer.WaitOwned(true));
    ASSERT_EQ(peer.Connect(), "");
    ASSERT_EQ(peer.Execute("[CreateGroup(g)]"), "");
    // Counts completed commands: the loop raises it only after a successful Execute, as a failed
    // one returns first.
    std::atomic<int> done{0};
    std::thread burst([&] {
      // The thread uses its own Peer, hence its own conversation, and every text selects the group
      // again with ShowGroup.
      Peer p;
      if (!p.Connect().empty()) return;
      for (int i = 0; i < 100000; ++i, ++done)
        if (!p.Execute("[ShowGroup(g,1)][AddItem(/p/" + std::to_string(i) + ")]").empty()) return;
    });
    // Waiting for more than 200 finished commands makes the signal arrive while the burst is under
    // way.
    ASSERT_TRUE(bustest::WaitFor([&] { return done > 200; }));
    kill(server->Pid(), sig);
    EXPECT_EQ(server->WaitExit(), 0) << sig;
    // The burst ends by itself once an Execute fails against the stopped server. Joining here
    // means that nothing is sent any more while the files are compared.
    burst.join();
    EXPECT_EQ(server->ErrorLines(), std::vector<std::string>{});
    std::set<std::string> listed, written;
    // The test opens the same folders through its own MenuStore. Equal sets mean that every item
    // file is listed in the group and every listed item has its file, so the signal did not split
    // an item from its menu entry.
    progman::MenuStore store({box.Data(), box.Config()});
    for (const std::string& id : store.Items("g")) listed.insert(id);
    for (const std::string& f : box.Files()) {
      EXPECT_EQ(f.find("/.progman-"), std::string::npos) << f;
      if (f.rfind("data/applications/", 0) == 0) written.insert(f.substr(18));
    }
    EXPECT_EQ(listed, written);
    // Every path in the burst is different, so over 200 completed commands must have left at least
    // 200 files.
    EXPECT_GE(written.size(), 200u);

    // The leading .progman- is the same mark the loop above looks for in temporaries.
    std::string stale = box.Data() + "/applications/.progman-Zz09Aa";
    std::ofstream(stale) << "half";
    // The new server is started before the old object is destroyed, but the old process has
    // already been waited for.
    server = std::make_unique<Server>(box.Root() / "stderr.txt");
    ASSERT_TRUE(peer.WaitOwned(true));
    // Owning the name does not prove that the cleanup has run, so the file is polled for.
    EXPECT_TRUE(bustest::WaitFor([&] { return !std::filesystem::exists(stale); }));
  }
}

// A session bus of the test's own that the test can take away, as the end of a session does.
TEST(ProgmanServerBus, EndsWithZeroAndNoMessageWhenTheBusGoesAway) {
  Sandbox box;
  bustest::PrivateBus bus;
  ASSERT_TRUE(bus.Started());
  {
    // The inner scope destroys the server object while the bus object still exists.
    Server server(box.Root() / "stderr.txt");
    {
      Peer peer;
      ASSERT_TRUE(peer.WaitOwned(true));
      ASSERT_EQ(peer.Connect(), "");  // a conversation open when the session ends
    }
    ASSERT_TRUE(bus.Stop());
    EXPECT_EQ(server.WaitExit(), 0);
    // Losing the bus counts as a normal end, so besides the exit code of 0 the stderr file must
    // stay empty.
    EXPECT_EQ(server.ErrorLines(), std::vector<std::string>{});
  }
}

// The idle time is set for the server started by this fixture only.
class IdleServerTest : public ::testing::Test {
 protected:
  // Runs before the test body, so a Server started there inherits an idle time of one second.
  IdleServerTest() { setenv("TZV_PROGMAN_IDLE_SECONDS", "1", 1); }
  Sandbox box;
};

TEST_F(IdleServerTest, ExitsAfterItsIdleTimeWithoutConversations) {
  Server server(box.Root() / "stderr.txt");
  Peer peer;
  ASSERT_TRUE(peer.WaitOwned(true));
  ASSERT_EQ(peer.Connect(), "");
  // 2.5 seconds is more than twice the idle time, so the server is still running only if an open
  // conversation holds off the exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(server.Running()) << "ended during an open conversation";
  ASSERT_EQ(peer.Disconnect(), "");
  EXPECT_EQ(server.WaitExit(), 0);
  // After the exit the bus name must be free again.
  EXPECT_FALSE(peer.NameHasOwner());
}

TEST_F(IdleServerTest, PeerThatLeavesWithoutDisconnectEndsItsConversation) {
  Server server(box.Root() / "stderr.txt");
  {
    // This peer is destroyed at the end of the block without having called Disconnect in the test.
    Peer gone;
    ASSERT_TRUE(gone.WaitOwned(true));
    ASSERT_EQ(gone.Connect(), "");
  }
  // An open conversation keeps the server alive, as the test above shows. Reaching the idle exit
  // therefore means that the departed peer's conversation was dropped.
  EXPECT_EQ(server.WaitExit(), 0);
}

}  // namespace
