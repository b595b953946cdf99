#pragma once
// One sd-bus connection fed by the program's message queue: its messages are handled whenever
// its descriptor has something, and what it has to send goes out before the queue sleeps. No
// timer: a connection with nothing to say costs no wakeup.
#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace accessibility {

// A bus that says a screen reader listens refused us: said on stderr, once for the program's
// whole run, whatever refuses next.
void SayRefused(const std::string& what);

class BusLink {
 public:
  // Takes the connection; lost() runs (once) when the peer closes it.
  BusLink(sd_bus* bus, std::function<void()> lost);
  ~BusLink();
  BusLink(const BusLink&) = delete;
  BusLink& operator=(const BusLink&) = delete;

  sd_bus* Bus() const { return bus_; }
  // Handles every message that has come; false once the connection is gone.
  bool Process();

 private:
  void Flush();
  sd_bus* bus_;
  std::function<void()> lost_;
  int source_ = 0, idle_ = 0;
  // The queue's callbacks reach the link through this: a round of them may still call one
  // after the link was freed by another in the same round.
  std::shared_ptr<BusLink*> self_;
  bool processing_ = false;
};

}  // namespace accessibility
