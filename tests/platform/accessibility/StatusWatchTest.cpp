// The status watch against a real session bus (a private dbus-daemon) with a stand-in for the
// accessibility bus launcher, and against peers that refuse or send garbage.
#include "platform/accessibility/StatusWatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/accessibility/BusWire.h"
#include "platform/messages/Messages.h"

using accessibility::StatusWatch;

namespace {

// Collects what the watch reports through its two callbacks. The callbacks hold a plain pointer to
// it, so it must outlive the watch; the tests declare it first for that reason.
struct Seen {
  std::vector<std::string> on;
  int off = 0;
};

std::unique_ptr<StatusWatch> Watch(Seen* seen) {
  return std::make_unique<StatusWatch>([seen](const std::string& a) { seen->on.push_back(a); },
                                       [seen] { ++seen->off; });
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // A std::string cannot be made from a null pointer, so an unset variable reads as empty.
  return v ? v : "";
}

// Turns the program's queue (and the launcher's connection, when there is one) until done()
// or five seconds.
template <class F>
bool Until(F done, sd_bus* launcher = nullptr,
           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Looked at only after done() has said no, so a condition that comes true in the last turn
    // still counts.
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    // The messages are taken off the queue and dropped without being dispatched.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
    if (launcher)
      while (sd_bus_process(launcher, nullptr) > 0) {
      }
    // With no descriptors to wait for, this is a sleep of 5 ms that keeps the loop from spinning.
    poll(nullptr, 0, 5);
  }
  return true;
}

// Lets every answer in flight arrive.
void Settle(sd_bus* launcher) {
  // The condition is never true, so Until runs for its full 300 ms and its result means nothing.
  // The tests use this before they check that something did not happen.
  Until([] { return false; }, launcher, std::chrono::milliseconds(300));
}

// The launcher's part: org.a11y.Status's two flags, and an address to give.
struct Launcher {
  sd_bus* bus = nullptr;
  bool isEnabled = false, screenReader = false;
  std::vector<std::string> calls;  // member, with "!" when the caller allowed auto-start
  sd_bus_slot* slot = nullptr;

  // Gets the calls made to /org/a11y/bus. data is the Launcher given to sd_bus_add_object, so the
  // object must stay where it was built. Returning 1 marks the call as handled; 0 leaves it to
  // sd-bus.
  static int OnCall(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* l = static_cast<Launcher*>(data);
    const char* member = sd_bus_message_get_member(m);
    // Noted before any answer is sent. A call that allowed auto-start would be listed as
    // "GetAll!", so comparing this list with plain names also proves that the flag was off.
    l->calls.push_back(std::string(member) + (sd_bus_message_get_auto_start(m) ? "!" : ""));
    if (std::strcmp(member, "GetAll") == 0) {
      sd_bus_message* r = nullptr;
      sd_bus_message_new_method_return(m, &r);
      // Three entries, with a string between the two flags, so the watch has to pass over a value
      // that is not boolean.
      sd_bus_message_append(r, "a{sv}", 3, "IsEnabled", "b", l->isEnabled, "Version", "s", "2.46",
                            "ScreenReaderEnabled", "b", l->screenReader);
      // Without a bus given, sd-bus sends on the connection the message was made for. The
      // reference held here is still this function's to drop.
      sd_bus_send(nullptr, r, nullptr);
      sd_bus_message_unref(r);
      return 1;
    }
    if (std::strcmp(member, "GetAddress") == 0)
      return sd_bus_reply_method_return(m, "s", "unix:path=/run/stand-in/a11y");
    return 0;
  }

  // With own false the object is there but nobody owns the name org.a11y.Bus, so calls to that
  // name do not arrive until Own() is called.
  explicit Launcher(bool own) {
    EXPECT_GE(sd_bus_open_user(&bus), 0);
    sd_bus_add_object(bus, &slot, "/org/a11y/bus", &Launcher::OnCall, this);
    if (own) Own();
  }
  void Own() { EXPECT_GE(sd_bus_request_name(bus, "org.a11y.Bus", 0), 0); }
  void Set(bool on) {
    // Set before the signal goes out, so that a GetAll answered afterwards agrees with it.
    isEnabled = on;
    // The arguments are the interface, one changed property with its value, and a last 0 for an
    // empty list of invalidated names.
    sd_bus_emit_signal(bus, "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                       "sa{sv}as", "org.a11y.Status", 1, "IsEnabled", "b", on ? 1 : 0, 0);
    // Sends the signal now rather than whenever the connection is next processed.
    sd_bus_flush(bus);
  }
  ~Launcher() {
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }
};

}  // namespace

