#include "platform/accessibility/StatusWatch.h"

#include <cstring>

#include "platform/accessibility/BusLink.h"
#include "platform/accessibility/BusNames.h"
#include "platform/late/Systemd.h"

namespace accessibility {

using late::Sd;

StatusWatch::StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off)
    : on_(std::move(on)), off_(std::move(off)) {}

StatusWatch::~StatusWatch() {
  if (link_) {
    Sd().sd_bus_slot_unref(statusMatch_);
    Sd().sd_bus_slot_unref(ownerMatch_);
  }
}

// sd-bus's callbacks: the replies and the signals the watch asked for.
struct WatchCalls {
  static int OnOwner(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<StatusWatch*>(self);
    const char* owner = nullptr;
    // No owner (the bus answers with an error): nobody listens until one comes.
    if (Sd().sd_bus_message_is_method_error(m, nullptr) ||
        Sd().sd_bus_message_read(m, "s", &owner) < 0 || !owner)
      return 0;
    // A change of owner that came meanwhile is newer.
    if (w->owner_.empty()) {
      w->owner_ = owner;
      w->Ask();
    }
    return 0;
  }
  static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<StatusWatch*>(self);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (Sd().sd_bus_message_read(m, "sss", &name, &before, &after) < 0 ||
        std::strcmp(name, kA11yBusName) != 0)
      return 0;
    w->owner_ = after;
    // A launcher that starts later (a screen reader started it) is asked then; one that goes
    // takes its flags with it.
    w->isEnabled_ = w->screenReader_ = false;
    w->Apply();
    if (!w->owner_.empty()) w->Ask();
    return 0;
  }
  static int OnStatus(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<StatusWatch*>(self);
    // A launcher that does not tell, or an owner that has gone since: nobody listens.
    if (!Sd().sd_bus_message_is_method_error(m, nullptr) && w->FromOwner(m)) w->TakeFlags(m);
    return 0;
  }
  static int OnStatusChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<StatusWatch*>(self);
    const char* iface = nullptr;
    if (!w->FromOwner(m) || Sd().sd_bus_message_read(m, "s", &iface) < 0 ||
        std::strcmp(iface, kA11yStatusInterface) != 0)
      return 0;
    w->TakeFlags(m);
    return 0;
  }
  static int OnAddress(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* w = static_cast<StatusWatch*>(self);
    if (!w->wanted_ || !w->FromOwner(m)) return 0;
    if (const sd_bus_error* e = Sd().sd_bus_message_get_error(m)) {
      // The launcher says it listens and then refuses the address: worth one line.
      if (!Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY))
        SayRefused(std::string("no accessibility bus: ") + (e->message ? e->message : e->name));
      return 0;
    }
    const char* address = nullptr;
    if (Sd().sd_bus_message_read(m, "s", &address) >= 0 && address && *address) w->on_(address);
    return 0;
  }
};

bool StatusWatch::Start() {
  const std::string address = SessionBusAddress();
  // No session bus: nothing can say that anyone listens.
  if (address.empty()) return false;
  if (!late::Systemd().Load()) {
    SayRefused("no D-Bus: " + late::Systemd().Error());
    return false;
  }
  std::string why;
  sd_bus* bus = OpenBus(address, why);
  if (!bus) return false;
  link_ = std::make_unique<BusLink>(bus, [this] { Lost(); });
  // The matches first: a change that comes while the owner is asked for is not missed. The
  // bus hands the status signal on only from the name's owner, and what is sent to us
  // directly is checked against the owner again.
  const std::string status = std::string("type='signal',sender='") + kA11yBusName + "',path='" +
                             kA11yBusPath +
                             "',interface='org.freedesktop.DBus.Properties',"
                             "member='PropertiesChanged',arg0='" +
                             kA11yStatusInterface + "'";
  Sd().sd_bus_add_match_async(bus, &statusMatch_, status.c_str(), &WatchCalls::OnStatusChanged,
                              nullptr, this);
  Sd().sd_bus_match_signal_async(bus, &ownerMatch_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameOwnerChanged",
                                 &WatchCalls::OnOwnerChanged, nullptr, this);
  Sd().sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetNameOwner", &WatchCalls::OnOwner, this,
                                "s", kA11yBusName);
  return true;
}

void StatusWatch::Lost() {
  // The matches hold the connection: let them go with it.
  Sd().sd_bus_slot_unref(statusMatch_);
  Sd().sd_bus_slot_unref(ownerMatch_);
  statusMatch_ = ownerMatch_ = nullptr;
  link_.reset();
  owner_.clear();
  isEnabled_ = screenReader_ = false;
  Apply();
}

bool StatusWatch::FromOwner(sd_bus_message* m) const {
  const char* sender = Sd().sd_bus_message_get_sender(m);
  return !owner_.empty() && sender && owner_ == sender;
}

void StatusWatch::Ask() {
  if (!link_) return;
  Sd().sd_bus_call_method_async(link_->Bus(), nullptr, owner_.c_str(), kA11yBusPath,
                                "org.freedesktop.DBus.Properties", "GetAll", &WatchCalls::OnStatus,
                                this, "s", kA11yStatusInterface);
}

void StatusWatch::TakeFlags(sd_bus_message* m) {
  // a{sv}: the flags that are booleans count; anything else is passed over.
  if (Sd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
  while (Sd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    int value = 0;
    if (Sd().sd_bus_message_read(m, "s", &name) < 0) return;
    const bool known =
        std::strcmp(name, "IsEnabled") == 0 || std::strcmp(name, "ScreenReaderEnabled") == 0;
    if (known && Sd().sd_bus_message_enter_container(m, 'v', "b") > 0) {
      if (Sd().sd_bus_message_read(m, "b", &value) < 0) return;
      (name[0] == 'I' ? isEnabled_ : screenReader_) = value;
      if (Sd().sd_bus_message_exit_container(m) < 0) return;
    } else if (Sd().sd_bus_message_skip(m, "v") < 0) {
      return;
    }
    if (Sd().sd_bus_message_exit_container(m) < 0) return;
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
  Sd().sd_bus_call_method_async(link_->Bus(), nullptr, owner_.c_str(), kA11yBusPath, kA11yBusName,
                                "GetAddress", &WatchCalls::OnAddress, this, "");
}

}  // namespace accessibility
