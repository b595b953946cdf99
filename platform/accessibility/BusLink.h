#pragma once
// One sd-bus connection fed by the program's message queue: its messages are handled whenever
// it has something to read or, while it has something to send, whenever it can write. No timer:
// a connection with nothing to say costs no wakeup.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace accessibility {

// A bus that says a screen reader listens refused us: said on stderr, once for the program's
// whole run, whatever refuses next.
void SayRefused(const std::string& what);

// Starts connecting to the bus at address (any address sd-bus takes, a ';'-separated list
// tried in turn); nothing waits for the bus. Null with why in error when no entry of it can be
// reached. A list of network entries only authenticates anonymously: there the bus cannot see
// who connects.
sd_bus* OpenBus(const std::string& address, std::string& error);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the desktop's socket in
// XDG_RUNTIME_DIR; empty when there is none.
std::string SessionBusAddress();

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
  void Arm();
  sd_bus* bus_;
  std::function<void()> lost_;
  // What the queue sleeps on: ready when the connection can go on with what it waits for (to
  // read, or to write while it has something to send).
  int ready_ = -1;
  int source_ = 0, idle_ = 0;
  bool armed_ = false;
  std::uint32_t mask_ = 0;  // the events it is armed for
  // The queue's callbacks reach the link through this: a round of them may still call one
  // after the link was freed by another in the same round.
  std::shared_ptr<BusLink*> self_;
  bool processing_ = false;
};

}  // namespace accessibility
