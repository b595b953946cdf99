// The seam's calls go to the driver chosen when the first of them needs one: TZV_DRIVER's, else
// the most preferred one whose window system is there, loaded from its module.
#include "platform/backend/Backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/Driver.h"
#include "platform/backend/DriverChoice.h"
#include "platform/backend/DriverModules.h"
#include "platform/rtl/Diag.h"

namespace backend {

namespace {

// One state for the whole process: Chosen stays null until Current() first runs and is never reset
// afterwards, so a program keeps one driver to its end.
struct Seam {
  const Driver* Chosen = nullptr;
  std::string Instance, ClassName;
};

// Allocated once and never deleted, so a call made while static objects are being destroyed at
// exit still finds it.
Seam& State() {
  static Seam* s = new Seam;
  return *s;
}

// Where the chosen driver's module cannot be loaded (a broken installation): no window opens,
// and the first one asked for says why.
std::string unloaded;
// Returns 0, the answer for no window, each time, but prints the reason only on the first call.
int NoWindow(const WindowDesc&) {
  static bool said = false;
  if (!said) Diag("cannot open a window: " + unloaded);
  said = true;
  return 0;
}
void NoDestroy(int) {}
void NoShow(int, bool) {}
void NoTitle(int, const std::string&) {}
void NoIcon(int, const std::uint32_t*, int, int) {}
std::uint32_t* NoPixels(int, int, int, int&) {
  return nullptr;
}
void NoPresent(int, const std::uint32_t*, int, int, int, const TRect*, int) {}
// 120 is one window-system pixel per form pixel, so a form that lays itself out without a driver
// gets its plain size.
int NoWindowScale(int) {
  return 120;
}
int NoNewWindowScale() {
  return 120;
}
int NoFd() {
  return -1;
}
void NoEvents(const std::function<void(const Event&)>&) {}
// False although nothing is connected: true would tell the caller that the desktop session is
// over.
bool NotLost() {
  return false;
}
// The entries filled here are those the seam calls without a null check. The capability entries,
// WindowUnits among them, stay null, so Has() and WindowUnits() answer false.
const Driver kUnloaded = {.Name = "none",
                          .CreateWindow = NoWindow,
                          .DestroyWindow = NoDestroy,
                          .ShowWindow = NoShow,
                          .SetTitle = NoTitle,
                          .SetIcon = NoIcon,
                          .WindowPixels = NoPixels,
                          .Present = NoPresent,
                          .WindowScale = NoWindowScale,
                          .NewWindowScale = NoNewWindowScale,
                          .ConnectionFd = NoFd,
                          .PollEvents = NoEvents,
                          .DisplayLost = NotLost};

// Chosen over the registered drivers' stand-ins; the chosen one's module is loaded then (it may
// have been to ask whether its system is there).
const Driver& Current() {
  Seam& s = State();
  if (!s.Chosen) {
    std::vector<const Driver*> standIns;
    for (int i = 0; i < kRegisteredDriverCount; ++i)
      standIns.push_back(kRegisteredDrivers[i].StandIn);
    std::string complaint;
    // The result is one of the pointers in standIns, which is why the loop below can find its
    // registration by comparing addresses.
    const Driver* chosen = ChooseDriver(standIns, std::getenv("TZV_DRIVER"), complaint);
    if (!complaint.empty()) Diag(complaint);
    for (int i = 0; i < kRegisteredDriverCount; ++i)
      if (kRegisteredDrivers[i].StandIn == chosen) {
        DriverModule& m = *kRegisteredDrivers[i].Module;
        // ModuleTable() tries a module once and remembers the outcome, so one already loaded while
        // choosing is not loaded again.
        s.Chosen = ModuleTable(m);
        if (!s.Chosen)
          unloaded = std::string("the ") + chosen->Name + " driver cannot be loaded: " + m.Error;
      }
    // A failed load is settled here for good: no less preferred driver is tried, and later calls
    // find Chosen set and do not choose again.
    if (!s.Chosen) s.Chosen = &kUnloaded;
  }
  return *s.Chosen;
}

}  // namespace

void SetWindowClass(const std::string& instance, const std::string& cls) {
  State().Instance = instance;
  State().ClassName = cls;
}
int CreateWindow(const WindowDesc& desc) {
  // Works on a copy because desc is const; whatever the caller put in Instance and ClassName is
  // replaced by the names kept in the seam.
  WindowDesc d = desc;
  d.Instance = State().Instance;
  d.ClassName = State().ClassName;
  return Current().CreateWindow(d);
}
void DestroyWindow(int id) {
  Current().DestroyWindow(id);
}
void ShowWindow(int id, bool show) {
  Current().ShowWindow(id, show);
}
void SetTitle(int id, const std::string& utf8) {
  Current().SetTitle(id, utf8);
}
void SetIcon(int id, const std::uint32_t* argb, int w, int h) {
  Current().SetIcon(id, argb, w, h);
}
std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  return Current().WindowPixels(id, w, h, stride);
}
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  Current().Present(id, pixels, w, h, stride, rects, count);
}
int WindowScale(int id) {
  return Current().WindowScale(id);
}
int NewWindowScale() {
  return Current().NewWindowScale();
}

// Place and TitleBar need their whole group of entries, so one check lets a caller use any of
// them. Asking also chooses the driver if none was chosen yet.
bool Has(Capability c) {
  const Driver& d = Current();
  switch (c) {
    case Capability::Place:
      return d.ScreenSize && d.MoveWindow && d.WindowPlace;
    case Capability::Raise:
      return d.RaiseWindow;
    case Capability::TitleBar:
      return d.GetTitleBar && d.TitleBarPixels;
  }
  return false;
}
bool ScreenSize(int& w, int& h) {
  // Without Place the driver is not called, and w and h keep the caller's values.
  return Has(Capability::Place) && Current().ScreenSize(w, h);
}
void MoveWindow(int id, int left, int top) {
  if (Has(Capability::Place)) Current().MoveWindow(id, left, top);
}
bool WindowPlace(int id, int& x, int& y) {
  return Has(Capability::Place) && Current().WindowPlace(id, x, y);
}
bool WindowUnits(int id, int& w, int& h, TRect& client) {
  // This entry belongs to no Capability, so it is tested by itself.
  return Current().WindowUnits && Current().WindowUnits(id, w, h, client);
}
void RaiseWindow(int id) {
  if (Has(Capability::Raise)) Current().RaiseWindow(id);
}
bool GetTitleBar(int id, TitleBar& bar) {
  bar = TitleBar{};
  // A driver that answers true with a Height of 0 counts as having no bar. The second clearing
  // drops whatever it wrote before the answer turned out to be no.
  if (!Has(Capability::TitleBar) || !Current().GetTitleBar(id, bar) || bar.Height <= 0) {
    bar = TitleBar{};
    return false;
  }
  return true;
}
std::uint32_t* TitleBarPixels(int id, int& stride) {
  return Has(Capability::TitleBar) ? Current().TitleBarPixels(id, stride) : nullptr;
}

int ConnectionFd() {
  return Current().ConnectionFd();
}
void PollEvents(const std::function<void(const Event&)>& sink) {
  Current().PollEvents(sink);
}
bool DisplayLost() {
  return Current().DisplayLost();
}
// Gives "none" when the chosen driver's module could not be loaded.
const char* DriverName() {
  return Current().Name;
}

}  // namespace backend
