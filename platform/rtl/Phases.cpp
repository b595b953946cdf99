/*
 * Reads its two switches from the environment during static initialisation and marks that moment
 * itself.
 */
#include "platform/rtl/Phases.h"

#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "platform/rtl/Diag.h"

namespace {
const bool enabled = std::getenv("TZV_PHASES") != nullptr;
const char* stopAt = std::getenv("TZV_STOP_AT");
// Static initialisation: the libraries are loaded and relocated by now.
struct Loaded {
  // Needs enabled and stopAt set already, which their place above it ensures.
  Loaded() { PhaseMark("loaded"); }
} loaded;
}  // namespace

void PhaseMark(const char* name) {
  if (enabled) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    DiagF("phase %s %lld", name, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  }
  if (stopAt && std::strcmp(name, stopAt) == 0) {
    // Cleared first, so that a later mark of this name does not stop the resumed process again.
    stopAt = nullptr;
    raise(SIGSTOP);
  }
}
