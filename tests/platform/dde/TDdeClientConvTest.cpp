// The conversation against the real progman server on a session bus of the test's own.
#include "platform/dde/TDdeClientConv.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/platform/progman_server/BusTestSupport.h"

namespace {

using bustest::Peer;
using bustest::Sandbox;

// Puts the built progman first on PATH (or takes PATH away) for one test.
class PathGuard {
 public:
  // old_ takes a copy before setenv runs, since changing the variable may invalidate the pointer
  // getenv returned.
  explicit PathGuard(const std::string& path)
      : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Hit ignores its sender, so each event under test needs a counter of its own.
struct Counter : TObject {
  int Count = 0;
  void Hit(TObject*) { ++Count; }
};

TEST(TDdeClientConv, StartsTheServerWhenNoOneOwnsTheNameAndTriesAgain) {
  Sandbox box;
  // Set before SetLink, because a started server inherits the environment as it is at that moment.
  // The short idle time keeps the last wait of this test short.
  setenv("TZV_PROGMAN_IDLE_SECONDS", "1", 1);
  PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
  Peer watcher;
  // Without this the link could succeed through a server already running, and the start would go
  // untested.
  ASSERT_FALSE(watcher.NameHasOwner());
  Counter opened, closed;
  TDdeClientConv conv(nullptr);
  conv.OnOpen = TNotifyEvent::Of<&Counter::Hit>(&opened);
  conv.OnClose = TNotifyEvent::Of<&Counter::Hit>(&closed);
  ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
  EXPECT_TRUE(conv.Connected());
  EXPECT_TRUE(watcher.NameHasOwner());
  EXPECT_EQ(opened.Count, 1);
  EXPECT_TRUE(conv.ExecuteMacro(ShortString("[CreateGroup(Caf\xe9)]\r\n"), false));  // cp1252 é
  conv.CloseLink();
  EXPECT_EQ(closed.Count, 1);
  ASSERT_TRUE(bustest::WaitFor([&] { return box.Received().size() == 1; }));
  // The single byte E9 arrives as C3 A9, its UTF-8 form, while the CR LF at the end is passed on
  // unchanged.
  EXPECT_EQ(box.Received()[0],
            std::make_pair(std::string("ok"), std::string("[CreateGroup(Caf\xc3\xa9)]\r\n")));
  // The started server ends by itself once idle.
  EXPECT_TRUE(watcher.WaitOwned(false));
}

TEST(TDdeClientConv, ServerRefusesUnknownTopics) {
  Sandbox box;
  PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
  TDdeClientConv conv(nullptr);
  // One conversation is linked again for each row. The second row shows that a refused topic
  // leaves no earlier link open, the third that a refusal does not prevent a later link.
  const std::pair<const char*, bool> topics[] = {{"PROGMAN", true}, {"other", false}, {"", true}};
  for (auto [topic, served] : topics) {
    EXPECT_EQ(conv.SetLink("progman"_ss, ShortString(topic)), served) << topic;
    EXPECT_EQ(conv.Connected(), served);
    EXPECT_EQ(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false), served);
  }
}

TEST(TDdeClientConv, CloseLinkLosesNothingSent) {
  Sandbox box;
  PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
  TDdeClientConv conv(nullptr);
  ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
  ASSERT_TRUE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
  constexpr int kItems = 300;
  for (int i = 0; i < kItems; ++i)
    ASSERT_TRUE(
        conv.ExecuteMacro(ShortString("[AddItem(/opt/p" + std::to_string(i) + ".exe)]"), true));
  // Closed straight after the last command, with no wait between, so anything still on its way
  // would be lost here.
  conv.CloseLink();
  EXPECT_FALSE(conv.ExecuteMacro("[CreateGroup(late)]"_ss, false));
  // One group and 300 items make 301. The group is entry 0, so item i is expected at i + 1: item 0
  // at 1, item 299 at 300. This checks the order as well as the number.
  ASSERT_TRUE(bustest::WaitFor([&] { return box.Received().size() == kItems + 1; }))
      << box.Received().size();
  auto got = box.ReceivedTexts();
  for (int i = 0; i < kItems; ++i)
    EXPECT_EQ(got[i + 1], "[AddItem(/opt/p" + std::to_string(i) + ".exe)]");
}

TEST(TDdeClientConv, ExecuteIsTrueOnlyForWhatTheServerCarriedOut) {
  Sandbox box;
  PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
  TDdeClientConv conv(nullptr);
  ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
  // Refusals stand between accepted commands, so the loop also shows that the conversation goes on
  // after one. They are an unknown command, a path that does not start at the root, and a control
  // character in a name.
  const std::pair<const char*, bool> commands[] = {
      {"[CreateGroup(g)]", true},         {"[FormatDisk(c)]", false},
      {"[AddItem(relative.exe)]", false}, {"[AddItem(/opt/x.exe)]", true},
      {"[CreateGroup(ctl\x1b)]", false},
  };
  for (auto [command, done] : commands) {
    EXPECT_EQ(conv.ExecuteMacro(ShortString(command), false), done) << command;
    EXPECT_TRUE(conv.Connected()) << "a refusal ended the conversation";
  }
  // Refused commands are recorded too, so five commands give five entries in the order sent.
  std::vector<std::string> status;
  for (auto& [s, text] : box.Received()) status.push_back(s);
  EXPECT_EQ(status, (std::vector<std::string>{"ok", "refused", "refused", "ok", "refused"}));
}

TEST(TDdeClientConv, ManualModeOpensOnlyOnOpenLink) {
  Sandbox box;
  PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
  TDdeClientConv conv(nullptr);
  conv.SetConnectMode(ddeManual);
  // In manual mode true does not mean connected: nothing is open until OpenLink, which uses the
  // service and topic given here.
  EXPECT_TRUE(conv.SetLink("progman"_ss, ""_ss));
  EXPECT_FALSE(conv.Connected());
  EXPECT_FALSE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
  EXPECT_TRUE(conv.OpenLink());
  EXPECT_TRUE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
}

TEST(TDdeClientConv, NoServerToReachIsNotOpenAndNothingIsRaised) {
  Sandbox box;
  TDdeClientConv conv(nullptr);
  {
    PathGuard path("/nonexistent");  // a bus, but no progman to start
    EXPECT_FALSE(conv.SetLink("progman"_ss, ""_ss));
  }
  // Blanks are not allowed in a D-Bus name; this too must come back as false, not as an exception.
  EXPECT_FALSE(conv.SetLink("not a bus name"_ss, ""_ss));
  // Copied into a string because the unsetenv below may invalidate the pointer from getenv.
  std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", box.Root().c_str(), 1);  // holds no bus socket either
  {
    // Here progman can be found, so only the lack of a bus can make the link fail.
    PathGuard path(bustest::ProgmanDir());
    EXPECT_FALSE(conv.SetLink("progman"_ss, ""_ss));
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(conv.SetLink("progman"_ss, ""_ss));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_FALSE(conv.Connected());
  EXPECT_FALSE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
  // Closing a conversation that never opened must be accepted as well.
  conv.CloseLink();
}

// Why each failure happened, in the words a user's stderr line gives them.
TEST(TDdeClientConv, LastErrorSaysWhy) {
  Sandbox box;
  TDdeClientConv conv(nullptr);
  {
    PathGuard path("/nonexistent");
    EXPECT_FALSE(conv.SetLink("progman"_ss, ""_ss));
    // rfind with position 0 matches only at the start. The directory in the parentheses depends on
    // where the test program lies, so the text is checked in two pieces around it.
    EXPECT_EQ(conv.LastError().rfind("no progman found: no one serves org.tzv11.dde.progman, "
                                     "and progman is not beside this program (",
                                     0),
              0u)
        << conv.LastError();
    EXPECT_NE(conv.LastError().find(") nor on PATH (/nonexistent)"), std::string::npos)
        << conv.LastError();
    EXPECT_FALSE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
    EXPECT_EQ(conv.LastError().rfind("no progman found", 0), 0u) << "the reason stays";
  }
  {
    PathGuard path(bustest::ProgmanDir() + ":/usr/bin:/bin");
    ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
    // A successful link clears the earlier reason, as a successful command does further down.
    EXPECT_EQ(conv.LastError(), "");
    EXPECT_FALSE(conv.ExecuteMacro("[FormatDisk(c)]"_ss, false));
    EXPECT_EQ(conv.LastError(), "org.tzv11.dde.progman refused: FormatDisk: unknown command");
    EXPECT_TRUE(conv.ExecuteMacro("[CreateGroup(g)]"_ss, false));
    EXPECT_EQ(conv.LastError(), "");
    conv.CloseLink();
  }
  std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(conv.SetLink("progman"_ss, ""_ss));
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_EQ(conv.LastError().rfind("no session bus: ", 0), 0u) << conv.LastError();
}

// A conversation that breaks says what happened and what the server had carried out: the
// server ended (before the call, or while it waited for the answer), or the bus went away.
TEST(TDdeClientConv, ABrokenConversationSaysWhatHappenedAndWhatWasDone) {
  Sandbox box;
  // The commands are sent with CR LF at the end, but the message quotes them without it. Both
  // rounds of the loop must give this same text.
  const std::string ended =
      "org.tzv11.dde.progman: the server ended before it answered [ShowGroup(g,1)]; carried out "
      "before it: [CreateGroup(g)]";
  for (bool whileWaiting : {false, true}) {
    bustest::Server server(box.Root() / "stderr.txt");
    Peer watcher;
    // The link must find this server, whose process id the test knows, so it waits until the name
    // is owned.
    ASSERT_TRUE(watcher.WaitOwned(true));
    TDdeClientConv conv(nullptr);
    ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
    ASSERT_TRUE(conv.ExecuteMacro("[CreateGroup(g)]\r\n"_ss, false));
    // Starts as true, so the check below passes only if ExecuteMacro itself returned false.
    bool done = true;
    if (whileWaiting) {
      // Held, the server takes the command but cannot answer; then it is killed.
      kill(server.Pid(), SIGSTOP);
      // ExecuteMacro blocks until it has an answer or a failure, so it needs its own thread while
      // this one kills the server.
      std::thread call([&] { done = conv.ExecuteMacro("[ShowGroup(g,1)]\r\n"_ss, false); });
      // Gives the call time to be sent before the server is killed.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(server.Pid(), SIGKILL);
      // done is written by the other thread and may be read only after the join.
      call.join();
      server.WaitExit();
    } else {
      kill(server.Pid(), SIGKILL);
      server.WaitExit();
      // Waits until the bus has dropped the name, so the command is surely sent to a server that
      // is gone.
      ASSERT_TRUE(watcher.WaitOwned(false));
      done = conv.ExecuteMacro("[ShowGroup(g,1)]\r\n"_ss, false);
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(conv.LastError(), ended) << whileWaiting;
    EXPECT_FALSE(conv.Connected());
    // Later commands fail at once and keep the reason.
    EXPECT_FALSE(conv.ExecuteMacro("[AddItem(/opt/x.exe)]\r\n"_ss, false));
    // The text still names ShowGroup, not the AddItem just tried.
    EXPECT_EQ(conv.LastError(), ended);
  }

  // A bus of the test's own, taken away while the server holds the command.
  bustest::PrivateBus bus;
  ASSERT_TRUE(bus.Started());
  {
    // The inner block destroys the conversation, the watcher and the server before the bus
    // declared outside it.
    bustest::Server server(box.Root() / "stderr2.txt");
    Peer watcher;
    ASSERT_TRUE(watcher.WaitOwned(true));
    TDdeClientConv conv(nullptr);
    ASSERT_TRUE(conv.SetLink("progman"_ss, ""_ss));
    kill(server.Pid(), SIGSTOP);
    bool done = true;
    std::thread call([&] { done = conv.ExecuteMacro("[CreateGroup(g)]\r\n"_ss, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(bus.Stop());
    call.join();
    EXPECT_FALSE(done);
    // This conversation is new and its only command was never answered, hence "none".
    EXPECT_EQ(conv.LastError(),
              "org.tzv11.dde.progman: the session bus went away before the server answered "
              "[CreateGroup(g)]; carried out before it: none");
    // The server is still stopped, and SIGKILL ends a stopped process without it having to be
    // continued first.
    kill(server.Pid(), SIGKILL);
    server.WaitExit();
  }
}

}  // namespace
