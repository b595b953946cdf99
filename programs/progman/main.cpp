// progman: the Program Manager stand-in. Owns org.tzv11.dde.progman on the session bus and
// carries out group commands as freedesktop menu entries. Started by a conversation that found
// no server (its one argument is the topic, which it does not need); ends after an idle time.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dde/DdeBusNames.h"
#include "platform/progman_server/ProgmanServer.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/StandardOptions.h"

namespace {

struct State {
  ProgmanServer* Server = nullptr;
  std::uint64_t IdleUsec = 0;  // from IdleFromEnvironment
  std::uint64_t Deadline = 0;  // when to end while no conversation is open
  FILE* Log = nullptr;         // $TZV_PROGMAN_LOG: every command text received
};

std::uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

// Peer text on one bounded line: a hostile topic or command cannot forge or flood stderr lines.
std::string Printable(std::string_view s, std::size_t max = 120) {
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > max) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

std::string Escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string Sender(sd_bus_message* m) {
  const char* s = sd_bus_message_get_sender(m);
  return s ? s : "";
}

void Touch(State& st) {
  if (st.Server->ConversationCount() == 0) st.Deadline = Now() + st.IdleUsec;
}

int Refuse(sd_bus_error* err, const char* method, std::string_view detail, const std::string& why) {
  DiagF("%s refused (%s): %s", method, Printable(detail).c_str(), Printable(why, 300).c_str());
  return sd_bus_error_set(err, dde::kRefusedError, why.c_str());
}

// Connect and Disconnect alike: a topic in, nothing out but a refusal.
int OnTopicCall(sd_bus_message* m, void* data, sd_bus_error* err, const char* method,
                std::string (ProgmanServer::*call)(const std::string&, std::string_view)) {
  State& st = *static_cast<State*>(data);
  const char* topic = nullptr;
  if (int r = sd_bus_message_read(m, "s", &topic); r < 0) return r;
  std::string e = (st.Server->*call)(Sender(m), topic);
  Touch(st);
  if (!e.empty()) return Refuse(err, method, topic, e);
  return sd_bus_reply_method_return(m, "");
}

int OnConnect(sd_bus_message* m, void* data, sd_bus_error* err) {
  return OnTopicCall(m, data, err, "Connect", &ProgmanServer::Connect);
}

int OnDisconnect(sd_bus_message* m, void* data, sd_bus_error* err) {
  return OnTopicCall(m, data, err, "Disconnect", &ProgmanServer::Disconnect);
}

int OnExecute(sd_bus_message* m, void* data, sd_bus_error* err) {
  State& st = *static_cast<State*>(data);
  const char* topic = nullptr;
  const char* text = nullptr;
  if (int r = sd_bus_message_read(m, "ss", &topic, &text); r < 0) return r;
  std::string e = st.Server->Execute(Sender(m), topic, text);
  if (st.Log) {
    std::fprintf(st.Log, "%s\t%s\n", e.empty() ? "ok" : "refused", Escaped(text).c_str());
    std::fflush(st.Log);
  }
  if (!e.empty()) return Refuse(err, "Execute", text, e);
  return sd_bus_reply_method_return(m, "");
}

int OnNameOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
  State& st = *static_cast<State*>(data);
  const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  if (name[0] == ':' && newOwner[0] == '\0') {
    std::size_t before = st.Server->ConversationCount();
    st.Server->DropPeer(name);
    if (before != 0) Touch(st);
  }
  return 0;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES("Connect", "s", SD_BUS_PARAM(topic), "", , OnConnect,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Execute", "ss", SD_BUS_PARAM(topic) SD_BUS_PARAM(command), "", ,
                             OnExecute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("Disconnect", "s", SD_BUS_PARAM(topic), "", , OnDisconnect,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

std::uint64_t IdleFromEnvironment() {
  if (const char* v = std::getenv("TZV_PROGMAN_IDLE_SECONDS")) {
    char* end = nullptr;
    double s = std::strtod(v, &end);
    if (end != v && *end == '\0' && s > 0 && s < 86400) return static_cast<std::uint64_t>(s * 1e6);
    DiagF("ignoring TZV_PROGMAN_IDLE_SECONDS=%s", Printable(v).c_str());
  }
  return 60'000'000;  // a minute without work
}

}  // namespace

int main(int argc, char** argv) {
  AnswerStandardOptions(argc, argv, "progman");
  // A write beyond a file-size limit must fail with an error, not end the server.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  // SIGTERM, SIGINT and SIGHUP are taken between two bus messages, never inside one: a command
  // that is being carried out is finished, so no write is left half done.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGHUP);
  sigprocmask(SIG_BLOCK, &ends, nullptr);
  int signals = signalfd(-1, &ends, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    DiagF("cannot watch for signals: %s", std::strerror(errno));
    return 1;
  }

  progman::XdgDirs dirs = progman::XdgDirs::FromEnvironment();
  progman::XdgDirs common = progman::XdgDirs::CommonFromEnvironment();
  ProgmanServer server(dirs, common);
  State st;
  st.Server = &server;
  st.IdleUsec = IdleFromEnvironment();
  if (const char* log = std::getenv("TZV_PROGMAN_LOG"); log && *log) {
    st.Log = std::fopen(log, "a");
    if (!st.Log) DiagF("cannot open log %s", Printable(log).c_str());
  }

  sd_bus* bus = nullptr;
  if (int r = sd_bus_open_user(&bus); r < 0) {
    DiagF("no session bus: %s", std::strerror(-r));
    return 1;
  }
  int r = sd_bus_add_object_vtable(bus, nullptr, dde::kObjectPath, dde::kInterface, kVtable, &st);
  if (r >= 0)
    r = sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", OnNameOwnerChanged, &st);
  if (r >= 0) r = sd_bus_request_name(bus, dde::kProgmanBusName, 0);
  if (r < 0) {
    DiagF("cannot serve %s: %s", dde::kProgmanBusName, std::strerror(-r));
    sd_bus_flush_close_unref(bus);
    return 1;
  }
  // Only the owner of the name writes our files, so what is left now was left by one that was
  // killed while writing: a batch it had recorded is finished, any other is dropped.
  if (std::string e = progman::FinishInterruptedWrite({dirs, common}); !e.empty()) Diag(e);
  progman::RemoveStaleTemporaries(dirs);
  // The system's folders are shared: only a server that may write them tidies them.
  if (progman::WriteProblem(common).empty()) progman::RemoveStaleTemporaries(common);

  st.Deadline = Now() + st.IdleUsec;
  int status = 0;
  for (;;) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    std::uint64_t until = UINT64_MAX;
    if (server.ConversationCount() == 0) {
      if (Now() >= st.Deadline) break;
      until = st.Deadline;
    }
    std::uint64_t busUntil = 0;
    if (sd_bus_get_timeout(bus, &busUntil) >= 0 && busUntil < until) until = busUntil;
    int timeoutMs = -1;
    if (until != UINT64_MAX) {
      std::uint64_t now = Now();
      timeoutMs =
          until <= now
              ? 0
              : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000));
    }
    int events = sd_bus_get_events(bus);
    if (events < 0) {
      r = events;
      break;
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(events), 0}, {signals, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
      r = -errno;
      break;
    }
    if (fds[1].revents & POLLIN) break;
  }
  // The session ending takes the bus away: that is our end too, not a failure.
  if (r < 0 && r != -ECONNRESET && r != -ENOTCONN && r != -EPIPE && r != -ESHUTDOWN) {
    DiagF("bus failed: %s", std::strerror(-r));
    status = 1;
  }
  sd_bus_flush_close_unref(bus);
  if (st.Log) std::fclose(st.Log);
  close(signals);
  return status;
}
