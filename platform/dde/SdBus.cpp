/*
 * Resolves libsystemd's bus calls into one shared table at run time. Load must answer true before
 * the entries from Sd are called; its first result is kept, so a failure is not retried.
 */
#include "platform/dde/SdBus.h"

#include <dlfcn.h>

#include <string>

namespace sdbus {

namespace {
Calls calls;
bool loaded = false;
std::string error;
}  // namespace

bool Load() {
  static const bool once = [] {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      error = why ? why : "libsystemd.so.0 cannot be loaded";
      return false;
    }
    bool all = true;
// Once a symbol is missing, all stays false, so error keeps naming the first one.
#define TZV_SD_BUS_RESOLVE(name)                                       \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!calls.name && all) error = "libsystemd.so.0 has no " #name;     \
  all = all && calls.name;
    TZV_SD_BUS_FUNCTIONS(TZV_SD_BUS_RESOLVE)
#undef TZV_SD_BUS_RESOLVE
    return all;
  }();
  loaded = once;
  return once;
}

bool Loaded() {
  return loaded;
}

const char* LoadError() {
  return error.c_str();
}

const Calls& Sd() {
  return calls;
}

}  // namespace sdbus
