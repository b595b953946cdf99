#include "platform/accessibility/Accessibility.h"

#include <memory>

#include "platform/accessibility/AtspiServer.h"
#include "platform/accessibility/SdBus.h"
#include "platform/accessibility/StatusWatch.h"
#include "platform/messages/Messages.h"

namespace accessibility {

namespace {

struct Presence {
  std::unique_ptr<AtspiServer> Server;
  std::unique_ptr<StatusWatch> Watch;
  int Idle = 0;
};

Presence& Here() {
  static auto* p = new Presence;  // lives as long as the program's last form
  return *p;
}

void Start() {
  Presence& p = Here();
  // Without libsystemd there is no bus to find a screen reader on.
  if (!LoadSdBus()) return;
  p.Watch = std::make_unique<StatusWatch>(
      [](const std::string& address) {
        Here().Server.reset();
        Here().Server = std::make_unique<AtspiServer>(address);
      },
      [] { Here().Server.reset(); });
  if (!p.Watch->Start()) p.Watch.reset();
}

}  // namespace

void StartAfterFirstFrame() {
  Presence& p = Here();
  if (p.Idle || p.Watch) return;
  p.Idle = AddIdleHandler([] {
    RemoveIdleHandler(Here().Idle);
    Start();
  });
}

}  // namespace accessibility
