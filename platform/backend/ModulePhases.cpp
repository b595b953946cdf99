// A driver module's PhaseMark: the program's own, handed over by the entry, so that the marks
// of both come from one clock and one switch, and the module's start marks nothing of its own.
#include "platform/backend/DriverModule.h"
#include "platform/rtl/Phases.h"

namespace {
void (*mark)(const char*) = nullptr;
}

namespace backend {
void SetModulePhaseMark(void (*phase)(const char*)) {
  mark = phase;
}
}  // namespace backend

void PhaseMark(const char* name) {
  if (mark) mark(name);
}
