// The X11 driver's connection: one XCB connection, opened with the first window, with the
// screen's scale decided then, in the one round trip that also interns the atoms; and the driver's
// table, by name.
#include "platform/backend/x11/X11.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/backend/ScaleChoice.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/Phases.h"

namespace backend::x11 {

namespace {

constexpr const char* kAtomNames[aAtomCount] = {"WM_PROTOCOLS",
                                                "WM_DELETE_WINDOW",
                                                "WM_TAKE_FOCUS",
                                                "_NET_WM_PING",
                                                "_NET_WM_NAME",
                                                "UTF8_STRING",
                                                "_NET_WM_ICON",
                                                "_NET_WM_PID",
                                                "_NET_WM_WINDOW_TYPE",
                                                "_NET_WM_WINDOW_TYPE_NORMAL",
                                                "_NET_WM_WINDOW_TYPE_DIALOG",
                                                "_NET_WM_STATE",
                                                "_NET_WM_STATE_MODAL",
                                                "_NET_ACTIVE_WINDOW",
                                                "_NET_WM_USER_TIME",
                                                "_NET_STARTUP_ID",
                                                "_NET_STARTUP_INFO_BEGIN",
                                                "_NET_STARTUP_INFO",
                                                "_NET_SUPPORTED",
                                                "_NET_REQUEST_FRAME_EXTENTS",
                                                "_NET_FRAME_EXTENTS",
                                                "_MOTIF_WM_HINTS",
                                                "_NET_WORKAREA",
                                                "_NET_CURRENT_DESKTOP"};

// xcb_connect, with what libxcb itself writes to standard error when the server refuses the
// connection (the server's reason, "Authorization required, …") caught in refusal instead, so
// that it reaches the user once, in a line of ours.
xcb_connection_t* ConnectCatchingRefusal(int* screenNumber, std::string& refusal) {
  refusal.clear();
  int p[2];
  int saved = dup(STDERR_FILENO);
  if (saved < 0 || pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (saved >= 0) close(saved);
    return xcb_connect(nullptr, screenNumber);
  }
  dup2(p[1], STDERR_FILENO);
  close(p[1]);
  xcb_connection_t* c = xcb_connect(nullptr, screenNumber);
  dup2(saved, STDERR_FILENO);
  close(saved);
  char buf[512];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) refusal.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  while (!refusal.empty() && std::isspace(static_cast<unsigned char>(refusal.back())))
    refusal.pop_back();
  for (char& ch : refusal)
    if (ch == '\n') ch = ' ';
  return c;
}

const char* ConnectionError(int code) {
  switch (code) {
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name cannot be used";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the display lacks an extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    default:
      return "no display server answers";
  }
}

// The framebuffer is written as 0x00RRGGBB words in this machine's byte order: the screen's
// visual and the depth's pixel format must take them as they are.
bool VisualFits(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (screen->root_depth != 24 && screen->root_depth != 32) return false;
  const std::uint16_t one = 1;
  bool little = *reinterpret_cast<const std::uint8_t*>(&one) == 1;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != little) return false;
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) bpp32 = f.data->bits_per_pixel == 32;
  if (!bpp32) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual)
        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
               v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
  return false;
}

// Shared memory only with a server on this machine: a remote one would attach a segment of
// its own machine that happens to have the same id.
bool LocalDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && (d[0] == ':' || std::strncmp(d, "unix:", 5) == 0);
}

}  // namespace

X11State& X11() {
  // Never destroyed: forms may be freed by static destructors after everything else.
  static X11State* s = new X11State;
  return *s;
}

