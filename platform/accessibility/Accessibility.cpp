#include "platform/accessibility/Accessibility.h"

#include <memory>
#include <string>

#include "platform/accessibility/AtspiServer.h"
#include "platform/accessibility/StatusWatch.h"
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

void Start() {
  Presence& p = Here();
  // libsystemd is loaded here, after the first frame, and only asked from then on.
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
