#include "platform/accessibility/BusLink.h"

#include <poll.h>
#include "platform/late/Systemd.h"

#include "platform/messages/Messages.h"
#include "platform/rtl/Diag.h"

namespace accessibility {

void SayRefused(const std::string& what) {
  static bool said = false;
  if (said) return;
  said = true;
  Diag("accessibility: " + what);
}

BusLink::BusLink(sd_bus* bus, std::function<void()> lost)
    : bus_(bus), lost_(std::move(lost)), self_(std::make_shared<BusLink*>(this)) {
  source_ = AddMessageSource(
      [self = self_] {
        if (*self) (*self)->Process();
      },
      late::Sd().sd_bus_get_fd(bus_));
  idle_ = AddIdleHandler([self = self_] {
    if (*self) (*self)->Flush();
  });
}

BusLink::~BusLink() {
  *self_ = nullptr;
  RemoveIdleHandler(idle_);
  if (source_) RemoveMessageSource(source_);
  // What was queued goes if the socket takes it at once; nothing waits for the peer.
  late::Sd().sd_bus_close(bus_);
  late::Sd().sd_bus_unref(bus_);
}

bool BusLink::Process() {
  if (!source_) return false;
  // A handler may run a loop of its own (a click that starts a program): the connection is
  // handled by that loop's polls meanwhile, never inside itself.
  if (processing_) return true;
  processing_ = true;
  int r, handled = 0;
  while ((r = late::Sd().sd_bus_process(bus_, nullptr)) > 0) ++handled;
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
  return true;
}

void BusLink::Flush() {
  // Messages sent outside a poll (an event) wait in the connection when the socket was busy.
  if (source_ && !processing_ && (late::Sd().sd_bus_get_events(bus_) & POLLOUT)) Process();
}

}  // namespace accessibility