bool Open() {
  X11State& s = X11();
  if (s.Opened) return true;
  if (s.Failed) return false;
  PhaseMark("display-start");
  const char* display = std::getenv("DISPLAY");
  int screenNumber = 0, error = 0;
  std::string refusal;
  // A display that is just starting (a session's first programs) may not answer the first
  // tries. One that answers and refuses has said its last word.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.Connection = ConnectCatchingRefusal(&screenNumber, refusal);
    error = xcb_connection_has_error(s.Connection);
    if (!error) break;
    xcb_disconnect(s.Connection);
    s.Connection = nullptr;
    if (error == XCB_CONN_CLOSED_PARSE_ERR || error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        !refusal.empty())
      break;
  }
  if (!s.Connection) {
    if (!display || !*display)
      Diag("cannot open a window: no display (DISPLAY is not set)");
    else if (!refusal.empty())
      DiagF("cannot open a window: the display refuses the connection: %s (DISPLAY=%s)",
            refusal.c_str(), display);
    else
      DiagF("cannot open a window: %s (DISPLAY=%s)", ConnectionError(error), display);
    s.Failed = true;
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(s.Connection);
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  s.Screen = it.data;
  if (!VisualFits(setup, s.Screen)) {
    Diag("cannot open a window: the display's visual is not 24-bit true colour");
    xcb_disconnect(s.Connection);
    s.Connection = nullptr;
    s.Failed = true;
    return false;
  }
  // Every question first, then the answers: one round trip for all of them.
  std::string complaint;
  const ScaleWish wish =
      ScaleFromEnvironment(std::getenv("TZV_SCALE"), std::getenv("GDK_SCALE"), complaint);
  if (!complaint.empty()) Diag(complaint);
  s.Scale = wish.Scale;
  s.ScaleForced = wish.Forced;
  bool askDpi = !wish.Decided;
  xcb_get_property_cookie_t resources = {};
  if (askDpi)
    resources = xcb_get_property(s.Connection, 0, s.Screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                 XCB_ATOM_STRING, 0, 1 << 16);
  bool wantShm = LocalDisplay();
  if (wantShm) xcb_prefetch_extension_data(s.Connection, &xcb_shm_id);
  xcb_prefetch_maximum_request_length(s.Connection);
  xcb_intern_atom_cookie_t cookies[aAtomCount];
  for (int i = 0; i < aAtomCount; ++i)
    cookies[i] = xcb_intern_atom(
        s.Connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  for (int i = 0; i < aAtomCount; ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(s.Connection, cookies[i], nullptr);
    s.Atoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
  }
  if (askDpi) {
    if (auto* r = xcb_get_property_reply(s.Connection, resources, nullptr)) {
      s.Scale = ScaleFromDpi(
          std::string_view(static_cast<const char*>(xcb_get_property_value(r)),
                           static_cast<std::size_t>(xcb_get_property_value_length(r))));
      std::free(r);
    }
  }
  if (wantShm) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s.Connection, &xcb_shm_id);
    s.Shm = ext && ext->present;
  }
  s.MaxRequestBytes = xcb_get_maximum_request_length(s.Connection) * 4;
  s.Gc = xcb_generate_id(s.Connection);
  std::uint32_t noExposures = 0;
  xcb_create_gc(s.Connection, s.Gc, s.Screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  // Asked now, read when the first window needs it: whether a window manager runs, and what of
  // its protocol it supports.
  s.SupportedCookie = xcb_get_property(s.Connection, 0, s.Screen->root, s.Atoms[aNetSupported],
                                       XCB_ATOM_ATOM, 0, 1024);
  s.WorkareaCookie = xcb_get_property(s.Connection, 0, s.Screen->root, s.Atoms[aNetWorkarea],
                                      XCB_ATOM_CARDINAL, 0, 4 * 64);
  s.DesktopCookie = xcb_get_property(s.Connection, 0, s.Screen->root, s.Atoms[aNetCurrentDesktop],
                                     XCB_ATOM_CARDINAL, 0, 1);
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
    s.StartupId = id;
    unsetenv("DESKTOP_STARTUP_ID");  // the programs we start have their own
  }
  s.Opened = true;
  PhaseMark("display-end");
  return true;
}

Window* Find(int id) {
  auto it = X11().Windows.find(id);
  return it == X11().Windows.end() ? nullptr : &it->second;
}

bool Usable() {
  X11State& s = X11();
  if (s.Lost) return false;
  if (s.Connection && xcb_connection_has_error(s.Connection)) s.Lost = true;
  return s.Connection && !s.Lost;
}

bool ScreenSize(int& w, int& h) {
  if (!Open()) return false;
  w = X11().Screen->width_in_pixels / X11().Scale;
  h = X11().Screen->height_in_pixels / X11().Scale;
  return true;
}

int NewWindowScale() {
  return (Open() ? X11().Scale : 1) * 120;
}

int ConnectionFd() {
  return X11().Opened && !X11().Lost ? xcb_get_file_descriptor(X11().Connection) : -1;
}

bool DisplayLost() {
  return X11().Opened && !Usable();
}

}  // namespace backend::x11

namespace backend::drivers {

// Registered in CMakeLists.txt. X11 is there wherever a display may be: the last one tried.
extern const Driver x11 = {
    .Name = "x11",
    .Preference = 0,
    .CreateWindow = backend::x11::CreateWindow,
    .DestroyWindow = backend::x11::DestroyWindow,
    .ShowWindow = backend::x11::ShowWindow,
    .SetTitle = backend::x11::SetTitle,
    .SetIcon = backend::x11::SetIcon,
    .WindowPixels = backend::x11::WindowPixels,
    .Present = backend::x11::Present,
    .WindowScale = backend::x11::WindowScale,
    .NewWindowScale = backend::x11::NewWindowScale,
    .ConnectionFd = backend::x11::ConnectionFd,
    .PollEvents = backend::x11::PollEvents,
    .DisplayLost = backend::x11::DisplayLost,
    .ScreenSize = backend::x11::ScreenSize,
    .MoveWindow = backend::x11::MoveWindow,
    .WindowPlace = backend::x11::WindowPlace,
    .RaiseWindow = backend::x11::RaiseWindow,
};

}  // namespace backend::drivers
