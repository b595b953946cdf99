// The progman server over a real session bus, started by the test with its stderr in a file.
#include <gtest/gtest.h>

#include "tests/platform/progman/BusTestSupport.h"

namespace {

using bustest::Peer;
using bustest::ReadFile;
using bustest::Sandbox;
using bustest::Server;

// Each test gets a fresh fixture, so its own folder and server. The member order matters: the
// server's log path is built from box, so box must be declared first, and destruction runs in
// reverse, with the folder going last.
class ProgmanServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok()) << "no session bus";
    ASSERT_GT(server.Pid(), 0);
    // The server starts on its own time, so the tests wait until its bus name has an owner before
    // they send anything.
    ASSERT_TRUE(peer.WaitOwned(true));
  }
  Sandbox box;
  Server server{box.Root() / "stderr.txt"};
  Peer peer;
};

TEST_F(ProgmanServerTest, ServesItsTopicsAndRefusesOthers) {
  // The topic is matched without regard to case, and an empty one is accepted too.
  for (const char* topic : {"", "progman", "PROGMAN", "ProgMan"}) {
    EXPECT_EQ(peer.Connect(topic), "") << topic;
    EXPECT_EQ(peer.Disconnect(topic), "") << topic;
  }
  EXPECT_EQ(server.ErrorLines().size(), 0u);
  EXPECT_EQ(peer.Connect("system"), Peer::kRefused);
  EXPECT_EQ(peer.Connect("progman2"), Peer::kRefused);
  EXPECT_EQ(server.ErrorLines().size(), 2u);
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]", "system"), Peer::kRefused);  // never connected
}

TEST_F(ProgmanServerTest, RefusesBadCommandsWithOneLineEach) {
  ASSERT_EQ(peer.Connect(), "");
  // Each text must be refused with exactly one line in the log, even the one with a newline and a
  // control byte inside it. That text also opens with a CreateGroup, yet the file list below shows
  // that nothing of it reached the disk.
  const std::string bad[] = {
      "[AddItem(/opt/a.exe)]\r\n",  // no current group yet
      "[CreateGroup(g)",
      "garbage",
      "[FormatDisk(c)]",
      "[CreateGroup(a,b)]",
      "[ShowGroup(g)]",
      "[ShowGroup(nosuch,1)]",
      "[CreateGroup(line\nbreak)] [Bad(\x01)",
      "[CreateGroup(" + std::string(200, 'x') + ")]",
  };
  std::size_t lines = 0;
  for (const std::string& text : bad) {
    EXPECT_EQ(peer.Execute(text), Peer::kRefused) << text;
    EXPECT_EQ(server.ErrorLines().size(), ++lines) << text;
  }
  EXPECT_EQ(box.Files(), std::vector<std::string>{"stderr.txt"});
  // Several commands may share one text, and they run in order: AddItem relies on the group made
  // just before it.
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]\r\n[ShowGroup(g,1)]\r\n[AddItem(/opt/a.exe)]\r\n"), "");
  EXPECT_EQ(peer.Execute("[AddItem(/opt/b.exe,t,i,x)]"), Peer::kRefused);  // four fields
}

TEST_F(ProgmanServerTest, VeryLongTextIsRefusedAndServerGoesOn) {
  ASSERT_EQ(peer.Connect(), "");
  // The sizes are 4 MiB of opening brackets, a group name of 1 MiB and a quoted path of 60000
  // characters. The log lines must stay under 1000 characters, so a refused text cannot be echoed
  // whole.
  const std::string texts[] = {
      std::string(4 << 20, '['),
      "[CreateGroup(" + std::string(1 << 20, 'g') + ")]",
      "[AddItem(\"" + std::string(60000, 'x') + "\")]",
  };
  for (const std::string& t : texts) EXPECT_EQ(peer.Execute(t), Peer::kRefused);
  for (const std::string& line : server.ErrorLines()) EXPECT_LT(line.size(), 1000u);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(peer.Execute("[CreateGroup(after)]"), "");
}

