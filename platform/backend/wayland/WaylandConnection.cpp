// The Wayland driver's connection: the display, the globals bound from its registry in one round
// trip, the outputs and their scale; and the driver's table, the module's one entry.
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/backend/wayland/Wayland.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/Phases.h"

namespace backend::wl {

namespace {

void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t) {}

void OutputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
                std::int32_t) {
  auto name = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  for (Output& o : Wl().Outputs)
    if (o.Name == name && (flags & WL_OUTPUT_MODE_CURRENT)) o.Width = w, o.Height = h;
}

void OutputDone(void*, wl_output*) {
  // A window on an output whose scale changed takes the new one.
  for (auto& [id, win] : Wl().Windows)
    if (!win.FractionalKnown) Rescale(win);
}

void OutputScaleEvent(void* data, wl_output*, std::int32_t factor) {
  auto name = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  for (Output& o : Wl().Outputs)
    if (o.Name == name) o.Scale = std::max(1, factor);
}

const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScaleEvent};

Output* OutputNamed(void* data) {
  auto name = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
  for (Output& o : Wl().Outputs)
    if (o.Name == name) return &o;
  return nullptr;
}

void LogicalPosition(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}

void LogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t) {
  if (Output* o = OutputNamed(data)) o->LogicalWidth = w;
}

void LogicalDone(void* data, zxdg_output_v1* xo) {
  OutputDone(data, nullptr);
  (void)xo;
}

void LogicalName(void*, zxdg_output_v1*, const char*) {}
void LogicalDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kLogicalListener = {LogicalPosition, LogicalSize, LogicalDone,
                                                  LogicalName, LogicalDescription};

// The output's size in surface pixels, once both the output and the manager are there.
void WatchLogical(Output& o) {
  WaylandState& s = Wl();
  if (o.Logical || !s.OutputManager) return;
  o.Logical = zxdg_output_manager_v1_get_xdg_output(s.OutputManager, o.Handle);
  zxdg_output_v1_add_listener(o.Logical, &kLogicalListener,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(o.Name)));
}

void Ping(void*, xdg_wm_base* base, std::uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {Ping};

template <typename T>
T* Bind(wl_registry* r, std::uint32_t name, const wl_interface* iface, std::uint32_t offered,
        std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(r, name, iface, std::min(offered, wanted)));
}

