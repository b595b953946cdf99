/*
 * Turns the launcher's two status flags into on_ and off_ calls. Start opens the bus, subscribes
 * to changes and calls Ask; the answer reaches OnStatus and later changes reach OnChanged, and
 * both go through ReadFlags to Apply. Apply acts only when the combined state flips: it calls
 * off_, or requests the address that OnAddress hands to on_. Handlers get the object as a raw
 * pointer, so it must stay alive while they can run.
 */
#include "platform/accessibility/StatusWatch.h"

#include "platform/dde/SdBus.h"

#include <cstring>

#include "platform/accessibility/BusLink.h"

namespace accessibility {

namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";

}  // namespace

StatusWatch::StatusWatch(std::function<void(const std::string&)> on, std::function<void()> off)
    : on_(std::move(on)), off_(std::move(off)) {}

StatusWatch::~StatusWatch() = default;

bool StatusWatch::Start() {
  sd_bus* bus = nullptr;
  // No session bus: nothing can say that anyone listens.
  if (sdbus::Sd().sd_bus_open_user(&bus) < 0) return false;
  // wanted_ is set before the address arrives, so off_ may run here without on_ having run.
  link_ = std::make_unique<BusLink>(bus, [this] {
    link_.reset();
    if (wanted_) wanted_ = false, off_();
  });
  sdbus::Sd().sd_bus_add_match_async(
      bus, nullptr,
      "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
      "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
      "arg0='org.a11y.Status'",
      reinterpret_cast<sd_bus_message_handler_t>(&StatusWatch::OnChanged), nullptr, this);
  // A launcher that starts later (a screen reader started it) is asked then.
  sdbus::Sd().sd_bus_add_match_async(
      bus, nullptr,
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
      "arg0='org.a11y.Bus'",
      reinterpret_cast<sd_bus_message_handler_t>(&StatusWatch::OnOwner), nullptr, this);
  // Asked after both matches are queued on the same connection, so a change that follows the
  // answer is still signalled.
  Ask();
  return true;
}

void StatusWatch::Ask() {
  sd_bus* bus = link_->Bus();
  sd_bus_message* m = nullptr;
  if (sdbus::Sd().sd_bus_message_new_method_call(bus, &m, kLauncher, kLauncherPath,
                                                 "org.freedesktop.DBus.Properties", "GetAll") < 0)
    return;
  // A menu never starts the accessibility stack itself: only one that is there is asked.
  sdbus::Sd().sd_bus_message_set_auto_start(m, 0);
  // Timeout 0 takes the library's default. A pending call holds its own reference to m, so ours is
  // dropped below whether or not it was sent.
  if (sdbus::Sd().sd_bus_message_append(m, "s", kStatus) >= 0)
    sdbus::Sd().sd_bus_call_async(
        bus, nullptr, m, reinterpret_cast<sd_bus_message_handler_t>(&StatusWatch::OnStatus), this,
        0);
  sdbus::Sd().sd_bus_message_unref(m);
}

// A flag absent from the dictionary keeps its old value, so OnChanged can pass a partial update.
// On a negative return the callers skip Apply.
int StatusWatch::ReadFlags(sd_bus_message* m) {
  int r = sdbus::Sd().sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // Entering gives 0 at the end of the array, which ends the loop without an error.
  while ((r = sdbus::Sd().sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sdbus::Sd().sd_bus_message_read(m, "s", &name)) < 0) return r;
    bool* flag = std::strcmp(name, "IsEnabled") == 0             ? &isEnabled_
                 : std::strcmp(name, "ScreenReaderEnabled") == 0 ? &screenReader_
                                                                 : nullptr;
    // The library writes a D-Bus boolean as an int, so a bool would be too small. A variant of
    // another type fails the read and is skipped, leaving the flag alone.
    int value = 0;
    if (flag && sdbus::Sd().sd_bus_message_read(m, "v", "b", &value) >= 0)
      *flag = value != 0;
    else if ((r = sdbus::Sd().sd_bus_message_skip(m, "v")) < 0)
      return r;
    if ((r = sdbus::Sd().sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sdbus::Sd().sd_bus_message_exit_container(m);
}

int StatusWatch::OnStatus(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<StatusWatch*>(self);
  // No launcher, or one that does not tell: nobody listens.
  if (sdbus::Sd().sd_bus_message_is_method_error(m, nullptr)) return 0;
  if (s->ReadFlags(m) >= 0) s->Apply();
  return 0;
}

int StatusWatch::OnChanged(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<StatusWatch*>(self);
  if (sdbus::Sd().sd_bus_message_skip(m, "s") >= 0 && s->ReadFlags(m) >= 0) s->Apply();
  return 0;
}

int StatusWatch::OnOwner(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<StatusWatch*>(self);
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sdbus::Sd().sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
  // An empty new owner means the name has left the bus; both flags then drop, as no launcher
  // remains to clear them.
  if (after && *after) {
    s->Ask();
  } else {
    s->isEnabled_ = s->screenReader_ = false;
    s->Apply();
  }
  return 0;
}

void StatusWatch::Apply() {
  const bool want = isEnabled_ || screenReader_;
  // With isEnabled_ already true, screenReader_ turning true leaves want unchanged, so no second
  // address request goes out.
  if (want == wanted_) return;
  wanted_ = want;
  if (!want) {
    off_();
    return;
  }
  sdbus::Sd().sd_bus_call_method_async(
      link_->Bus(), nullptr, kLauncher, kLauncherPath, "org.a11y.Bus", "GetAddress",
      reinterpret_cast<sd_bus_message_handler_t>(&StatusWatch::OnAddress), this, "");
}

int StatusWatch::OnAddress(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<StatusWatch*>(self);
  // The flags may have dropped while the request was under way; off_ has then run already, and on_
  // must not follow it.
  if (!s->wanted_) return 0;
  const char* address = nullptr;
  if (const sd_bus_error* e = sdbus::Sd().sd_bus_message_get_error(m)) {
    // The launcher says it listens and then refuses the address: worth one line.
    if (!sdbus::Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY))
      SayRefused(std::string("no accessibility bus: ") + (e->message ? e->message : e->name));
    return 0;
  }
  if (sdbus::Sd().sd_bus_message_read(m, "s", &address) < 0 || !address || !*address) return 0;
  s->on_(address);
  return 0;
}

}  // namespace accessibility
