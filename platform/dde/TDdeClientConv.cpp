#include "platform/dde/TDdeClientConv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/TypInfo.h"
#include "platform/dde/DdeBusNames.h"
#include "platform/late/Systemd.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/ProgramPaths.h"

namespace {

using dde::kInterface;
using dde::kObjectPath;
using late::Sd;
constexpr std::uint64_t kConnectTimeoutUsec = 5'000'000;
constexpr auto kStartWait = std::chrono::seconds(5);

// The prefix and the service in lower case, or empty when the service cannot form a bus name.
std::string BusName(const ShortString& service) {
  std::string s = service.ToUtf8();
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return {};
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return {};
  }
  return dde::kBusNamePrefix + s;
}

// A bare name is looked for next to the running program, then along PATH; never in the current
// folder (empty or relative PATH entries are skipped). A name with a folder is taken as it is.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  return FindBesideProgramThenPath(name, IsExecutableFile).value_or(std::string());
}

// Starts the program detached (its own session, reparented away from us), so that a server
// that outlives this conversation is never left behind as our zombie.
bool StartDetached(const std::string& path, const std::string& arg) {
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(arg.c_str()),
                             nullptr};
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 1 when someone owns name, 0 when no one does, -1 when the bus cannot say (it is gone).
int OwnerState(sd_bus* bus, const std::string& name) {
  sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
  sd_bus_message* reply = nullptr;
  int has = 0;
  int r = Sd().sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", &err, &reply, "s",
                                  name.c_str());
  if (r >= 0) r = Sd().sd_bus_message_read(reply, "b", &has);
  Sd().sd_bus_message_unref(reply);
  Sd().sd_bus_error_free(&err);
  return r < 0 ? -1 : has ? 1 : 0;
}

bool NameHasOwner(sd_bus* bus, const std::string& name) {
  return OwnerState(bus, name) == 1;
}

// The bus's or the server's words for a failed call.
std::string ErrorText(const sd_bus_error& err, int r) {
  if (Sd().sd_bus_error_is_set(&err) && err.message && *err.message) return err.message;
  return std::strerror(r < 0 ? -r : r);
}

// 0 when connected, 1 when no one owns the name, -1 for any other failure (why in error).
int CallConnect(sd_bus* bus, const std::string& name, const std::string& topic,
                std::string& error) {
  sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
  int r = Sd().sd_bus_call_method(bus, name.c_str(), kObjectPath, kInterface, "Connect", &err,
                                  nullptr, "s", topic.c_str());
  int result = r >= 0 ? 0 : -1;
  if (r < 0 && (Sd().sd_bus_error_has_name(&err, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                Sd().sd_bus_error_has_name(&err, SD_BUS_ERROR_NAME_HAS_NO_OWNER)))
    result = 1;
  if (result == -1) error = ErrorText(err, r);
  Sd().sd_bus_error_free(&err);
  return result;
}

// Sends a call that expects no reply: the server's answer is never waited for.
bool SendNoReply(sd_bus* bus, const std::string& name, const char* method,
                 const std::string& topic) {
  sd_bus_message* m = nullptr;
  int r =
      Sd().sd_bus_message_new_method_call(bus, &m, name.c_str(), kObjectPath, kInterface, method);
  if (r >= 0) r = Sd().sd_bus_message_append(m, "s", topic.c_str());
  if (r >= 0) r = Sd().sd_bus_message_set_expect_reply(m, 0);
  if (r >= 0) r = Sd().sd_bus_send(bus, m, nullptr);
  Sd().sd_bus_message_unref(m);
  return r >= 0;
}

enum class Outcome { Done, Refused, Lost };

// Execute as a transaction: Done when the server answered that it carried the command out,
// Refused when it answered with an error, Lost when no answer came (server gone, or none in time).
// error says why it was not Done.
Outcome CallExecute(sd_bus* bus, const std::string& peer, const std::string& topic,
                    const std::string& text, std::uint64_t timeoutUsec, std::string& error) {
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
  int r = Sd().sd_bus_message_new_method_call(bus, &m, peer.c_str(), kObjectPath, kInterface,
                                              "Execute");
  if (r >= 0) r = Sd().sd_bus_message_append(m, "ss", topic.c_str(), text.c_str());
  if (r >= 0) r = Sd().sd_bus_call(bus, m, timeoutUsec, &err, &reply);
  Outcome result = Outcome::Done;
  if (r < 0) {
    // An error answer from the server is a refusal; no answer, or the bus's word that the
    // server is not there, is a lost conversation.
    bool lost = !Sd().sd_bus_error_is_set(&err);
    for (const char* gone :
         {SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT, SD_BUS_ERROR_SERVICE_UNKNOWN,
          SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_DISCONNECTED})
      lost = lost || Sd().sd_bus_error_has_name(&err, gone);
    result = lost ? Outcome::Lost : Outcome::Refused;
    bool timedOut = r == -ETIMEDOUT || Sd().sd_bus_error_has_name(&err, SD_BUS_ERROR_NO_REPLY) ||
                    Sd().sd_bus_error_has_name(&err, SD_BUS_ERROR_TIMEOUT);
    // The bus also answers "no reply" for a server that ended while the call waited: whether
    // the server's connection is still there tells the two apart, and a bus that cannot say
    // has gone itself.
    int owner = lost ? OwnerState(bus, peer) : 1;
    if (owner < 0)
      error = "the session bus went away before the server answered";
    else if (owner == 0)
      error = "the server ended before it answered";
    else if (timedOut)
      error = "no answer within " + std::to_string(timeoutUsec / 1'000'000) + " s to";
    else if (lost)
      error = "the server went away (" + ErrorText(err, r) + ") before it answered";
    else
      error = "refused: " + ErrorText(err, r);
  }
  Sd().sd_bus_error_free(&err);
  Sd().sd_bus_message_unref(reply);
  Sd().sd_bus_message_unref(m);
  return result;
}

// The unique name of the connection that owns name now, or empty.
std::string NameOwner(sd_bus* bus, const std::string& name) {
  sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
  sd_bus_message* reply = nullptr;
  const char* owner = nullptr;
  int r = Sd().sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner", &err, &reply, "s",
                                  name.c_str());
  if (r >= 0) r = Sd().sd_bus_message_read(reply, "s", &owner);
  std::string result = r >= 0 && owner ? owner : "";
  Sd().sd_bus_message_unref(reply);
  Sd().sd_bus_error_free(&err);
  return result;
}