TEST_F(ProgmanServerTest, HostileGroupNamesStayInsideTheXdgFolders) {
  ASSERT_EQ(peer.Connect(), "");
  const std::string names[] = {"../../escape", "a/b", "..", ".hidden", "ctl\x01\x1f", "/abs"};
  for (const std::string& n : names) {
    EXPECT_EQ(peer.Execute("[CreateGroup(" + n + ")]"), "") << n;
    // The item goes to the group just created, so each name should leave three files, one in each
    // menu folder.
    EXPECT_EQ(peer.Execute("[AddItem(/opt/x.exe)]"), "") << n;
  }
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
  // Six names must give six files of each kind. A lower count would mean that two names had been
  // cleaned into the same file name and one group had overwritten the other.
  EXPECT_EQ(directories, std::size(names));
  EXPECT_EQ(menus, std::size(names));
  EXPECT_EQ(desktops, std::size(names));
}

// The current group belongs to a conversation, not to the server. Both clients create their group
// before either adds an item, so a shared current group would put one.exe into "second".
TEST_F(ProgmanServerTest, TwoClientsKeepTheirOwnCurrentGroup) {
  Peer other;
  ASSERT_EQ(peer.Connect(), "");
  ASSERT_EQ(other.Connect("progman"), "");
  ASSERT_EQ(peer.Execute("[CreateGroup(first)]"), "");
  ASSERT_EQ(other.Execute("[CreateGroup(second)]", "progman"), "");
  ASSERT_EQ(peer.Execute("[AddItem(/opt/one.exe)]"), "");
  ASSERT_EQ(other.Execute("[AddItem(/opt/two.exe)]", "progman"), "");
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-one.desktop"));
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-second-two.desktop"));
  // One log file, plus a .directory, a .menu and a .desktop file for each of the two groups, makes
  // seven.
  EXPECT_EQ(box.Files().size(), 1u + 3u * 2u);
  // ShowGroup switches the current group of one conversation only.
  ASSERT_EQ(other.Execute("[ShowGroup(first,1)]", "progman"), "");
  ASSERT_EQ(other.Execute("[AddItem(/opt/three.exe)]", "progman"), "");
  ASSERT_EQ(peer.Execute("[AddItem(/opt/four.exe)]"), "");
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-three.desktop"));
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-first-four.desktop"));
}

TEST_F(ProgmanServerTest, UnwritableFolderRefusesTheCommand) {
  // A regular file takes the place of the data folder, so nothing can be created below it, even by
  // root, whom permission bits would not stop.
  std::ofstream(box.Data()) << "not a folder";
  ASSERT_EQ(peer.Connect(), "");
  EXPECT_EQ(peer.Execute("[CreateGroup(g)]"), Peer::kRefused);
  EXPECT_EQ(server.ErrorLines().size(), 1u);
  EXPECT_EQ(box.Files(), (std::vector<std::string>{"data", "stderr.txt"}));
}

// The idle time is set for the server started by this fixture only.
class IdleServerTest : public ::testing::Test {
 protected:
  // A child process takes its environment when it starts, so the variable must be set first. The
  // tests therefore create the server in their bodies: as a member it would be built before this
  // constructor's body runs.
  IdleServerTest() { setenv("TZV_PROGMAN_IDLE_SECONDS", "1", 1); }
  Sandbox box;
};

TEST_F(IdleServerTest, ExitsAfterItsIdleTimeWithoutConversations) {
  Server server(box.Root() / "stderr.txt");
  Peer peer;
  ASSERT_TRUE(peer.WaitOwned(true));
  ASSERT_EQ(peer.Connect(), "");
  // The wait is two and a half times the idle time of one second, so a server that ignored open
  // conversations would be gone by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(server.Running()) << "ended during an open conversation";
  ASSERT_EQ(peer.Disconnect(), "");
  EXPECT_EQ(server.WaitExit(), 0);
  EXPECT_FALSE(peer.NameHasOwner());
}

TEST_F(IdleServerTest, PeerThatLeavesWithoutDisconnectEndsItsConversation) {
  Server server(box.Root() / "stderr.txt");
  {
    // Leaving this block destroys the client without a Disconnect. If the server still counted its
    // conversation as open, it would not reach its idle exit.
    Peer gone;
    ASSERT_TRUE(gone.WaitOwned(true));
    ASSERT_EQ(gone.Connect(), "");
  }
  EXPECT_EQ(server.WaitExit(), 0);
}

}  // namespace
