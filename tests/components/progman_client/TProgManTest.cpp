// TProgMan against the progman server it starts itself on the test's own session bus; what the
// server received is read from its command log.
#include "components/progman_client/TProgMan.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <systemd/sd-bus.h>
#include <chrono>
#include <fstream>

#include "platform/classes/TypInfo.h"
#include "tests/platform/progman_server/BusTestSupport.h"

namespace {

using bustest::Sandbox;

// Handlers for the two error events. The sender is ignored, so several components can be bound to
// one Counter and their failures add up; tests that use a second TProgMan rely on that running
// total.
struct Counter : TObject {
  int Groups = 0, Items = 0;
  void Group(TObject*) { ++Groups; }
  void Item(TObject*) { ++Items; }
};

// Each test gets its own bus sandbox, an empty list and counters at zero. Everything a test sends
// goes through pm or a stepped component on that same bus, and is checked twice: in the sandbox's
// log of received texts and in the error counts.
class TProgManTest : public ::testing::Test {
 protected:
  TProgManTest() : oldPath_(std::getenv("PATH")) {
    // The folder of the progman program comes first, so the server that gets started is found
    // there. This has to precede the first command, since that is what starts the server.
    setenv("PATH", (bustest::ProgmanDir() + ":/usr/bin:/bin").c_str(), 1);
    pm.programGroup = "tzv11"_ss;
    pm.OnGroupError = TNotifyEvent::Of<&Counter::Group>(&errors);
    pm.OnItemError = TNotifyEvent::Of<&Counter::Item>(&errors);
  }
  ~TProgManTest() override { setenv("PATH", oldPath_.c_str(), 1); }

  // Runs CreateProgramGroup and returns the texts the server received.
  std::vector<std::string> Run(std::size_t expected) {
    // The log grows for the whole test, so its length is noted first and only the texts added
    // after it are returned. That is what lets a test call Run several times.
    std::size_t before = box.Received().size();
    pm.CreateProgramGroup();
    // The result of the wait is not checked here: if fewer texts arrive in time, Run returns
    // those, and the caller's comparison of sizes or contents fails.
    bustest::WaitFor([&] { return box.Received().size() >= before + expected; });
    auto all = box.ReceivedTexts();
    return {all.begin() + static_cast<long>(before), all.end()};
  }

