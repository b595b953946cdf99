#include "platform/accessibility/Accessibility.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/accessibility/AtspiServer.h"
#include "platform/accessibility/StatusWatch.h"
#include "platform/dde/SdBus.h"
#include "platform/forms/TApplication.h"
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

// A session bus is named in the environment, or is where sd-bus looks for it without one.
bool SessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

void Start() {
  Presence& p = Here();
  // Without a session bus, or without libsystemd, there is nowhere to find a screen reader.
  if (!SessionBusNamed() || !sdbus::Load()) return;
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
    // The main form's first frame is on its way to the screen before anything of the bus is
    // loaded; a program without a window to show starts it at once.
    TForm* main = Application.MainForm();
    if (main && main->Visible() && !main->FramePresented()) return;
    RemoveIdleHandler(Here().Idle);
    Start();
  });
}

}  // namespace accessibility
