/*
 * Holds the one process-wide listener pointer, not owned, null until set.
 */
#include "platform/controls/TAccessible.h"

namespace accessible {

namespace {
TAccessibleSink* sink = nullptr;
}

void SetSink(TAccessibleSink* s) {
  sink = s;
}

TAccessibleSink* Sink() {
  return sink;
}

}  // namespace accessible
