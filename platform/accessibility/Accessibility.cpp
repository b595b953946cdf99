#include "platform/accessibility/Accessibility.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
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
  int Idle = 0, Timer = 0;
};

// How long after the first frame was sent the bus is looked for: by then the frame is on the
// screen, and what it took (the time, the memory, the libraries mapped) is what anyone who
// looks at it then sees, not what libsystemd adds a moment later.
constexpr long kAfterFirstFrameNs = 250'000'000;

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
  if (p.Idle || p.Timer || p.Watch) return;
  p.Idle = AddIdleHandler([] {
    // The main form's first frame is on its way to the screen before anything of the bus is
    // loaded; a program without a window to show starts it at once.
    TForm* main = Application.MainForm();
    if (main && main->Visible() && !main->FramePresented()) return;
    RemoveIdleHandler(Here().Idle);
    const int fd = main ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) : -1;
    itimerspec after{};
    after.it_value.tv_nsec = kAfterFirstFrameNs;
    if (fd < 0 || timerfd_settime(fd, 0, &after, nullptr) != 0) {
      if (fd >= 0) close(fd);
      Start();
      return;
    }
    // Once: the queue sleeps on it until it fires, then it is gone. Polled on every round, it
    // goes on only when it has fired.
    Here().Timer = AddMessageSource(
        [fd] {
          std::uint64_t fired = 0;
          if (read(fd, &fired, sizeof fired) != static_cast<ssize_t>(sizeof fired)) return;
          RemoveMessageSource(Here().Timer);
          Here().Timer = 0;
          close(fd);
          Start();
        },
        fd);
  });
}

}  // namespace accessibility
