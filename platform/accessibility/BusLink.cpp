#include "platform/accessibility/BusLink.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/late/Systemd.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/Diag.h"

namespace accessibility {

using late::Sd;

void SayRefused(const std::string& what) {
  static bool said = false;
  if (said) return;
  said = true;
  Diag("accessibility: " + what);
}

namespace {

// True when every entry of the list goes over the network.
bool NetworkOnly(const std::string& address) {
  std::size_t start = 0;
  bool any = false;
  while (start < address.size()) {
    std::size_t end = address.find(';', start);
    if (end == std::string::npos) end = address.size();
    const std::string entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.rfind("tcp:", 0) != 0 && entry.rfind("nonce-tcp:", 0) != 0) return false;
    any = true;
  }
  return any;
}

// An address value with the bytes D-Bus addresses reserve escaped.
std::string Escaped(const std::string& value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string SessionBusAddress() {
  if (const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS"); named && *named) return named;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return "unix:path=" + Escaped(std::string(runtime) + "/bus");
  return "";
}

sd_bus* OpenBus(const std::string& address, std::string& error) {
  sd_bus* bus = nullptr;
  int r = Sd().sd_bus_new(&bus);
  if (r >= 0) r = Sd().sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = Sd().sd_bus_set_bus_client(bus, 1);
  if (r >= 0 && NetworkOnly(address)) r = Sd().sd_bus_set_anonymous(bus, 1);
  if (r >= 0) r = Sd().sd_bus_start(bus);
  if (r < 0) {
    error = std::strerror(-r);
    Sd().sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

BusLink::BusLink(sd_bus* bus, std::function<void()> lost)
    : bus_(bus), lost_(std::move(lost)), self_(std::make_shared<BusLink*>(this)) {
  ready_ = epoll_create1(EPOLL_CLOEXEC);
  Arm();
  source_ = AddMessageSource(
      [self = self_] {
        if (*self) (*self)->Process();
      },
      ready_);
  // What a handler or an event queued outside a round is on its way before the queue sleeps.
  idle_ = AddIdleHandler([self = self_] {
    if (*self && (Sd().sd_bus_get_events((*self)->bus_) & POLLOUT)) (*self)->Process();
  });
}

BusLink::~BusLink() {
  *self_ = nullptr;
  RemoveIdleHandler(idle_);
  if (source_) RemoveMessageSource(source_);
  if (ready_ >= 0) close(ready_);
  // What was queued goes if the socket takes it at once; nothing waits for the peer.
  Sd().sd_bus_close(bus_);
  Sd().sd_bus_unref(bus_);
}

void BusLink::Arm() {
  const int fd = Sd().sd_bus_get_fd(bus_);
  const int wants = Sd().sd_bus_get_events(bus_);
  if (fd < 0 || ready_ < 0 || wants < 0) return;
  epoll_event e{};
  e.events = (wants & POLLIN ? EPOLLIN : 0u) | (wants & POLLOUT ? EPOLLOUT : 0u);
  e.data.fd = fd;
  if (!armed_) {
    armed_ = epoll_ctl(ready_, EPOLL_CTL_ADD, fd, &e) == 0;
    mask_ = e.events;
  } else if (e.events != mask_ && epoll_ctl(ready_, EPOLL_CTL_MOD, fd, &e) == 0) {
    mask_ = e.events;
  }
}

bool BusLink::Process() {
  if (!source_) return false;
  // A handler may run a loop of its own (a click that starts a program): the connection is
  // handled by that loop's polls meanwhile, never inside itself.
  if (processing_) return true;
  processing_ = true;
  int r, handled = 0;
  while ((r = Sd().sd_bus_process(bus_, nullptr)) > 0) ++handled;
  processing_ = false;
  // An answer may have asked the display (where a window is): events it read meanwhile wait in
  // the display's queue, not on its descriptor, so the next sleep must not start before they
  // are taken.
  if (handled) WakeMessageQueue();
  if (r < 0) {
    RemoveMessageSource(source_);
    source_ = 0;
    if (lost_) {
      auto lost = std::move(lost_);
      lost();  // may free this link
    }
    return false;
  }
  Arm();
  return true;
}

}  // namespace accessibility
