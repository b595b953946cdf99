#include "platform/accessibility/StatusWatch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/accessibility/BusLink.h"
#include "platform/accessibility/BusWire.h"
#include "platform/messages/Messages.h"

namespace accessibility {

namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kDaemon = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// What the peer may leave unanswered in our buffer before it counts as garbage.
constexpr std::size_t kMaxPending = 4 * wire::kMaxMessage;
// The longest line the bus may answer our authentication with.
constexpr std::size_t kMaxAuthLine = 512;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address value with its %XX escapes undone; false when an escape is broken.
bool Unescape(const std::string& in, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace

std::string SessionSocketPath(const std::string& address) {
  std::size_t start = 0;
  while (start <= address.size()) {
    std::size_t end = address.find(';', start);
    if (end == std::string::npos) end = address.size();
    const std::string entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.rfind("unix:", 0) != 0) continue;
    std::string path, abstract;
    std::size_t k = 5;
    while (k < entry.size()) {
      std::size_t comma = entry.find(',', k);
      if (comma == std::string::npos) comma = entry.size();
      const std::string pair = entry.substr(k, comma - k);
      k = comma + 1;
      const std::size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      std::string value;
      if (!Unescape(pair.substr(eq + 1), &value)) {
        path.clear(), abstract.clear();
        break;
      }
      if (pair.compare(0, eq, "path") == 0) path = value;
      if (pair.compare(0, eq, "abstract") == 0) abstract = value;
    }
    std::string name = !path.empty() ? path : abstract.empty() ? "" : '\0' + abstract;
    // sun_path holds a path with its nul, or an abstract name without one.
    if (name.empty() || name.find('\0', 1) != std::string::npos ||
        name.size() + (name[0] ? 1 : 0) > sizeof(sockaddr_un::sun_path))
      continue;
    return name;
  }
  return "";
}

StatusWatch::StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off)
    : on_(std::move(on)), off_(std::move(off)), self_(std::make_shared<StatusWatch*>(this)) {}

StatusWatch::~StatusWatch() {
  *self_ = nullptr;
  if (idle_) RemoveIdleHandler(idle_);
  if (source_) RemoveMessageSource(source_);
  if (fd_ >= 0) close(fd_);
}

bool StatusWatch::Start() {
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string path;
  if (named && *named) {
    path = SessionSocketPath(named);
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // Where a desktop's session bus is when the environment does not name it.
    path = std::string(runtime) + "/bus";
    if (path.size() >= sizeof(sockaddr_un::sun_path) || access(path.c_str(), F_OK) != 0)
      path.clear();
  }
  // No session bus (or one this watch cannot reach): nothing can say that anyone listens.
  if (path.empty()) return false;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, path.data(), path.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
  // A local socket connects at once or not at all; a full backlog is a bus that is not there.
  if (connect(fd_, reinterpret_cast<sockaddr*>(&where), length) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  std::string uid = std::to_string(getuid()), hex;
  for (unsigned char c : uid) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  out_ = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
  source_ = AddMessageSource(
      [self = self_] {
        if (*self) (*self)->Process();
      },
      fd_);
  idle_ = AddIdleHandler([self = self_] {
    if (*self) (*self)->Flush();
  });
  Flush();
  return true;
}

void StatusWatch::Lost() {
  if (source_) RemoveMessageSource(source_);
  if (idle_) RemoveIdleHandler(idle_);
  source_ = idle_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  in_.clear(), out_.clear(), pending_.clear();
  if (wanted_) wanted_ = false, off_();
}

void StatusWatch::Flush() {
  while (fd_ >= 0 && !out_.empty()) {
    const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A full socket is tried again before the next sleep; anything else is a bus gone.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Lost();
      return;
    }
  }
}

