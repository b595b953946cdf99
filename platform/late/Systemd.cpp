#include "platform/late/Systemd.h"

namespace late {

Library<SystemdCalls>& Systemd() {
  static Library<SystemdCalls> library("libsystemd.so.0");
  return library;
}

}  // namespace late
