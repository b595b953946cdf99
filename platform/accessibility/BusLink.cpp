#include "platform/accessibility/BusLink.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include "platform/messages/Messages.h"

namespace accessibility {

BusLink::BusLink(sd_bus* bus, std::function<void()> lost) : bus_(bus), lost_(std::move(lost)) {
  source_ = AddMessageSource([this] { Process(); }, sd_bus_get_fd(bus_));
  idle_ = AddIdleHandler([this] { Flush(); });
}

BusLink::~BusLink() {
  RemoveIdleHandler(idle_);
  if (source_) RemoveMessageSource(source_);
  // What was queued goes if the socket takes it at once; nothing waits for the peer.
  sd_bus_close(bus_);
  sd_bus_unref(bus_);
}

bool BusLink::Process() {
  if (!source_) return false;
  // A handler may run a loop of its own (a click that starts a program): the connection is
  // handled by that loop's polls meanwhile, never inside itself.
  if (processing_) return true;
  processing_ = true;
  int r, handled = 0;
  while ((r = sd_bus_process(bus_, nullptr)) > 0) ++handled;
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
  if (source_ && !processing_ && (sd_bus_get_events(bus_) & POLLOUT)) Process();
}

}  // namespace accessibility
