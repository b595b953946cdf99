#pragma once
// Follows org.a11y.Status (IsEnabled, ScreenReaderEnabled) of the desktop's accessibility bus
// launcher on the session bus, and asks the launcher for the accessibility bus's address
// whenever they say something listens. Everything is asked without waiting; only the name
// org.a11y.Bus's owner is believed, and only it is asked, so that no call ever starts it.
#include <functional>
#include <memory>
#include <string>

struct sd_bus_message;
struct sd_bus_slot;

namespace accessibility {

class BusLink;

class StatusWatch {
 public:
  // on(address) when the accessibility bus is wanted, off() when it no longer is.
  StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off);
  ~StatusWatch();
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;
  // Starts connecting to the session bus; false when there is none (or no sd-bus).
  bool Start();
  // False once the session bus is gone or refused us.
  bool Connected() const { return link_ != nullptr; }

 private:
  friend struct WatchCalls;  // sd-bus's callbacks
  bool FromOwner(sd_bus_message* m) const;
  void Ask();
  void TakeFlags(sd_bus_message* m);
  void Apply();
  void Lost();

  std::function<void(const std::string&)> on_;
  std::function<void()> off_;
  std::unique_ptr<BusLink> link_;
  sd_bus_slot* statusMatch_ = nullptr;
  sd_bus_slot* ownerMatch_ = nullptr;
  std::string owner_;  // org.a11y.Bus's unique name, empty while nobody owns it
  bool isEnabled_ = false, screenReader_ = false, wanted_ = false;
};

}  // namespace accessibility