const TEnumType kDataModeType{"TDataMode", {"ddeAutomatic", "ddeManual"}};

}  // namespace

struct TDdeClientConv::Link {
  sd_bus* Bus = nullptr;
  std::string Name;
  // The server the conversation was opened with (its unique name): the conversation ends with
  // it, as a DDE conversation ends with its server, instead of going on with another one.
  std::string Peer;
  std::string Topic;              // UTF-8
  std::vector<std::string> Done;  // the commands the server answered that it carried out
  // A bus is there only once libsystemd is.
  ~Link() {
    if (Bus) Sd().sd_bus_flush_close_unref(Bus);
  }
};

TDdeClientConv::TDdeClientConv(TComponent* owner) : TComponent(owner) {}

TDdeClientConv::~TDdeClientConv() {
  CloseLink();
}

bool TDdeClientConv::SetLink(const ShortString& service, const ShortString& topic) {
  CloseLink();
  ddeService_ = service;
  ddeTopic_ = topic;
  if (connectMode_ == ddeAutomatic) return OpenLink();
  return true;
}

bool TDdeClientConv::OpenLink() {
  if (link_) return true;
  auto link = std::make_unique<Link>();
  link->Name = BusName(ddeService_);
  link->Topic = ddeTopic_.ToUtf8();
  if (link->Name.empty()) {
    lastError_ = "no bus name for the service " + ddeService_.ToUtf8();
    return false;
  }
  // libsystemd is loaded when the first conversation opens, not when the program starts.
  if (!late::Systemd().Load()) {
    lastError_ = "no session bus: " + late::Systemd().Error();
    return false;
  }
  if (int r = Sd().sd_bus_open_user(&link->Bus); r < 0) {
    link->Bus = nullptr;
    lastError_ = std::string("no session bus: ") + std::strerror(-r);
    return false;
  }
  Sd().sd_bus_set_method_call_timeout(link->Bus, kConnectTimeoutUsec);
  std::string error;
  int r = CallConnect(link->Bus, link->Name, link->Topic, error);
  if (r == 1) {
    std::string name = (serviceApplication_.Empty() ? ddeService_ : serviceApplication_).ToUtf8();
    std::string program = FindProgram(name);
    if (program.empty()) {
      const char* path = std::getenv("PATH");
      std::string own = ProgramFolder();
      lastError_ = "no " + name + " found: no one serves " + link->Name + ", and " + name +
                   " is not " +
                   (name.find('/') != std::string::npos
                        ? std::string("a program")
                        : "beside this program (" + (own.empty() ? "folder unknown" : own) +
                              ") nor on PATH (" + (path ? path : "unset") + ")");
      return false;
    }
    if (!StartDetached(program, link->Topic)) {
      lastError_ = "cannot start " + program;
      return false;
    }
    auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!NameHasOwner(link->Bus, link->Name) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = CallConnect(link->Bus, link->Name, link->Topic, error);
    if (r == 1) {
      lastError_ = "started " + program + ", but it did not take " + link->Name + " within " +
                   std::to_string(kStartWait.count()) + " s";
      return false;
    }
  }
  if (r != 0) {
    lastError_ = "cannot connect to " + link->Name + ": " + error;
    return false;
  }
  link->Peer = NameOwner(link->Bus, link->Name);
  if (link->Peer.empty()) {
    lastError_ = link->Name + " went away while connecting";
    return false;
  }
  lastError_.clear();
  link_ = std::move(link);
  OnOpen(this);
  return true;
}

