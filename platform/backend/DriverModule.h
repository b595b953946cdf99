#pragma once
// What a driver module shows: its one entry, which the seam looks up after loading it.
#include "platform/backend/Driver.h"

// The module's table; phase receives the start's phase marks (PhaseMark) made inside it.
extern "C" [[gnu::visibility("default")]] const backend::Driver* tzv_driver(
    void (*phase)(const char*));

namespace backend {
// Within a module: where its PhaseMark goes (the program's own, given to the entry).
void SetModulePhaseMark(void (*phase)(const char*));
}  // namespace backend