  Sandbox box;
  std::string oldPath_;
  Counter errors;
  // Declared last, so destroyed first: the Counter its events point to and the sandbox's bus still
  // exist while it goes.
  TProgMan pm{nullptr};
};

// An empty field vanishes with its comma unless it is the first: "a,,c" gives (a,c) and "a,b,"
// gives (a,b), but ",b" keeps the comma so that b stays in second place.
TEST_F(TProgManTest, EachEntrySendsItsAddItemCommand) {
  const std::pair<const char*, const char*> rows[] = {
      {"a", "[AddItem(a)]"},
      {"a,b,c", "[AddItem(a,b,c)]"},
      {"a,,c", "[AddItem(a,c)]"},
      {",b", "[AddItem(,b)]"},
      {"a,b,", "[AddItem(a,b)]"},
      {"a,b,c,d", "[AddItem(a,b,c)]"},
      {"a,b,c,d,e", "[AddItem(a,b,c)]"},  // fields past the third are dropped
      {"", "[AddItem()]"},
      {"/opt/tzv11/enfant.exe", "[AddItem(/opt/tzv11/enfant.exe)]"},
  };
  TStringList items;
  for (auto& [entry, command] : rows) items.Add(ShortString(entry));
  pm.SetprogramItems(items);
  // The 1 is the code of activateNormalSize, the value ShowGroup has when nobody sets it.
  std::vector<std::string> expected = {"[CreateGroup(tzv11)]\r\n", "[ShowGroup(tzv11,1)]\r\n"};
  for (auto& [entry, command] : rows) expected.push_back(std::string(command) + "\r\n");
  EXPECT_EQ(Run(expected.size()), expected);
  // The server carried out the group commands and the item with a real program path, and
  // refused the others (no program, or a relative one): each refusal is an item error.
  auto received = box.Received();
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_EQ(received[0].first, "ok");
  EXPECT_EQ(received[1].first, "ok");
  EXPECT_EQ(received.back().first, "ok");
  int refused = 0;
  for (auto& [status, text] : received) refused += status == "refused";
  // Nine rows, of which only the last has an absolute program path: eight refusals.
  EXPECT_EQ(refused, static_cast<int>(std::size(rows)) - 1);
  EXPECT_EQ(errors.Groups, 0);
  EXPECT_EQ(errors.Items, refused);
  // The file name joins the group and the program's name without folder or extension:
  // /opt/tzv11/enfant.exe in tzv11 gives progman-tzv11-enfant.
  EXPECT_TRUE(std::filesystem::exists(box.Data() + "/applications/progman-tzv11-enfant.desktop"));
}

// Fields the command syntax would split are quoted, each quote inside written twice; the
// server reads every field back as it was, and the item starts exactly its program.
TEST_F(TProgManTest, FieldsWithParenthesesQuotesOrBlanksAreSentQuoted) {
  // One path with blanks, double quotes and parentheses together, so that quoting and the doubling
  // of inner quotes are both exercised.
  std::string dir = box.Root().string() + "/dit \"ici\" (copie)";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/lire.exe") << "x";
  const std::pair<std::string, std::string> rows[] = {
      {"/opt/plain/a.exe", "[AddItem(/opt/plain/a.exe)]"},
      {"/opt/tzv[2]/c.exe", "[AddItem(\"/opt/tzv[2]/c.exe\")]"},  // a bracket would end it
      {dir + "/lire.exe",
       "[AddItem(\"" + box.Root().string() + "/dit \"\"ici\"\" (copie)/lire.exe\")]"},
      {"/opt/b.exe,Mon titre,/i/(x).png", "[AddItem(/opt/b.exe,\"Mon titre\",\"/i/(x).png\")]"},
  };
  for (auto& [entry, command] : rows) {
    pm.programItems().Add(ShortString(entry));
    // Room for three fields: a row may hold two commas at most. Fields a row lacks stay empty.
    std::string fields[3];
    std::size_t n = 0;
    for (std::size_t start = 0;; ++n) {
      std::size_t comma = entry.find(',', start);
      // On the last field comma is npos, and substr cuts the huge count down to the rest of the
      // text. For the row with "Mon titre" the commas are at 10 and 20, so the fields start at 0,
      // 11 and 21.
      fields[n] = entry.substr(start, comma - start);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Checks the quoting alone, on fields split by the test; the run below checks it again with
    // the component doing its own splitting.
    EXPECT_EQ(TProgMan::AddItemCommand(fields[0], fields[1], fields[2]), command + "\r\n");
  }
  auto sent = Run(2 + std::size(rows));
  ASSERT_EQ(sent.size(), 2 + std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(sent[2 + i], rows[i].second + "\r\n");
  for (auto& [status, text] : box.Received()) EXPECT_EQ(status, "ok") << text;
  EXPECT_EQ(errors.Items, 0);
  std::string item = bustest::ReadFile(box.Data() + "/applications/progman-tzv11-lire.desktop");
  // A list of exactly one element: the blanks in the path must not have turned it into a program
  // with arguments.
  EXPECT_EQ(bustest::ParseExec(bustest::Key(item, "Exec")),
            std::vector<std::string>{dir + "/lire.exe"});
  std::string titled = bustest::ReadFile(box.Data() + "/applications/progman-tzv11-b.desktop");
  EXPECT_EQ(bustest::Key(titled, "Name"), "Mon titre");
  EXPECT_EQ(bustest::Key(titled, "Icon"), "/i/(x).png");
}

TEST_F(TProgManTest, EmptyListSendsTheGroupCommandsWithEachShowCode) {
  const std::pair<TActivateType, const char*> codes[] = {{activateNormalSize, "1"},
                                                         {activateAndIconize, "2"},
                                                         {activateMaximize, "3"},
                                                         {iconizeNoActivate, "7"}};
  for (auto [show, code] : codes) {
    pm.ShowGroup = show;
    // From the second pass on the group already exists; the status check after the loop requires
    // the repeated CreateGroup to be accepted as well.
    auto sent = Run(2);
    EXPECT_EQ(sent, (std::vector<std::string>{"[CreateGroup(tzv11)]\r\n",
                                              "[ShowGroup(tzv11," + std::string(code) + ")]\r\n"}));
  }
  for (auto& [status, text] : box.Received()) EXPECT_EQ(status, "ok") << text;
  EXPECT_EQ(errors.Groups, 0);
}

TEST_F(TProgManTest, NamesOutsideAsciiArriveAsUtf8) {
  pm.programGroup = ShortString("\xc9l\xe8ves");  // Windows-1252
  // The literal is cut after \xe9 because the c of "cole" is a hex digit and would be read as part
  // of the escape.
  pm.programItems().Add(
      ShortString("/opt/\xe9"
                  "cole/lire.exe,Lire \xe0 voix haute"));
  // Called only to wait for the three commands, so that the files read below have been written.
  Run(3);
  std::string dir = box.Data() + "/desktop-directories/progman-\xc3\x89l\xc3\xa8ves.directory";
  EXPECT_EQ(bustest::Key(bustest::ReadFile(dir), "Name"), "\xc3\x89l\xc3\xa8ves");
  std::string item =
      bustest::ReadFile(box.Data() + "/applications/progman-\xc3\x89l\xc3\xa8ves-lire.desktop");
  EXPECT_EQ(bustest::Key(item, "Name"), "Lire \xc3\xa0 voix haute");
  EXPECT_EQ(bustest::ParseExec(bustest::Key(item, "Exec")),
            std::vector<std::string>{"/opt/\xc3\xa9"
                                     "cole/lire.exe"});
}

TEST_F(TProgManTest, CommandLongerThan255IsSentWhole) {
  std::string path = "/opt/" + std::string(200, 'd') + "/prog.exe";
  std::string title(20, 't'), icon = "/icons/" + std::string(8, 'i') + ".png";
  // The path has 214 characters, the title 20 and the icon 19; with two commas that makes 255, the
  // most a ShortString holds. The command adds 9 before and 4 after: 268.
  pm.programItems().Add(ShortString(path + "," + title + "," + icon));
  ASSERT_EQ(pm.programItems().Strings(0).Length(), 255u);
  auto sent = Run(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], "[AddItem(" + path + "," + title + "," + icon + ")]\r\n");
  EXPECT_GT(sent[2].size(), 255u);
}

TEST_F(TProgManTest, WritingProgramItemsCopiesTheLines) {
  TStringList source;
  source.Add("/a/one.exe"_ss);
  pm.SetprogramItems(source);
  source.Add("/a/two.exe"_ss);
  source.SetStrings(0, "/a/changed.exe"_ss);
  ASSERT_EQ(pm.programItems().Count(), 1);
  EXPECT_EQ(pm.programItems().Strings(0), "/a/one.exe"_ss);
}

TEST_F(TProgManTest, WithoutAReachableServerEveryFailureIsReported) {
  for (int i = 0; i < 3; ++i) pm.programItems().Add(ShortString("/a/p" + std::to_string(i)));
  setenv("PATH", "/nonexistent", 1);  // a bus, but no progman to start
  pm.CreateProgramGroup();
  // One group error for the whole run, although a successful run sends two group commands; the
  // items are still reported one by one.
  EXPECT_EQ(errors.Groups, 1);
  EXPECT_EQ(errors.Items, 3);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no bus at all
  // Without the address variable sd-bus falls back to the socket named bus in this folder, so it
  // is pointed at one that has none.
  setenv("XDG_RUNTIME_DIR", box.Root().c_str(), 1);
  pm.CreateProgramGroup();
  EXPECT_EQ(errors.Groups, 2);
  EXPECT_EQ(errors.Items, 6);
  EXPECT_FALSE(pm.Connected());
}

// The steps of CreateProgramGroup one by one, so that the server can go away between them.
struct TSteppedProgMan : TProgMan {
  using TProgMan::Connect;
  using TProgMan::Disconnect;
  using TProgMan::SendAddItem;
  using TProgMan::SendCreateGroup;
  using TProgMan::TProgMan;
};

// The process that owns a bus name (0 when none), asked of the bus itself.
pid_t NameOwnerPid(const char* name) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 0;
  sd_bus_message* reply = nullptr;
  std::uint32_t pid = 0;
  // Fails when the name has no owner, which leaves pid at 0. Asking about a name this way does not
  // start its service.
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetConnectionUnixProcessID", nullptr, &reply, "s",
                         name) >= 0)
    sd_bus_message_read(reply, "u", &pid);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return static_cast<pid_t>(pid);
}

