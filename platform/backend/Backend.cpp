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

// The Wayland driver, loaded from its module beside the program (the programs' run path) and
// connected; null with the reason when either fails.
const Driver* LoadWayland(std::string& reason) {
  void* module = dlopen(kWaylandDriverModule, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    reason = e ? e : "cannot load its module";
    return nullptr;
  }
  auto* entry = reinterpret_cast<decltype(&tzv_wayland_driver)>(dlsym(module, kWaylandDriverEntry));
  char why[256] = "its module has no entry";
  const Driver* d = entry ? entry(PhaseMark, why, sizeof why) : nullptr;
  if (!d) {
    reason = why;
    dlclose(module);
  }
  return d;
}

// TZV_DRIVER forces a driver ("x11" or "wayland"); else a Wayland desktop (WAYLAND_DISPLAY) is
// served natively when its compositor offers what the driver needs, and through X11 otherwise.
const Driver& Choose() {
  const char* forced = std::getenv("TZV_DRIVER");
  const std::string want = forced ? forced : "";
  if (want == "x11") return x11::kDriver;
  if (!want.empty() && want != "wayland")
    DiagF("TZV_DRIVER=%s is neither x11 nor wayland: chosen as without it", want.c_str());
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (want == "wayland" || (display && *display)) {
    std::string reason;
    if (const Driver* d = LoadWayland(reason)) return *d;
    DiagF("no Wayland connection (%s): the X11 driver is used", reason.c_str());
  }
  return x11::kDriver;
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