TEST(StatusWatch, FollowsTheLauncherOnARealBus) {
  // The launcher and the watch both find the bus through this variable, and so meet on the same
  // one.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  Launcher launcher(true);
  Seen seen;
  auto watch = Watch(&seen);
  ASSERT_TRUE(watch->Start());
  // Asked once, and nobody listens: no address asked, nothing started.
  ASSERT_TRUE(Until([&] { return !launcher.calls.empty(); }, launcher.bus));
  // Gives an unwanted GetAddress time to show up before the calls are compared.
  Settle(launcher.bus);
  EXPECT_EQ(launcher.calls, std::vector<std::string>{"GetAll"});
  EXPECT_TRUE(seen.on.empty());
  // A screen reader switched on later.
  launcher.Set(true);
  ASSERT_TRUE(Until([&] { return !seen.on.empty(); }, launcher.bus));
  EXPECT_EQ(seen.on, std::vector<std::string>{"unix:path=/run/stand-in/a11y"});
  // No second GetAll: the value carried by the signal was enough to make the watch ask for the
  // address.
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"GetAll", "GetAddress"}));
  launcher.Set(false);
  ASSERT_TRUE(Until([&] { return seen.off == 1; }, launcher.bus));
  // Switching off ends the listening, not the connection to the session bus, which is needed to
  // hear of the next change.
  EXPECT_TRUE(watch->Connected());
}

TEST(StatusWatch, AsksALauncherThatComesLaterAndNeverStartsOne) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  Launcher launcher(false);
  // Only this flag is set and IsEnabled stays false, so either flag alone must be enough.
  launcher.screenReader = true;
  Seen seen;
  auto watch = Watch(&seen);
  ASSERT_TRUE(watch->Start());
  // The first ask finds no one (the bus answers that nothing owns the name).
  Settle(launcher.bus);
  EXPECT_TRUE(seen.on.empty());
  EXPECT_TRUE(launcher.calls.empty());
  // No property signal is sent here. The new owner of the name is what makes the watch ask again,
  // and the list below holds one GetAll because the first ask never reached the launcher.
  launcher.Own();
  ASSERT_TRUE(Until([&] { return !seen.on.empty(); }, launcher.bus));
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"GetAll", "GetAddress"}));
  // Its end (the name's owner gone) is nobody listening any more.
  sd_bus_release_name(launcher.bus, "org.a11y.Bus");
  ASSERT_TRUE(Until([&] { return seen.off == 1; }, launcher.bus));
}

