#pragma once
// Follows org.a11y.Status (IsEnabled, ScreenReaderEnabled) of the desktop's accessibility bus
// launcher on the session bus, and asks it for the accessibility bus's address whenever they
// say something listens.
#include <functional>
#include <memory>
#include <string>

struct sd_bus_message;

namespace accessibility {

class BusLink;

class StatusWatch {
 public:
  // on(address) when the accessibility bus is wanted, off() when it no longer is. False from
  // Start when there is no session bus.
  StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off);
  ~StatusWatch();
  bool Start();

 private:
  static int OnStatus(sd_bus_message* m, void* self, void* error);
  static int OnChanged(sd_bus_message* m, void* self, void* error);
  static int OnOwner(sd_bus_message* m, void* self, void* error);
  static int OnAddress(sd_bus_message* m, void* self, void* error);
  void Ask();
  void Apply();
  int ReadFlags(sd_bus_message* m);

  std::function<void(const std::string&)> on_;
  std::function<void()> off_;
  std::unique_ptr<BusLink> link_;
  bool isEnabled_ = false, screenReader_ = false, wanted_ = false;
};

}  // namespace accessibility
