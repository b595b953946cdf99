// The sd-bus calls of the DDE client, through the table that loads libsystemd when the first
// conversation opens rather than when the program is loaded. Each call keeps sd-bus's own name
// and type, so the client is written against sd-bus as it is.
#include <cerrno>
#include <cstdarg>

#include "platform/late/Systemd.h"
#include "platform/rtl/Diag.h"

namespace {

// The first call of a conversation: says once why there is no bus when the library is missing.
bool Loaded(bool load) {
  if (!load) return late::Systemd().Loaded();
  static bool said = false;
  if (late::Systemd().Load()) return true;
  if (!said) DiagF("cannot reach the session bus: %s", late::Systemd().Error().c_str());
  said = true;
  return false;
}

}  // namespace

// The call through the library, or fail when it cannot be loaded. What only the library can
// have made is released through it; before it is loaded there is none (load = false).
#define TZV_SD_BUS_CALL(load, name, fail, ...) \
  return Loaded(load) ? late::Sd().name(__VA_ARGS__) : fail

extern "C" {

int sd_bus_open_user(sd_bus** ret) {
  TZV_SD_BUS_CALL(true, sd_bus_open_user, -ENOSYS, ret);
}

int sd_bus_set_method_call_timeout(sd_bus* bus, uint64_t usec) {
  TZV_SD_BUS_CALL(true, sd_bus_set_method_call_timeout, -ENOSYS, bus, usec);
}

int sd_bus_flush(sd_bus* bus) {
  TZV_SD_BUS_CALL(true, sd_bus_flush, -ENOSYS, bus);
}

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) {
  if (!bus) return nullptr;
  TZV_SD_BUS_CALL(false, sd_bus_flush_close_unref, nullptr, bus);
}

int sd_bus_call(sd_bus* bus, sd_bus_message* m, uint64_t usec, sd_bus_error* ret_error,
                sd_bus_message** reply) {
  TZV_SD_BUS_CALL(true, sd_bus_call, -ENOSYS, bus, m, usec, ret_error, reply);
}

int sd_bus_call_method(sd_bus* bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* ret_error,
                       sd_bus_message** reply, const char* types, ...) {
  if (!Loaded(true)) return -ENOSYS;
  va_list ap;
  va_start(ap, types);
  int r = late::Sd().sd_bus_call_methodv(bus, destination, path, interface, member, ret_error,
                                         reply, types, ap);
  va_end(ap);
  return r;
}

int sd_bus_send(sd_bus* bus, sd_bus_message* m, uint64_t* cookie) {
  TZV_SD_BUS_CALL(true, sd_bus_send, -ENOSYS, bus, m, cookie);
}

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination,
                                   const char* path, const char* interface, const char* member) {
  TZV_SD_BUS_CALL(true, sd_bus_message_new_method_call, -ENOSYS, bus, m, destination, path,
                  interface, member);
}

int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
  if (!Loaded(true)) return -ENOSYS;
  va_list ap;
  va_start(ap, types);
  int r = late::Sd().sd_bus_message_appendv(m, types, ap);
  va_end(ap);
  return r;
}

int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
  if (!Loaded(true)) return -ENOSYS;
  va_list ap;
  va_start(ap, types);
  int r = late::Sd().sd_bus_message_readv(m, types, ap);
  va_end(ap);
  return r;
}

int sd_bus_message_set_expect_reply(sd_bus_message* m, int b) {
  TZV_SD_BUS_CALL(true, sd_bus_message_set_expect_reply, -ENOSYS, m, b);
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
  if (!m) return nullptr;
  TZV_SD_BUS_CALL(false, sd_bus_message_unref, nullptr, m);
}

void sd_bus_error_free(sd_bus_error* e) {
  if (e && Loaded(false)) late::Sd().sd_bus_error_free(e);
}

int sd_bus_error_is_set(const sd_bus_error* e) {
  TZV_SD_BUS_CALL(false, sd_bus_error_is_set, 0, e);
}

int sd_bus_error_has_name(const sd_bus_error* e, const char* name) {
  TZV_SD_BUS_CALL(false, sd_bus_error_has_name, 0, e, name);
}

}  // extern "C"