TEST(StatusWatch, NoSessionBusItCanReach) {
  const std::string keep = Env("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the pointer from getenv need not stay valid once the environment changes.
  // Afterwards runtime only tells whether the variable was set.
  const std::string keepRuntime = runtime ? runtime : "";
  // D-Bus clients commonly look for a bus socket in this directory when no address is given.
  // Without it the empty address cannot lead to a real session bus that way.
  unsetenv("XDG_RUNTIME_DIR");
  for (const char* address :
       {"", "tcp:host=localhost,port=1", "unix:path=/nonexistent/bus", "unix:tmpdir=/tmp",
        "unix:abstract=tzv-no-such-bus-at-all", "unix:path=/a%2"}) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    Seen seen;
    EXPECT_FALSE(Watch(&seen)->Start()) << address;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  if (runtime) setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
}

// An empty result means that no entry could be used. Entries are parted by ';' and an unusable one
// is passed over; %20 and %2c become a space and a comma, while a cut-off escape or an escaped nul
// spoils the path. An abstract name starts with a nul, hence the explicit 12 for that nul and 11
// characters.
TEST(StatusWatch, SocketOfAnAddress) {
  const struct {
    const char* address;
    std::string path;
  } cases[] = {
      {"unix:path=/tmp/dbus-x,guid=12ab", "/tmp/dbus-x"},
      {"unix:abstract=/tmp/dbus-y,guid=12ab", std::string("\0/tmp/dbus-y", 12)},
      {"tcp:host=h,port=1;unix:path=/b", "/b"},
      {"unix:path=/a%20b%2c", "/a b,"},
      {"unix:path=/a%2", ""},
      {"unix:path=/a%00b", ""},
      {"unix:tmpdir=/tmp", ""},
      {"", ""},
      {"unixpath=/x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessibility::SessionSocketPath(c.address), c.path) << c.address;
  // 201 characters do not fit the 108 bytes that Linux has for a socket path.
  EXPECT_EQ(accessibility::SessionSocketPath("unix:path=/" + std::string(200, 'x')), "");
}

namespace {

// A peer on an abstract socket that says what the case gives it; it reads what the watch
// sends.
struct Peer {
  int listener = -1, conn = -1;
  // got keeps everything received since the start and is never shortened, so each look at it
  // begins from the first byte.
  std::string name, got;
  Peer() {
    static int n = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // peers within one program apart.
    name = "tzv-status-peer-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copied from the second byte on: the zero left in the first marks the name as abstract, so no
    // file is made.
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    // The length must end exactly with the name, because in an abstract address any zeros after it
    // would belong to the name.
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a),
                   socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    EXPECT_EQ(listen(listener, 4), 0);
  }
  // The connection does not block, so Read can take what is there and return. The listener does
  // block, so this waits if nobody has connected yet.
  void Accept() { conn = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }
  void Read() {
    char buf[4096];
    ssize_t n;
    while ((n = recv(conn, buf, sizeof buf, 0)) > 0) got.append(buf, std::size_t(n));
  }
  void Say(const std::string& bytes) {
    // MSG_NOSIGNAL turns a connection the watch has closed into a failed check instead of a signal
    // that ends the program.
    ASSERT_EQ(send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  ~Peer() {
    // The test may have hung up already and set conn to -1; closing the number again could hit a
    // descriptor opened since.
    if (conn >= 0) close(conn);
    close(listener);
  }
};

// Adds no padding, unlike a full writer; the callers put it where the offset is right already.
std::string U32(std::uint32_t v, bool big) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = char((v >> (8 * (big ? 3 - k : k))) & 0xFF);
  return s;
}

std::string Return(std::uint32_t replyTo, const std::string& body, const std::string& sig,
                   bool big) {
  // Two fields: the serial answered and the body's signature.
  auto u32 = [big](std::uint32_t v) { return U32(v, big); };
  // This field takes exactly 8 bytes, so the next one starts on its boundary without padding.
  std::string fields = std::string("\5\1u\0", 4) + u32(replyTo);
  fields += std::string("\x08\1g\0", 4) + char(sig.size()) + sig + '\0';
  // The field length leaves out the zeros that follow. With "a{sv}" the fields take 8 + 11 = 19
  // bytes, the header ends at 35 and the body starts at 40.
  std::string m = std::string(1, big ? 'B' : 'l') + std::string("\2\0\1", 3) +
                  u32(std::uint32_t(body.size())) + u32(99) + u32(std::uint32_t(fields.size())) +
                  fields;
  while (m.size() % 8) m.push_back('\0');
  return m + body;
}

// value comes already encoded in the same byte order. The entry starts at offset 8 of the body, so
// padding counted from its own start is right: "IsEnabled" takes 14 bytes, its signature 3, and
// the value follows at 20.
std::string DictOfOne(const std::string& name, const std::string& type, const std::string& value,
                      bool big) {
  auto u32 = [big](std::uint32_t v) { return U32(v, big); };
  std::string entry = u32(std::uint32_t(name.size())) + name + '\0';
  entry += char(type.size()) + type + '\0';
  while (entry.size() % 4) entry.push_back('\0');
  entry += value;
  return u32(std::uint32_t(entry.size())) + std::string(4, '\0') + entry;
}

}  // namespace

TEST(StatusWatch, SpeaksPlainlyAndTakesNothingMalformed) {
  const std::string keep = Env("DBUS_SESSION_BUS_ADDRESS");
  // GetAll is the watch's fourth call (after Hello and two AddMatch), GetAddress its fifth.
  const struct {
    const char* what;
    std::string answer;
    bool stays;         // the connection is kept
    bool wantsAddress;  // the watch asks for the address
  } cases[] = {
      {"rejected", "REJECTED EXTERNAL\r\n", false, false},
      {"endless line", std::string(600, 'A'), false, false},
      {"garbage after OK", "OK 0123abcd\r\n" + std::string(32, 'x'), false, false},
      {"huge message",
       "OK 0123abcd\r\n" + std::string("l\2\0\1", 4) + U32(0x7FFFFFF0, false) + U32(1, false) +
           U32(0, false),
       false, false},
      {"IsEnabled as a string",
       "OK 0123abcd\r\n" + Return(4,
                                  DictOfOne("IsEnabled", "s", U32(4, false) + "true" + '\0', false),
                                  "a{sv}", false),
       true, false},
      {"IsEnabled, little-endian",
       "OK 0123abcd\r\n" +
           Return(4, DictOfOne("IsEnabled", "b", U32(1, false), false), "a{sv}", false),
       true, true},
      {"ScreenReaderEnabled, big-endian",
       "OK 0123abcd\r\n" +
           Return(4, DictOfOne("ScreenReaderEnabled", "b", U32(1, true), true), "a{sv}", true),
       true, true},
      {"an answer to another call",
       "OK 0123abcd\r\n" +
           Return(3, DictOfOne("IsEnabled", "b", U32(1, false), false), "a{sv}", false),
       true, false},
  };
  for (const auto& c : cases) {
    Peer peer;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:abstract=" + peer.name + ",guid=00").c_str(), 1);
    Seen seen;
    auto watch = Watch(&seen);
    // Start succeeds although nobody has accepted yet: the socket is listening, and the watch does
    // not wait here for an answer, which this single thread could not give.
    ASSERT_TRUE(watch->Start()) << c.what;
    peer.Accept();
    ASSERT_GE(peer.conn, 0);
    ASSERT_TRUE(Until([&] {
      peer.Read();
      return peer.got.find("\r\n") != std::string::npos;
    })) << c.what;
    // The explicit 15 counts the nul byte that must come before the first line of the
    // authentication.
    EXPECT_EQ(peer.got.substr(0, 15), std::string("\0AUTH EXTERNAL ", 15)) << c.what;
    // The OK line and the message after it go out together, before the peer has seen any call, so
    // the watch must split the message from the text in front of it.
    peer.Say(c.answer);
    // Five calls when the address is asked for, four when the connection stays without that, and
    // none to wait for when it is dropped.
    const std::size_t calls = c.wantsAddress ? 5 : c.stays ? 4 : 0;
    std::vector<std::string> members;
    // The result is not used; the checks that follow tell what was missing. The calls are parsed
    // anew from the first one in each turn, so members must be cleared or they would be counted
    // twice.
    Until([&] {
      peer.Read();
      // The text of the authentication ends with this line of 7 bytes, and messages start right
      // behind it.
      std::size_t at = peer.got.find("BEGIN\r\n");
      members.clear();
      std::string_view rest =
          at == std::string::npos ? std::string_view() : std::string_view(peer.got).substr(at + 7);
      accessibility::wire::Message m;
      std::size_t used;
      while (accessibility::wire::Parse(rest, &m, &used) == accessibility::wire::Parsed::kDone) {
        // Every call leaves the launcher unstarted.
        EXPECT_TRUE(m.flags & accessibility::wire::kNoAutoStart) << m.member;
        members.push_back(m.member);
        rest.remove_prefix(used);
      }
      return members.size() >= calls && watch->Connected() == c.stays;
    });
    EXPECT_EQ(watch->Connected(), c.stays) << c.what;
    if (calls) {
      std::vector<std::string> want = {"Hello", "AddMatch", "AddMatch", "GetAll"};
      if (c.wantsAddress) want.push_back("GetAddress");
      EXPECT_EQ(members, want) << c.what;
    } else if (c.answer.rfind("OK ", 0) != 0) {
      // Without an OK the watch must not go on to messages. The other dropped cases did get an OK,
      // so nothing is said about BEGIN for them.
      EXPECT_EQ(peer.got.find("BEGIN"), std::string::npos) << c.what;
    }
    // Even where a flag was on, nothing may be reported yet, as the address has not been given.
    EXPECT_TRUE(seen.on.empty()) << c.what;
    EXPECT_EQ(seen.off, 0) << c.what;
    if (c.wantsAddress) {
      // The address, in the byte order the peer chose; then the peer hangs up.
      peer.Say(Return(5, U32(6, false) + "unix:x" + '\0', "s", false));
      ASSERT_TRUE(Until([&] { return !seen.on.empty(); })) << c.what;
      EXPECT_EQ(seen.on, std::vector<std::string>{"unix:x"});
      close(peer.conn);
      peer.conn = -1;
      // Losing the session bus while listening is reported as off, once.
      ASSERT_TRUE(Until([&] { return seen.off == 1; })) << c.what;
      EXPECT_FALSE(watch->Connected());
    }
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}
