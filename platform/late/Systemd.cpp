#include "platform/late/Systemd.h"

namespace late {

Library<SystemdCalls>& Systemd() {
  // Never destroyed: what is freed at exit may still call through it.
  static auto* library = new Library<SystemdCalls>("libsystemd.so.0");
  return *library;
}

}  // namespace late
