// The seam's calls go to the driver chosen when the first of them is made.
#include "platform/backend/Backend.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/backend/DriverModule.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/Phases.h"

namespace backend {

namespace {

// A driver from its module, null with the reason when the module cannot be loaded or the driver
// cannot serve this session.
const Driver* Load(const char* file, std::string& reason) {
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    reason = e ? e : "cannot load its module";
    return nullptr;
  }
  auto* entry = reinterpret_cast<decltype(&tzv_driver)>(dlsym(module, kDriverEntry));
  char why[256] = "its module has no entry";
  const Driver* d = entry ? entry(PhaseMark, why, sizeof why) : nullptr;
  if (!d) {
    reason = why;
    dlclose(module);
  }
  return d;
}

// Where no driver can be loaded (a broken installation): no window opens, and the reason is
// said once, as a display that cannot be opened is.
namespace none {
std::string reason;
void SetWindowClass(const std::string&, const std::string&) {}
int CreateWindow(const WindowDesc&) {
  static bool said = false;
  if (!said) DiagF("cannot open a window: %s", reason.c_str());
  said = true;
  return 0;
}
void DestroyWindow(int) {}
void ShowWindow(int, bool) {}
void SetTitle(int, const std::string&) {}
void MoveWindow(int, int, int) {}
void RaiseWindow(int) {}
bool WindowPlace(int, int&, int&, int&) {
  return false;
}
bool HasInputFocus(int) {
  return false;
}
void SetIcon(int, const std::uint32_t*, int, int) {}
std::uint32_t* WindowPixels(int, int, int, int&) {
  return nullptr;
}
void Present(int, const std::uint32_t*, int, int, int, const TRect*, int) {}
bool ScreenSize(int&, int&) {
  return false;
}
int Scale() {
  return 1;
}
int ConnectionFd() {
  return -1;
}
void PollEvents(const std::function<void(const Event&)>&) {}
bool DisplayLost() {
  return false;
}
const Driver kDriver = {
    SetWindowClass, CreateWindow, DestroyWindow, ShowWindow, SetTitle,     MoveWindow,
    RaiseWindow,    WindowPlace,  HasInputFocus, SetIcon,    WindowPixels, Present,
    ScreenSize,     Scale,        ConnectionFd,  PollEvents, DisplayLost,
};
}  // namespace none

const Driver& X11() {
  std::string reason;
  if (const Driver* d = Load(kX11DriverModule, reason)) return *d;
  none::reason = "the X11 driver cannot be loaded: " + reason;
  return none::kDriver;
}

// TZV_DRIVER forces a driver ("x11" or "wayland"); else a Wayland desktop (WAYLAND_DISPLAY) is
// served natively when its compositor offers what the driver needs, and through X11 otherwise.
const Driver& Choose() {
  const char* forced = std::getenv("TZV_DRIVER");
  const std::string want = forced ? forced : "";
  if (want == "x11") return X11();
  if (!want.empty() && want != "wayland")
    DiagF("TZV_DRIVER=%s is neither x11 nor wayland: chosen as without it", want.c_str());
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (want == "wayland" || (display && *display)) {
    std::string reason;
    if (const Driver* d = Load(kWaylandDriverModule, reason)) return *d;
    DiagF("no Wayland connection (%s): the X11 driver is used", reason.c_str());
  }
  return X11();
}

const Driver& Current() {
  static const Driver& chosen = Choose();
  return chosen;
}

}  // namespace

void SetWindowClass(const std::string& instance, const std::string& cls) {
  Current().SetWindowClass(instance, cls);
}
int CreateWindow(const WindowDesc& desc) {
  return Current().CreateWindow(desc);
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
void MoveWindow(int id, int left, int top) {
  Current().MoveWindow(id, left, top);
}
bool WindowPlace(int id, int& x, int& y, int& scale) {
  return Current().WindowPlace(id, x, y, scale);
}
bool HasInputFocus(int id) {
  return Current().HasInputFocus(id);
}
void RaiseWindow(int id) {
  Current().RaiseWindow(id);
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
bool ScreenSize(int& w, int& h) {
  return Current().ScreenSize(w, h);
}
int Scale() {
  return Current().Scale();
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

}  // namespace backend
