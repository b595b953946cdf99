/*
 * Loads libsystemd at run time and fills one shared table with its functions; LoadSdBus has to
 * return true before anything is called through Sd.
 */
#include "platform/accessibility/SdBus.h"

#include <dlfcn.h>

namespace accessibility {

namespace {
SdBus calls;
}

bool LoadSdBus() {
  // A static local runs this once, so a failed load is remembered too.
  static const bool loaded = [] {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool all = true;
#define TZV_SD_BUS_RESOLVE(name)                                       \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && calls.name;
    TZV_SD_BUS_FUNCTIONS(TZV_SD_BUS_RESOLVE)
#undef TZV_SD_BUS_RESOLVE
    return all;
  }();
  return loaded;
}

const SdBus& Sd() {
  return calls;
}

}  // namespace accessibility
