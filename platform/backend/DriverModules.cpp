#include "platform/backend/DriverModules.h"

#include <cstdlib>

#include "platform/rtl/Phases.h"

namespace backend {

const Driver* ModuleTable(DriverModule& m) {
  if (m.Tried) return m.Table;
  m.Tried = true;
  if (const DriverModuleCalls* calls = m.Module.Load()) m.Table = calls->tzv_driver(PhaseMark);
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