TEST_F(TProgManTest, ServerKilledInTheMiddleEndsTheConversationWithTheErrorEvents) {
  TSteppedProgMan stepped(nullptr);
  stepped.OnGroupError = TNotifyEvent::Of<&Counter::Group>(&errors);
  stepped.OnItemError = TNotifyEvent::Of<&Counter::Item>(&errors);
  stepped.Connect();  // starts the server
  ASSERT_TRUE(stepped.Connected());
  stepped.SendCreateGroup("tzv11"_ss);
  EXPECT_EQ(errors.Groups, 0);

  pid_t server = NameOwnerPid(dde::kProgmanBusName);
  // Must stop the test on 0: kill with pid 0 would signal the test's own process group.
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  // The bus drops the name a moment after the process dies; sending before that could still
  // address the dead server.
  ASSERT_TRUE(bustest::WaitFor([] { return NameOwnerPid(dde::kProgmanBusName) == 0; }));

  stepped.SendAddItem("/a/one.exe"_ss, ShortString(), ShortString());
  stepped.SendAddItem("/a/two.exe"_ss, ShortString(), ShortString());
  stepped.SendCreateGroup("tzv11"_ss);
  EXPECT_EQ(errors.Items, 2);
  EXPECT_EQ(errors.Groups, 1);
  EXPECT_FALSE(stepped.Connected());
  stepped.Disconnect();  // nothing left to close: returns at once
}

