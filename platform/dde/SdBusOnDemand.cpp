// The sd-bus calls of the DDE client, resolved from libsystemd when the first conversation opens
// rather than when the program is loaded: the library and the six it needs would otherwise be
// mapped and relocated at every start of a program that may never talk to the bus. Each call
// keeps sd-bus's own name and type, so the client is written against sd-bus as it is.
#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

#include "platform/rtl/Diag.h"

namespace {

void* Library(bool load) {
  static void* lib = nullptr;
  static bool tried = false;
  if (!tried && load) {
    tried = true;
    lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) DiagF("cannot reach the session bus: %s", dlerror());
  }
  return lib;
}

template <typename F>
F Resolve(F, const char* name) {
  void* lib = Library(true);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// The call through the library, or fail when it cannot be loaded.
#define TZV_SD_BUS_CALL(name, fail, ...)            \
  do {                                              \
    static const auto real = Resolve(&name, #name); \
    return real ? real(__VA_ARGS__) : fail;         \
  } while (0)

// What only the library can have made is released through it; before it is loaded there is none.
bool Loaded() {
  return Library(false) != nullptr;
}

}  // namespace

extern "C" {

int sd_bus_open_user(sd_bus** ret) {
  TZV_SD_BUS_CALL(sd_bus_open_user, -ENOSYS, ret);
}

int sd_bus_set_method_call_timeout(sd_bus* bus, uint64_t usec) {
  TZV_SD_BUS_CALL(sd_bus_set_method_call_timeout, -ENOSYS, bus, usec);
}

int sd_bus_flush(sd_bus* bus) {
  TZV_SD_BUS_CALL(sd_bus_flush, -ENOSYS, bus);
}

sd_bus* sd_bus_flush_close_unref(sd_bus* bus) {
  if (!bus || !Loaded()) return nullptr;
  TZV_SD_BUS_CALL(sd_bus_flush_close_unref, nullptr, bus);
}

int sd_bus_call(sd_bus* bus, sd_bus_message* m, uint64_t usec, sd_bus_error* ret_error,
                sd_bus_message** reply) {
  TZV_SD_BUS_CALL(sd_bus_call, -ENOSYS, bus, m, usec, ret_error, reply);
}

int sd_bus_call_method(sd_bus* bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* ret_error,
                       sd_bus_message** reply, const char* types, ...) {
  va_list ap;
  va_start(ap, types);
  static const auto real = Resolve(&sd_bus_call_methodv, "sd_bus_call_methodv");
  int r =
      real ? real(bus, destination, path, interface, member, ret_error, reply, types, ap) : -ENOSYS;
  va_end(ap);
  return r;
}

int sd_bus_send(sd_bus* bus, sd_bus_message* m, uint64_t* cookie) {
  TZV_SD_BUS_CALL(sd_bus_send, -ENOSYS, bus, m, cookie);
}

int sd_bus_message_new_method_call(sd_bus* bus, sd_bus_message** m, const char* destination,
                                   const char* path, const char* interface, const char* member) {
  TZV_SD_BUS_CALL(sd_bus_message_new_method_call, -ENOSYS, bus, m, destination, path, interface,
                  member);
}

int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
  va_list ap;
  va_start(ap, types);
  static const auto real = Resolve(&sd_bus_message_appendv, "sd_bus_message_appendv");
  int r = real ? real(m, types, ap) : -ENOSYS;
  va_end(ap);
  return r;
}

int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
  va_list ap;
  va_start(ap, types);
  static const auto real = Resolve(&sd_bus_message_readv, "sd_bus_message_readv");
  int r = real ? real(m, types, ap) : -ENOSYS;
  va_end(ap);
  return r;
}

int sd_bus_message_set_expect_reply(sd_bus_message* m, int b) {
  TZV_SD_BUS_CALL(sd_bus_message_set_expect_reply, -ENOSYS, m, b);
}

sd_bus_message* sd_bus_message_unref(sd_bus_message* m) {
  if (!m || !Loaded()) return nullptr;
  TZV_SD_BUS_CALL(sd_bus_message_unref, nullptr, m);
}

void sd_bus_error_free(sd_bus_error* e) {
  if (!e || !Loaded()) return;
  static const auto real = Resolve(&sd_bus_error_free, "sd_bus_error_free");
  if (real) real(e);
}

int sd_bus_error_is_set(const sd_bus_error* e) {
  if (!Loaded()) return 0;
  TZV_SD_BUS_CALL(sd_bus_error_is_set, 0, e);
}

int sd_bus_error_has_name(const sd_bus_error* e, const char* name) {
  if (!Loaded()) return 0;
  TZV_SD_BUS_CALL(sd_bus_error_has_name, 0, e, name);
}

}  // extern "C"