void Global(void*, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version) {
  WaylandState& s = Wl();
  if (!std::strcmp(iface, wl_compositor_interface.name) && version >= 4) {
    s.Compositor = Bind<wl_compositor>(r, name, &wl_compositor_interface, version, 4);
  } else if (!std::strcmp(iface, wl_shm_interface.name)) {
    s.Shm = Bind<wl_shm>(r, name, &wl_shm_interface, version, 1);
  } else if (!std::strcmp(iface, xdg_wm_base_interface.name)) {
    s.WmBase = Bind<xdg_wm_base>(r, name, &xdg_wm_base_interface, version, 2);
    xdg_wm_base_add_listener(s.WmBase, &kWmBaseListener, nullptr);
  } else if (!std::strcmp(iface, wl_seat_interface.name) && !s.Seat) {
    BindSeat(r, name, version);
  } else if (!std::strcmp(iface, wl_output_interface.name) && version >= 2) {
    Output o;
    o.Name = name;
    o.Handle = Bind<wl_output>(r, name, &wl_output_interface, version, 2);
    wl_output_add_listener(o.Handle, &kOutputListener,
                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(name)));
    s.Outputs.push_back(o);
    WatchLogical(s.Outputs.back());
  } else if (!std::strcmp(iface, wp_viewporter_interface.name)) {
    s.Viewporter = Bind<wp_viewporter>(r, name, &wp_viewporter_interface, version, 1);
  } else if (!std::strcmp(iface, wp_fractional_scale_manager_v1_interface.name)) {
    s.FractionalManager = Bind<wp_fractional_scale_manager_v1>(
        r, name, &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (!std::strcmp(iface, zxdg_decoration_manager_v1_interface.name)) {
    s.DecorationManager = Bind<zxdg_decoration_manager_v1>(
        r, name, &zxdg_decoration_manager_v1_interface, version, 1);
  } else if (!std::strcmp(iface, zxdg_output_manager_v1_interface.name)) {
    s.OutputManager =
        Bind<zxdg_output_manager_v1>(r, name, &zxdg_output_manager_v1_interface, version, 1);
    for (Output& o : s.Outputs) WatchLogical(o);
  } else if (!std::strcmp(iface, xdg_activation_v1_interface.name)) {
    s.Activation = Bind<xdg_activation_v1>(r, name, &xdg_activation_v1_interface, version, 1);
  }
}

void GlobalRemove(void*, wl_registry*, std::uint32_t name) {
  WaylandState& s = Wl();
  auto it = std::find_if(s.Outputs.begin(), s.Outputs.end(),
                         [&](const Output& o) { return o.Name == name; });
  if (it == s.Outputs.end()) return;
  for (auto& [id, win] : s.Windows) win.Outputs.erase(it->Handle);
  if (it->Logical) zxdg_output_v1_destroy(it->Logical);
  wl_output_destroy(it->Handle);
  s.Outputs.erase(it);
}

const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Settled(void*, wl_callback* cb, std::uint32_t) {
  wl_callback_destroy(cb);
  Wl().Settling = nullptr;
}

const wl_callback_listener kSettledListener = {Settled};

// What libwayland itself would print on stderr: kept while connecting, to become part of the
// one line that says why the driver is not used; said as a line of ours afterwards.
std::string* connecting = nullptr;

void Log(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  if (connecting)
    *connecting = line;
  else
    Diag("Wayland: " + line);
}

void Close() {
  WaylandState& s = Wl();
  if (s.Display) wl_display_disconnect(s.Display);
  s = WaylandState{};
}

int NewWindowScale() {
  if (Wl().Opened) Settle();
  return (Wl().Opened ? OutputScale() : 1) * 120;
}

// A compositor that cannot be reached, or lacks what the driver needs, leaves the programs to X11
// (Xwayland where it runs), and one line says why.
bool Available() {
  std::string reason;
  if (Open(reason)) return true;
  DiagF("no Wayland connection (%s): the X11 driver is used", reason.c_str());
  return false;
}

int ConnectionFd() {
  return Wl().Opened && !Wl().Lost ? wl_display_get_fd(Wl().Display) : -1;
}

bool DisplayLost() {
  return Wl().Opened && !Usable();
}

}  // namespace

WaylandState& Wl() {
  // Never destroyed: forms may be freed by static destructors after everything else.
  static WaylandState* s = new WaylandState;
  return *s;
}

bool Open(std::string& reason) {
  WaylandState& s = Wl();
  if (s.Opened) return true;
  PhaseMark("display-start");
  wl_log_set_handler_client(Log);
  std::string said;
  connecting = &said;
  s.Display = wl_display_connect(nullptr);
  connecting = nullptr;
  if (!s.Display) {
    reason = !said.empty()
                 ? said
                 : std::string("cannot connect to the compositor: ") + std::strerror(errno);
    Close();
    return false;
  }
  s.Registry = wl_display_get_registry(s.Display);
  wl_registry_add_listener(s.Registry, &kRegistryListener, nullptr);
  // The globals; what the bound ones say of themselves (outputs' scale, seat's devices) is read
  // when the first window needs it (Settle), its memory made meanwhile.
  if (wl_display_roundtrip(s.Display) < 0) {
    reason = "the compositor closed the connection";
    Close();
    return false;
  }
  const char* missing = !s.Compositor ? "wl_compositor 4"
                        : !s.Shm      ? "wl_shm"
                        : !s.WmBase   ? "xdg_wm_base"
                                      : nullptr;
  if (missing) {
    reason = std::string("the compositor offers no ") + missing;
    Close();
    return false;
  }
  s.Settling = wl_display_sync(s.Display);
  wl_callback_add_listener(s.Settling, &kSettledListener, nullptr);
  wl_display_flush(s.Display);
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
    s.StartToken = token;
    // Ours alone: the programs we start are given their own.
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
  }
  s.Opened = true;
  PhaseMark("display-end");
  return true;
}