TEST_F(TProgManTest, CommandsTheServerRefusedOrNeverAnsweredFireTheErrorEvents) {
  // A server that refuses everything: its data folder would lie under a regular file.
  std::ofstream(box.Root() / "file") << "x";
  // Set before the first command, so that the server starts with it.
  setenv("XDG_DATA_HOME", (box.Root() / "file/data").c_str(), 1);
  pm.programItems().Add("/a/one.exe"_ss);
  pm.programItems().Add("/a/two.exe"_ss);
  pm.CreateProgramGroup();
  // CreateGroup and ShowGroup are both refused, as the four log entries show, yet they count as
  // one group error.
  EXPECT_EQ(errors.Groups, 1);
  EXPECT_EQ(errors.Items, 2);
  auto received = box.Received();
  ASSERT_EQ(received.size(), 4u);
  for (auto& [status, text] : received) EXPECT_EQ(status, "refused") << text;

  // A server that does not answer (stopped): the first command waits out its time, the
  // conversation ends, and the next fail at once.
  TSteppedProgMan stepped(nullptr);
  stepped.OnGroupError = TNotifyEvent::Of<&Counter::Group>(&errors);
  stepped.OnItemError = TNotifyEvent::Of<&Counter::Item>(&errors);
  // Shortens the wait for an answer, which the test has to sit out once.
  stepped.SetExecuteTimeout(std::chrono::milliseconds(500));
  stepped.Connect();
  ASSERT_TRUE(stepped.Connected());
  pid_t server = NameOwnerPid(dde::kProgmanBusName);
  ASSERT_GT(server, 0);
  // A stopped process keeps its connection and its bus name, so commands are delivered but get no
  // answer, unlike after SIGKILL.
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  stepped.SendCreateGroup("tzv11"_ss);
  stepped.SendAddItem("/a/one.exe"_ss, ShortString(), ShortString());
  auto took = std::chrono::steady_clock::now() - start;
  // SIGKILL ends even a stopped process, so none is left behind; it comes after the time has been
  // taken.
  kill(server, SIGKILL);
  // Totals including the refusals above: 1 + 1 groups and 2 + 1 items.
  EXPECT_EQ(errors.Groups, 2);
  EXPECT_EQ(errors.Items, 3);
  EXPECT_FALSE(stepped.Connected());
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(TProgManClass, PublishesItsPropertiesInOrderAndAlwaysStoresShowGroup) {
  const TClassInfo& info = TProgMan::StaticClassInfo();
  std::vector<std::string> own;
  // Props lists just the class's own properties, while FindProp also reaches the inherited ones
  // checked further down.
  for (const TPropInfo& p : info.Props) own.push_back(p.Name);
  EXPECT_EQ(own, (std::vector<std::string>{"programItems", "programGroup", "ShowGroup",
                                           "OnGroupError", "OnItemError"}));
  const TPropInfo* show = info.FindProp("ShowGroup");
  ASSERT_NE(show, nullptr);
  TProgMan pm(nullptr);
  EXPECT_EQ(pm.ShowGroup, activateNormalSize);
  // pm still holds the default here, so being stored does not depend on the value having been
  // changed.
  EXPECT_TRUE(show->IsStored(pm));
  for (const char* inherited : {"ServiceApplication", "DdeService", "DdeTopic", "ConnectMode",
                                "FormatChars", "OnClose", "OnOpen", "Name", "Tag"})
    EXPECT_NE(info.FindProp(inherited), nullptr) << inherited;
  EXPECT_EQ(FindClass("TProgMan"), &info);
}

}  // namespace