void StatusWatch::Process() {
  if (fd_ < 0 || processing_) return;
  processing_ = true;
  auto self = self_;
  char chunk[16384];
  bool gone = false, handled = false;
  for (;;) {
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      in_.append(chunk, static_cast<std::size_t>(n));
      if (in_.size() > kMaxPending) {
        gone = true;
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  if (!gone && !authed_) gone = !ReadAuth();
  while (!gone && authed_ && !in_.empty()) {
    wire::Message m;
    std::size_t used = 0;
    const wire::Parsed p = wire::Parse(in_, &m, &used);
    if (p == wire::Parsed::kNeedMore) break;
    if (p == wire::Parsed::kBad) {
      gone = true;
      break;
    }
    in_.erase(0, used);
    handled = true;
    Handle(m);  // may end in on_ or off_, which may free the watch
    if (!*self) return;
    if (fd_ < 0) break;
  }
  processing_ = false;
  // A handler may have asked the display: events it read meanwhile wait in the display's
  // queue, not on its descriptor, so the next sleep must not start before they are taken.
  if (handled) WakeMessageQueue();
  if (gone) {
    Lost();
    return;
  }
  Flush();
}

bool StatusWatch::ReadAuth() {
  const std::size_t eol = in_.find("\r\n");
  if (eol == std::string::npos) return in_.size() <= kMaxAuthLine;
  const std::string line = in_.substr(0, eol);
  in_.erase(0, eol + 2);
  // Anything but OK (REJECTED, ERROR, a stray line) is a bus that will not have us.
  if (line.rfind("OK ", 0) != 0) return false;
  authed_ = true;
  out_ += "BEGIN\r\n";
  Send("Hello", kDaemon, kDaemonPath, kDaemon, {});
  Send("AddMatch", kDaemon, kDaemonPath, kDaemon,
       {"type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
        "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "arg0='org.a11y.Status'"});
  // A launcher that starts later (a screen reader started it) is asked then.
  Send("AddMatch", kDaemon, kDaemonPath, kDaemon,
       {"type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.a11y.Bus'"});
  Ask();
  return true;
}

void StatusWatch::Send(const std::string& member, const char* destination, const char* path,
                       const char* interface, std::initializer_list<std::string_view> args,
                       Reply* expect) {
  if (++serial_ == 0) ++serial_;
  // A menu never starts the accessibility stack itself: only one that is there is asked.
  out_ += wire::Call(serial_, wire::kNoAutoStart, destination, path, interface, member,
                     std::vector<std::string_view>(args));
  if (expect) pending_[serial_] = *expect;
}

void StatusWatch::Ask() {
  Reply r = Reply::kStatus;
  Send("GetAll", kLauncher, kLauncherPath, kProperties, {kStatus}, &r);
}

void StatusWatch::Handle(const wire::Message& m) {
  if (m.type == wire::kReturn || m.type == wire::kError) {
    auto it = pending_.find(m.replySerial);
    if (it == pending_.end()) return;  // Hello's and AddMatch's: nothing to do with them
    const Reply kind = it->second;
    pending_.erase(it);
    wire::BodyReader body(m);
    if (kind == Reply::kStatus) {
      // No launcher, or one that does not tell: nobody listens.
      if (m.type == wire::kReturn) TakeFlags(body);
      return;
    }
    if (!wanted_) return;
    std::string text;
    if (m.type == wire::kError) {
      // The launcher says it listens and then refuses the address: worth one line.
      if (m.errorName != "org.freedesktop.DBus.Error.NoReply")
        SayRefused("no accessibility bus: " + (body.String(&text) ? text : m.errorName));
      return;
    }
    if (body.String(&text) && !text.empty()) on_(text);
    return;
  }
  if (m.type != wire::kSignal) return;
  wire::BodyReader body(m);
  std::string name;
  if (m.interface == kProperties && m.member == "PropertiesChanged" && m.path == kLauncherPath) {
    if (body.String(&name) && name == kStatus) TakeFlags(body);
  } else if (m.interface == kDaemon && m.member == "NameOwnerChanged" && m.sender == kDaemon) {
    std::string before, after;
    if (!body.String(&name) || name != kLauncher || !body.String(&before) || !body.String(&after))
      return;
    if (!after.empty()) {
      Ask();
    } else {
      isEnabled_ = screenReader_ = false;
      Apply();
    }
  }
}

void StatusWatch::TakeFlags(wire::BodyReader& body) {
  std::vector<wire::BodyReader::Entry> entries;
  if (!body.Dict(&entries)) return;
  for (const auto& e : entries) {
    if (e.isBool && e.name == "IsEnabled") isEnabled_ = e.value;
    if (e.isBool && e.name == "ScreenReaderEnabled") screenReader_ = e.value;
  }
  Apply();
}

void StatusWatch::Apply() {
  const bool want = isEnabled_ || screenReader_;
  if (want == wanted_) return;
  wanted_ = want;
  if (!want) {
    off_();
    return;
  }
  Reply r = Reply::kAddress;
  Send("GetAddress", kLauncher, kLauncherPath, kLauncher, {}, &r);
}

}  // namespace accessibility