void TDdeClientConv::CloseLink() {
  if (!link_) return;
  SendNoReply(link_->Bus, link_->Peer, "Disconnect", link_->Topic);
  Sd().sd_bus_flush(link_->Bus);
  link_.reset();
  OnClose(this);
}

bool TDdeClientConv::ExecuteMacro(const ShortString& cmd, bool waitFlg) {
  return ExecuteMacroText(cmd.View(), waitFlg);
}

bool TDdeClientConv::ExecuteMacroText(std::string_view cmd, bool /*waitFlg*/) {
  if (!link_) {
    // The reason the conversation could not be opened, or was lost, stays.
    if (lastError_.empty()) lastError_ = "no conversation is open";
    return false;
  }
  std::string text = Cp1252ToUtf8(cmd);
  // A D-Bus string ends at a NUL byte: such a command would arrive cut, so it is not sent.
  if (text.find('\0') != std::string::npos) {
    lastError_ = "a command holding a NUL byte is not sent";
    return false;
  }
  std::string error;
  // A command as it reads in a reason: without the line end that closes it.
  std::string shown = text;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  switch (CallExecute(link_->Bus, link_->Peer, link_->Topic, text, timeoutUsec_, error)) {
    case Outcome::Done:
      link_->Done.push_back(std::move(shown));
      lastError_.clear();
      return true;
    case Outcome::Refused:
      lastError_ = link_->Name + " " + error;
      return false;
    case Outcome::Lost: {
      // What the conversation had done when it broke, so that a caller can say what is left.
      std::string done;
      for (const std::string& c : link_->Done) done += (done.empty() ? "" : " ") + c;
      lastError_ = link_->Name + ": " + error + " " + shown +
                   "; carried out before it: " + (done.empty() ? "none" : done);
      break;
    }
  }
  // A server that went away, or that does not answer, has ended the conversation: later
  // commands fail at once instead of each waiting in turn.
  link_.reset();
  OnClose(this);
  return false;
}

const TClassInfo& TDdeClientConv::StaticClassInfo() {
  using C = TDdeClientConv;
  static const TClassInfo info =
      TClassBuilder<C>("TDdeClientConv", &TComponent::StaticClassInfo())
          .String("ServiceApplication", &C::ServiceApplication, &C::SetServiceApplication)
          .String("DdeService", &C::DdeService, &C::SetDdeService)
          .String("DdeTopic", &C::DdeTopic, &C::SetDdeTopic)
          .Enum("ConnectMode", kDataModeType, &C::ConnectMode, &C::SetConnectMode)
          .Default(ddeAutomatic)
          .Bool("FormatChars", &C::FormatChars, &C::SetFormatChars)
          .Default(0)
          .Event<TNotifyEvent>("OnClose", &C::OnClose, &C::OnClose)
          .Event<TNotifyEvent>("OnOpen", &C::OnOpen, &C::OnOpen)
          .Build();
  static const bool registered = (RegisterClass(info), true);
  (void)registered;
  return info;
}
