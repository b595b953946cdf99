// The status watch against a real session bus (a private dbus-daemon) with a stand-in for the
// accessibility bus launcher, reached by any address sd-bus takes, and against a peer that
// pretends to be the launcher.
#include "platform/accessibility/StatusWatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/accessibility/BusNames.h"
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
  std::vector<std::string> calls;  // the members asked, in order
  sd_bus_slot* slot = nullptr;

  static int OnCall(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* l = static_cast<Launcher*>(data);
    const char* member = sd_bus_message_get_member(m);
    l->calls.push_back(member);
    if (std::strcmp(member, "GetAll") == 0) {
      sd_bus_message* r = nullptr;
      sd_bus_message_new_method_return(m, &r);
      sd_bus_message_append(r, "a{sv}", 3, "IsEnabled", "b", l->isEnabled, "Version", "s", "2.46",
                            "ScreenReaderEnabled", "b", l->screenReader);
      sd_bus_send(nullptr, r, nullptr);
      sd_bus_message_unref(r);
      return 1;
    }
    if (std::strcmp(member, "GetAddress") == 0)
      return sd_bus_reply_method_return(m, "s", "unix:path=/run/stand-in/a11y");
    return 0;
  }

  explicit Launcher(bool own) {
    EXPECT_GE(sd_bus_open_user(&bus), 0);
    sd_bus_add_object(bus, &slot, accessibility::kA11yBusPath, &Launcher::OnCall, this);
    if (own) Own();
  }
  void Own() { EXPECT_GE(sd_bus_request_name(bus, accessibility::kA11yBusName, 0), 0); }
  void Set(bool on) {
    isEnabled = on;
    Changed(bus, nullptr, on);
  }
  // PropertiesChanged of the status, from bus, to destination (null: to all that listen).
  static void Changed(sd_bus* from, const char* destination, bool on) {
    sd_bus_message* m = nullptr;
    sd_bus_message_new_signal(from, &m, accessibility::kA11yBusPath,
                              "org.freedesktop.DBus.Properties", "PropertiesChanged");
    if (destination) sd_bus_message_set_destination(m, destination);
    sd_bus_message_append(m, "sa{sv}as", accessibility::kA11yStatusInterface, 1, "IsEnabled", "b",
                          on ? 1 : 0, 0);
    sd_bus_send(from, m, nullptr);
    sd_bus_message_unref(m);
    sd_bus_flush(from);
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
  launcher.screenReader = true;
  Seen seen;
  auto watch = Watch(&seen);
  ASSERT_TRUE(watch->Start());
  // The first ask finds no one (the bus answers that nothing owns the name).
  Settle(launcher.bus);
  EXPECT_TRUE(seen.on.empty());
  EXPECT_TRUE(launcher.calls.empty());
  launcher.Own();
  ASSERT_TRUE(Until([&] { return !seen.on.empty(); }, launcher.bus));
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"GetAll", "GetAddress"}));
  // Its end (the name's owner gone) is nobody listening any more.
  sd_bus_release_name(launcher.bus, accessibility::kA11yBusName);
  ASSERT_TRUE(Until([&] { return seen.off == 1; }, launcher.bus));
}

namespace {

// The watch's own connection to the session bus: the one of this process that is neither of
// those named.
std::string WatchName(sd_bus* bus, const std::vector<std::string>& others) {
  sd_bus_message* reply = nullptr;
  EXPECT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr, &reply, ""),
            0);
  char** names = nullptr;
  sd_bus_message_read_strv(reply, &names);
  sd_bus_message_unref(reply);
  std::string found;
  for (char** n = names; n && *n; ++n) {
    std::uint32_t pid = 0;
    if (**n == ':' && std::find(others.begin(), others.end(), *n) == others.end() &&
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", nullptr, &reply,
                           "s", *n) >= 0) {
      sd_bus_message_read(reply, "u", &pid);
      sd_bus_message_unref(reply);
      if (pid == std::uint32_t(getpid())) found = *n;
    }
    free(*n);
  }
  free(names);
  return found;
}

std::string UniqueName(sd_bus* bus) {
  const char* name = nullptr;
  sd_bus_get_unique_name(bus, &name);
  return name ? name : "";
}

}  // namespace

TEST(StatusWatch, BelievesOnlyTheLaunchersOwner) {
  Launcher launcher(true);
  sd_bus* other = nullptr;
  ASSERT_GE(sd_bus_open_user(&other), 0);
  Seen seen;
  auto watch = Watch(&seen);
  ASSERT_TRUE(watch->Start());
  ASSERT_TRUE(Until([&] { return !launcher.calls.empty(); }, launcher.bus));
  const std::string me = WatchName(other, {UniqueName(launcher.bus), UniqueName(other)});
  ASSERT_FALSE(me.empty());
  // Another client of the session says a screen reader listens, to the watch and to all.
  for (const char* to : {me.c_str(), static_cast<const char*>(nullptr)}) {
    Launcher::Changed(other, to, true);
    Settle(launcher.bus);
    EXPECT_TRUE(seen.on.empty()) << (to ? to : "broadcast");
  }
  EXPECT_EQ(launcher.calls, std::vector<std::string>{"GetAll"});
  // The owner, sent straight to the watch, is believed.
  launcher.isEnabled = true;
  Launcher::Changed(launcher.bus, me.c_str(), true);
  ASSERT_TRUE(Until([&] { return !seen.on.empty(); }, launcher.bus));
  // And the other client cannot turn it off.
  Launcher::Changed(other, me.c_str(), false);
  Settle(launcher.bus);
  EXPECT_EQ(seen.off, 0);
  sd_bus_flush_close_unref(other);
}

TEST(StatusWatch, TakesAnyAddressSdBusTakes) {
  const std::string session = Env("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_FALSE(session.empty());
  Launcher launcher(true);
  launcher.isEnabled = true;
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  // The address as the environment gives it, after entries that cannot be used, and none.
  const struct {
    std::string address;
    bool reaches;
  } cases[] = {
      {session, true},
      {"unix:path=/nonexistent/bus;" + session, true},
      {"unix:abstract=tzv-no-such-bus-at-all;unix:path=/nonexistent;" + session, true},
      {"unix:path=/nonexistent/bus", false},
      {"unix:abstract=tzv-no-such-bus-at-all", false},
      {"tcp:host=127.0.0.1,port=1", false},
      {"unix:path=/a%2", false},
      {"nonsense", false},
  };
  for (const auto& c : cases) {
    setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
    Seen seen;
    auto watch = Watch(&seen);
    const bool started = watch->Start();
    if (c.reaches) {
      ASSERT_TRUE(started) << c.address;
      EXPECT_TRUE(Until([&] { return !seen.on.empty(); }, launcher.bus)) << c.address;
      EXPECT_TRUE(watch->Connected()) << c.address;
    } else {
      // Refused at once, or lost as soon as the connection fails.
      EXPECT_TRUE(!started || Until([&] { return !watch->Connected(); })) << c.address;
      EXPECT_TRUE(seen.on.empty()) << c.address;
    }
  }
  // No address at all: the desktop's socket in XDG_RUNTIME_DIR, when there is one.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  Seen none;
  EXPECT_FALSE(Watch(&none)->Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
  if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}
