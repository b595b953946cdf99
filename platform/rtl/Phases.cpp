#include "platform/rtl/Phases.h"

#include <time.h>

#include <cstdlib>

#include "platform/rtl/Diag.h"

namespace {
const bool enabled = std::getenv("TZV_PHASES") != nullptr;
// Static initialisation: the libraries are loaded and relocated by now.
struct Loaded {
  Loaded() { PhaseMark("loaded"); }
} loaded;
}  // namespace

void PhaseMark(const char* name) {
  if (!enabled) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  DiagF("phase %s %lld", name, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}