void Settle() {
  WaylandState& s = Wl();
  while (s.Settling && Usable())
    if (wl_display_dispatch(s.Display) < 0) break;
}

bool OpenOrSay() {
  static bool said = false;
  std::string reason;
  if (Open(reason)) return true;
  if (!said)
    DiagF("cannot open a window: %s (WAYLAND_DISPLAY=%s)", reason.c_str(),
          std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
  said = true;
  return false;
}

bool Usable() {
  WaylandState& s = Wl();
  if (s.Lost) return false;
  if (s.Display && wl_display_get_error(s.Display)) s.Lost = true;
  return s.Display && !s.Lost;
}

Window* Find(int id) {
  auto it = Wl().Windows.find(id);
  return it == Wl().Windows.end() ? nullptr : &it->second;
}

int WindowOf(wl_surface* surface) {
  auto it = Wl().BySurface.find(surface);
  return it == Wl().BySurface.end() ? 0 : it->second;
}

void Push(const Event& e) {
  if (e.Window) Wl().Events.push_back(e);
}

void PhaseMarkOnce(const char* name) {
  static std::set<std::string>* marked = new std::set<std::string>;
  if (marked->insert(name).second) PhaseMark(name);
}

int OutputScale120(const Output& o) {
  const WaylandState& s = Wl();
  if (!s.FractionalManager && s.Viewporter && o.LogicalWidth > 0 && o.Width > 0)
    return std::clamp((o.Width * 120 + o.LogicalWidth / 2) / o.LogicalWidth, 120, 4 * 120);
  return o.Scale * 120;
}

int OutputScale() {
  int k = 1;
  for (const Output& o : Wl().Outputs) k = std::max(k, o.Scale);
  return k;
}

void PollEvents(const std::function<void(const Event&)>& sink) {
  WaylandState& s = Wl();
  if (!s.Opened || !Usable()) return;
  // Read what is there without waiting: the message loop sleeps on the descriptor itself.
  while (wl_display_prepare_read(s.Display) != 0) wl_display_dispatch_pending(s.Display);
  wl_display_flush(s.Display);
  pollfd p = {wl_display_get_fd(s.Display), POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
    wl_display_read_events(s.Display);
  else
    wl_display_cancel_read(s.Display);
  wl_display_dispatch_pending(s.Display);
  while (!s.Events.empty()) {
    const Event e = s.Events.front();
    s.Events.pop_front();
    sink(e);
  }
  wl_display_flush(s.Display);
  Usable();
}

}  // namespace backend::wl

namespace backend::drivers {

// Registered in CMakeLists.txt. Wayland has no global places and keeps dialogs above their owners
// itself: neither Place nor Raise; it numbers places in each surface's own pixels (WindowUnits).
// Where the compositor draws no frame the form draws the title bar: TitleBar.
extern const Driver wayland = {
    .Name = "wayland",
    .Preference = 10,
    .Available = wl::Available,
    .CreateWindow = wl::CreateWindow,
    .DestroyWindow = wl::DestroyWindow,
    .ShowWindow = wl::ShowWindow,
    .SetTitle = wl::SetTitle,
    .SetIcon = wl::SetIcon,
    .WindowPixels = wl::WindowPixels,
    .Present = wl::Present,
    .WindowScale = wl::WindowScale,
    .NewWindowScale = wl::NewWindowScale,
    .ConnectionFd = wl::ConnectionFd,
    .PollEvents = wl::PollEvents,
    .DisplayLost = wl::DisplayLost,
    .WindowUnits = wl::WindowUnits,
    .GetTitleBar = wl::GetTitleBar,
    .TitleBarPixels = wl::TitleBarPixels,
};

}  // namespace backend::drivers
