#include "platform/backend/DriverModules.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/backend/DriverModule.h"
#include "platform/rtl/Phases.h"

namespace backend {

const Driver* ModuleTable(DriverModule& m) {
  if (m.Tried) return m.Table;
  m.Tried = true;
  void* module = dlopen(m.File, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    m.Failure = e ? e : m.File;
    return nullptr;
  }
  auto* entry = reinterpret_cast<decltype(&tzv_driver)>(dlsym(module, kDriverEntry));
  if (!entry) {
    m.Failure = std::string(m.File) + " has no " + kDriverEntry;
    return nullptr;
  }
  m.Table = entry(PhaseMark);
  return m.Table;
}

bool ModuleAvailable(DriverModule& m) {
  if (m.When) {
    const char* v = std::getenv(m.When);
    if (!v || !*v) return false;
  }
  const Driver* t = ModuleTable(m);
  return t && (!t->Available || t->Available());
}

}  // namespace backend
