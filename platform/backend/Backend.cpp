// The X11 driver: one XCB connection, windows with a framebuffer in MIT-SHM memory (or in our
// own memory sent with PutImage where the server has no SHM or is not on this machine); at a
// scale above 1, a framebuffer of the form's size whose rows are sent widened and the server
// repeats.
#include "platform/backend/Backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/ScaleChoice.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/Phases.h"

namespace backend {

namespace {

// Interned in one batch when the display is opened.
enum Atom : std::uint8_t {
  aWmProtocols,
  aWmDeleteWindow,
  aWmTakeFocus,
  aNetWmPing,
  aNetWmName,
  aUtf8String,
  aNetWmIcon,
  aNetWmPid,
  aNetWmWindowType,
  aNetWmWindowTypeNormal,
  aNetWmWindowTypeDialog,
  aNetWmState,
  aNetWmStateModal,
  aNetActiveWindow,
  aNetWmUserTime,
  aNetStartupId,
  aNetStartupInfoBegin,
  aNetStartupInfo,
  aNetSupported,
  aNetRequestFrameExtents,
  aNetFrameExtents,
  aMotifWmHints,
  aNetWorkarea,
  aNetCurrentDesktop,
  aAtomCount
};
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

struct Window {
  xcb_window_t Xid = 0;
  int Width = 0, Height = 0;        // the form's pixels
  int Scale = 1;                    // each shown as Scale x Scale pixels of the screen
  std::uint32_t* Pixels = nullptr;  // Width x Height: what the form draws on
  xcb_shm_seg_t Seg = 0;            // Pixels in shared memory (at scale 1); 0: PutImage from them
  xcb_pixmap_t Band = 0;            // at scale > 1: widened rows, repeated from here by the server
  int BandRows = 0;
  bool Shown = false, ShownBefore = false;
  // An Expose came since the window was last mapped. Until then whatever is sent is lost or
  // sent again: a window manager has not shown it yet, or the Expose that follows a map asks for
  // all of it again.
  bool Exposed = false;
  int DeviceWidth() const { return Width * Scale; }
  int DeviceHeight() const { return Height * Scale; }
};

struct X11State {
  bool Opened = false, Failed = false, Lost = false;
  xcb_connection_t* Connection = nullptr;
  xcb_screen_t* Screen = nullptr;
  xcb_atom_t Atoms[aAtomCount] = {};
  xcb_gcontext_t Gc = 0;
  bool Shm = false;
  std::uint32_t MaxRequestBytes = 0;
  std::vector<std::uint32_t> Widened;  // rows on their way to a window's band
  // The keyboard's first keysym of each key code, read with the first key event.
  std::vector<xcb_keysym_t> Keysyms;
  xcb_keycode_t MinKeycode = 0;
  std::string Instance, ClassName;
  std::map<int, Window> Windows;
  std::map<xcb_window_t, int> ByXid;
  int NextId = 1;
  int Scale = 1;  // of the windows that do not draw at the screen's scale themselves
  // Scale is what was asked for until the first such window has been fitted to the screen.
  bool ScaleFitted = false, ScaleForced = false;
  xcb_timestamp_t LastUserTime = 0;  // of the last press, for activation requests
  std::string StartupId;             // DESKTOP_STARTUP_ID, until the first window shows
  xcb_get_property_cookie_t SupportedCookie = {};  // the window manager's _NET_SUPPORTED
  bool SupportedRead = false;
  std::vector<xcb_atom_t> Supported;
  xcb_get_property_cookie_t WorkareaCookie = {}, DesktopCookie = {};
  bool WorkareaRead = false;
  TRect Workarea;
  std::deque<xcb_generic_event_t*> Held;  // events read while waiting for something else
  std::map<xcb_keycode_t, std::pair<int, int>> KeysDown;  // keycode -> window id, virtual key
};

X11State& X11() {
  // Never destroyed: forms may be freed by static destructors after everything else.
  static X11State* s = new X11State;
  return *s;
}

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
  // And the work area the window manager leaves beside its panels, on each desktop.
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

bool Supports(Atom a) {
  X11State& s = X11();
  if (!s.SupportedRead) {
    s.SupportedRead = true;
    if (auto* r = xcb_get_property_reply(s.Connection, s.SupportedCookie, nullptr)) {
      auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
      s.Supported.assign(atoms, atoms + xcb_get_property_value_length(r) / 4);
      std::free(r);
    }
  }
  return std::find(s.Supported.begin(), s.Supported.end(), s.Atoms[a]) != s.Supported.end();
}

// The part of the screen a window may take: the current desktop's work area under a window
// manager that has one, else the whole screen.
TRect WorkArea() {
  X11State& s = X11();
  if (s.WorkareaRead) return s.Workarea;
  s.WorkareaRead = true;
  TRect& area = s.Workarea;
  area = Rect(0, 0, s.Screen->width_in_pixels, s.Screen->height_in_pixels);
  auto* w = xcb_get_property_reply(s.Connection, s.WorkareaCookie, nullptr);
  auto* d = xcb_get_property_reply(s.Connection, s.DesktopCookie, nullptr);
  if (w && Supports(aNetWorkarea)) {
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(w)) / 16;
    std::size_t desktop = 0;
    if (d && xcb_get_property_value_length(d) == 4)
      desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(d));
    if (count) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(w)) +
                      4 * (desktop < count ? desktop : 0);
      TRect r = Rect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                     static_cast<int>(v[1] + v[3]));
      if (!r.Intersect(area).IsEmpty()) area = r.Intersect(area);
    }
  }
  std::free(w);
  std::free(d);
  return area;
}

// A client message about a window, sent to the root where the window manager reads them.
void SendToRoot(xcb_window_t about, xcb_atom_t type, const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t e = {};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = about;
  e.type = type;
  std::memcpy(e.data.data32, data, sizeof data);
  xcb_send_event(X11().Connection, 0, X11().Screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
}

// The frame a window manager will put around the window (left, right, top, bottom), asked for
// before the window is mapped; false without a window manager that tells.
bool FrameExtents(xcb_window_t w, std::uint32_t (&extents)[4]) {
  X11State& s = X11();
  if (!Supports(aNetRequestFrameExtents)) return false;
  SendToRoot(w, s.Atoms[aNetRequestFrameExtents], {0, 0, 0, 0, 0});
  xcb_flush(s.Connection);
  // The answer is a property on the window; other events wait for PollEvents meanwhile.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end) {
    xcb_generic_event_t* ev = xcb_poll_for_event(s.Connection);
    if (!ev) {
      if (xcb_connection_has_error(s.Connection)) break;
      pollfd p = {xcb_get_file_descriptor(s.Connection), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
    if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && pn->window == w &&
        pn->atom == s.Atoms[aNetFrameExtents]) {
      answered = true;
      std::free(ev);
    } else {
      s.Held.push_back(ev);
    }
  }
  auto* r = xcb_get_property_reply(
      s.Connection,
      xcb_get_property(s.Connection, 0, w, s.Atoms[aNetFrameExtents], XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  bool ok = r && xcb_get_property_value_length(r) == 16;
  if (ok) std::memcpy(extents, xcb_get_property_value(r), 16);
  std::free(r);
  return ok;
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

void SetProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, int format, std::size_t count,
                 const void* data) {
  xcb_change_property(X11().Connection, XCB_PROP_MODE_REPLACE, w, prop, type,
                      static_cast<std::uint8_t>(format), static_cast<std::uint32_t>(count), data);
}

// ICCCM's WM_NAME is Latin-1: what it cannot hold becomes '?' (_NET_WM_NAME has it all).
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, i);
    out += cp < 256 ? static_cast<char>(cp) : '?';
  }
  return out;
}

void SetTitles(xcb_window_t w, const std::string& utf8) {
  std::string latin1 = Latin1(utf8);
  SetProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, latin1.size(), latin1.data());
  SetProperty(w, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, latin1.size(), latin1.data());
  SetProperty(w, X11().Atoms[aNetWmName], X11().Atoms[aUtf8String], 8, utf8.size(), utf8.data());
}

// WM_NORMAL_HINTS (ICCCM 4.1.2.3): the user's position, a fixed size, the gravity. Written by
// hand: two small properties are not worth a library to map at every start.
void SetSizeHints(const Window& win, int left, int top, bool centered) {
  constexpr std::uint32_t kUSPosition = 1, kPMinSize = 16, kPMaxSize = 32, kPWinGravity = 512;
  const auto w = static_cast<std::uint32_t>(win.DeviceWidth()),
             h = static_cast<std::uint32_t>(win.DeviceHeight());
  // Centred by the frame: the window manager keeps the window's centre where it was asked for.
  const std::uint32_t gravity = centered ? XCB_GRAVITY_CENTER : XCB_GRAVITY_NORTH_WEST;
  const std::uint32_t hints[18] = {kUSPosition | kPMinSize | kPMaxSize | kPWinGravity,
                                   static_cast<std::uint32_t>(left),
                                   static_cast<std::uint32_t>(top),
                                   w,
                                   h,
                                   w,
                                   h,
                                   w,
                                   h,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   gravity};
  SetProperty(win.Xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

// WM_HINTS (ICCCM 4.1.2.4): takes the focus when given it, shown normal (not iconic).
void SetWmHints(xcb_window_t w) {
  constexpr std::uint32_t kInputHint = 1, kStateHint = 2, kNormalState = 1;
  const std::uint32_t hints[9] = {kInputHint | kStateHint, 1, kNormalState, 0, 0, 0, 0, 0, 0};
  SetProperty(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

// _MOTIF_WM_HINTS: the functions and decorations the window manager offers. EWMH window managers
// read it as well, and leave out of _NET_WM_ALLOWED_ACTIONS what it does not allow.
void SetMotifHints(xcb_window_t w, const WindowDesc& desc) {
  constexpr std::uint32_t kFunctions = 1, kDecorations = 2;
  constexpr std::uint32_t kFuncMove = 4, kFuncMinimize = 8, kFuncClose = 32;
  constexpr std::uint32_t kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32;
  std::uint32_t functions = kFuncMove, decorations = 0;
  if (desc.Framed) decorations = kDecorBorder | kDecorTitle;
  if (desc.CloseBox) functions |= kFuncClose, decorations |= desc.Framed ? kDecorMenu : 0;
  if (desc.MinimizeBox) functions |= kFuncMinimize, decorations |= desc.Framed ? kDecorMinimize : 0;
  const std::uint32_t hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
  SetProperty(w, X11().Atoms[aMotifWmHints], X11().Atoms[aMotifWmHints], 32, 5, hints);
}

// The keysym a key code gives without modifiers (the keyboard mapping's first column).
xcb_keysym_t Keysym(xcb_keycode_t code) {
  X11State& s = X11();
  if (s.Keysyms.empty()) {
    const xcb_setup_t* setup = xcb_get_setup(s.Connection);
    s.MinKeycode = setup->min_keycode;
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* r = xcb_get_keyboard_mapping_reply(
        s.Connection, xcb_get_keyboard_mapping(s.Connection, setup->min_keycode, count), nullptr);
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    s.Keysyms.assign(count, 0);
    if (r->keysyms_per_keycode)
      for (int i = 0; i < count; ++i) s.Keysyms[i] = syms[i * r->keysyms_per_keycode];
    std::free(r);
  }
  unsigned at = static_cast<unsigned>(code - s.MinKeycode);
  return at < s.Keysyms.size() ? s.Keysyms[at] : 0;
}

// The framebuffer: a shared segment the server reads from, else our own memory.
void MakeShared(Window& win) {
  X11State& s = X11();
  std::size_t bytes = static_cast<std::size_t>(win.Width) * win.Height * 4;
  if (s.Shm) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at != reinterpret_cast<void*>(-1)) {
      win.Seg = xcb_generate_id(s.Connection);
      xcb_generic_error_t* e = xcb_request_check(
          s.Connection,
          xcb_shm_attach_checked(s.Connection, win.Seg, static_cast<std::uint32_t>(id), 0));
      shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
      if (!e) {
        win.Pixels = static_cast<std::uint32_t*>(at);
        return;
      }
      std::free(e);
      shmdt(at);
      win.Seg = 0;
      s.Shm = false;  // the server cannot reach our memory: PutImage from now on
    } else if (id >= 0) {
      shmctl(id, IPC_RMID, nullptr);
    }
  }
  win.Pixels = static_cast<std::uint32_t*>(std::calloc(bytes, 1));
}

// Rows of the screen's pixels sent at a time at scale > 1: enough for few requests, small enough
// to stay in the cache.
constexpr std::size_t kBandBytes = 128 * 1024;

// At scale 1 the form draws on the memory the server reads. At a larger scale no window-sized
// copy of the screen's pixels is made: the first frame would spend longer faulting in s * s
// times the form's memory, here and in the server, than the server takes to repeat rows. Each
// row is widened here into a band pixmap and copied from there s times by the server.
void MakeFramebuffer(Window& win) {
  X11State& s = X11();
  if (win.Scale == 1) {
    MakeShared(win);
    return;
  }
  win.Pixels =
      static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(win.Width) * win.Height, 4));
  if (!win.Pixels) return;
  const std::size_t rowBytes = static_cast<std::size_t>(win.DeviceWidth()) * 4;
  win.BandRows = static_cast<int>(
      std::clamp<std::size_t>(std::min<std::size_t>(kBandBytes, s.MaxRequestBytes - 64) / rowBytes,
                              1, static_cast<std::size_t>(win.Height)));
  win.Band = xcb_generate_id(s.Connection);
  xcb_create_pixmap(s.Connection, s.Screen->root_depth, win.Band, s.Screen->root,
                    static_cast<std::uint16_t>(win.DeviceWidth()),
                    static_cast<std::uint16_t>(win.BandRows));
}

void FreeFramebuffer(Window& win, bool connected) {
  if (win.Seg) {
    if (connected) xcb_shm_detach(X11().Connection, win.Seg);
    shmdt(win.Pixels);
  } else {
    std::free(win.Pixels);
  }
  if (win.Band && connected) xcb_free_pixmap(X11().Connection, win.Band);
  win.Pixels = nullptr;
  win.Seg = 0;
  win.Band = 0;
}

// PutImage of a rectangle of the form's pixels, in bands of whole rows that fit in one request.
void PutBands(const Window& win, const TRect& r) {
  X11State& s = X11();
  std::uint8_t depth = s.Screen->root_depth;
  const int w = r.Width();
  std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, (s.MaxRequestBytes - 64) / rowBytes));
  std::vector<std::uint32_t> band;
  for (int y = r.Top; y < r.Bottom; y += rowsPerBand) {
    int rows = std::min(rowsPerBand, r.Bottom - y);
    band.resize(static_cast<std::size_t>(w) * rows);
    for (int j = 0; j < rows; ++j)
      std::memcpy(band.data() + static_cast<std::size_t>(j) * w,
                  win.Pixels + static_cast<std::ptrdiff_t>(y + j) * win.Width + r.Left, rowBytes);
    xcb_put_image(s.Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, win.Xid, s.Gc,
                  static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(rows),
                  static_cast<std::int16_t>(r.Left), static_cast<std::int16_t>(y), 0, depth,
                  static_cast<std::uint32_t>(band.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(band.data()));
  }
}

// A rectangle at scale k: its rows widened k times here, a band of them put in the window's
// pixmap, each copied from there to its k rows of the window. The requests are carried out in
// order, so the pixmap takes the next band at once.
void PutScaled(const Window& win, const TRect& r) {
  X11State& s = X11();
  const int k = win.Scale, w = r.Width(), dw = w * k;
  s.Widened.resize(static_cast<std::size_t>(dw) * win.BandRows);
  for (int y = r.Top; y < r.Bottom; y += win.BandRows) {
    const int rows = std::min(win.BandRows, r.Bottom - y);
    for (int j = 0; j < rows; ++j) {
      const std::uint32_t* src =
          win.Pixels + static_cast<std::ptrdiff_t>(y + j) * win.Width + r.Left;
      std::uint32_t* row = s.Widened.data() + static_cast<std::ptrdiff_t>(j) * dw;
      if (k == 2) {
        for (int x = 0; x < w; ++x) row[2 * x] = row[2 * x + 1] = src[x];
      } else {
        for (int x = 0; x < w; ++x)
          for (int i = 0; i < k; ++i) row[x * k + i] = src[x];
      }
    }
    xcb_put_image(s.Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, win.Band, s.Gc,
                  static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(rows), 0, 0, 0,
                  s.Screen->root_depth,
                  static_cast<std::uint32_t>(static_cast<std::size_t>(dw) * rows * 4),
                  reinterpret_cast<const std::uint8_t*>(s.Widened.data()));
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < k; ++i)
        xcb_copy_area(s.Connection, win.Band, win.Xid, s.Gc, 0, static_cast<std::int16_t>(j),
                      static_cast<std::int16_t>(r.Left * k),
                      static_cast<std::int16_t>((y + j) * k + i), static_cast<std::uint16_t>(dw),
                      1);
  }
}

// Shows a rectangle of the form's pixels: taken from pixels (when the form drew elsewhere), sent
// to the server, each pixel a scale x scale block of the screen's.
void PutRect(const Window& win, const std::uint32_t* pixels, int stride, const TRect& r) {
  X11State& s = X11();
  if (pixels != win.Pixels)
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(win.Pixels + static_cast<std::ptrdiff_t>(y) * win.Width + r.Left,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride + r.Left,
                  static_cast<std::size_t>(r.Width()) * 4);
  if (win.Scale > 1) {
    PutScaled(win, r);
  } else if (win.Seg) {
    xcb_shm_put_image(s.Connection, win.Xid, s.Gc, static_cast<std::uint16_t>(win.Width),
                      static_cast<std::uint16_t>(win.Height), static_cast<std::uint16_t>(r.Left),
                      static_cast<std::uint16_t>(r.Top), static_cast<std::uint16_t>(r.Width()),
                      static_cast<std::uint16_t>(r.Height()), static_cast<std::int16_t>(r.Left),
                      static_cast<std::int16_t>(r.Top), s.Screen->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, win.Seg, 0);
  } else {
    PutBands(win, r);
  }
}

// Ends the desktop's startup notification ("remove" message, in 20-byte pieces on the root).
void CompleteStartup() {
  X11State& s = X11();
  if (s.StartupId.empty()) return;
  std::string text = "remove: ID=";
  for (char ch : s.StartupId) {
    if (ch == ' ' || ch == '"' || ch == '\\') text += '\\';
    text += ch;
  }
  text += '\0';
  xcb_window_t from = xcb_generate_id(s.Connection);
  xcb_create_window(s.Connection, XCB_COPY_FROM_PARENT, from, s.Screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  for (std::size_t at = 0; at < text.size(); at += 20) {
    xcb_client_message_event_t e = {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 8;
    e.window = from;
    e.type = at == 0 ? s.Atoms[aNetStartupInfoBegin] : s.Atoms[aNetStartupInfo];
    std::memcpy(e.data.data8, text.data() + at, std::min<std::size_t>(20, text.size() - at));
    xcb_send_event(s.Connection, 0, s.Screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&e));
  }
  xcb_destroy_window(s.Connection, from);
  s.StartupId.clear();
}

int VirtualKey(xcb_keysym_t k) {
  switch (k) {
    case 0xFF0D:  // Return
    case 0xFF8D:  // KP_Enter
      return 0x0D;
    case 0xFF1B:
      return 0x1B;
    case 0x20:
      return 0x20;
    case 0xFF09:
    case 0xFE20:  // ISO_Left_Tab
      return 0x09;
    case 0xFF08:
      return 0x08;
    case 0xFF51:
      return 0x25;
    case 0xFF52:
      return 0x26;
    case 0xFF53:
      return 0x27;
    case 0xFF54:
      return 0x28;
    default:
      break;
  }
  if (k >= 'a' && k <= 'z') return static_cast<int>('A' + (k - 'a'));
  if (k >= 'A' && k <= 'Z') return static_cast<int>(k);
  if (k >= '0' && k <= '9') return static_cast<int>(k);
  return 0;
}

unsigned Mods(std::uint16_t state) {
  return ((state & XCB_MOD_MASK_SHIFT) ? kModShift : 0) |
         ((state & XCB_MOD_MASK_CONTROL) ? kModCtrl : 0) | ((state & XCB_MOD_MASK_1) ? kModAlt : 0);
}

unsigned Held(std::uint16_t state) {
  return ((state & XCB_BUTTON_MASK_1) ? kHeldLeft : 0) |
         ((state & XCB_BUTTON_MASK_3) ? kHeldRight : 0) |
         ((state & XCB_BUTTON_MASK_2) ? kHeldMiddle : 0);
}

const char* ErrorName(std::uint8_t code) {
  static constexpr const char* names[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < sizeof names / sizeof *names ? names[code] : "an extension's error";
}

void Translate(const xcb_generic_event_t* ev, const std::function<void(const Event&)>& sink) {
  X11State& s = X11();
  int k = 1;  // the event's window's scale
  auto window = [&](xcb_window_t xid) {
    auto it = s.ByXid.find(xid);
    if (it == s.ByXid.end()) return 0;
    k = s.Windows[it->second].Scale;
    return it->second;
  };
  // The form's pixel under a screen pixel (outside the window too, while a button is held).
  auto form = [&](int v) { return v >= 0 ? v / k : -((k - 1 - v) / k); };
  Event out;
  switch (ev->response_type & 0x7F) {
    case 0: {
      // Requests about a window that was just destroyed (a dialog that closed while one for it
      // was on its way) fail harmlessly: reported, never fatal.
      auto* e = reinterpret_cast<const xcb_generic_error_t*>(ev);
      DiagF("X error ignored: %s (request %d, resource 0x%x)", ErrorName(e->error_code),
            e->major_code, e->resource_id);
      return;
    }
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      out.Kind = EventKind::Expose;
      out.Window = window(e->window);
      if (out.Window) s.Windows[out.Window].Exposed = true;
      out.X = e->x / k, out.Y = e->y / k;
      out.Width = (e->x + e->width + k - 1) / k - out.X;
      out.Height = (e->y + e->height + k - 1) / k - out.Y;
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      if (e->detail < 1 || e->detail > 3) return;  // wheel steps
      bool down = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
      out.Kind = down ? EventKind::MouseDown : EventKind::MouseUp;
      out.Window = window(e->event);
      out.X = form(e->event_x), out.Y = form(e->event_y);
      out.Button = e->detail == 1 ? 0 : e->detail == 3 ? 1 : 2;
      // The state is the one before the event: this button is added or taken away.
      unsigned bit = 1u << out.Button;
      out.Held = down ? (Held(e->state) | bit) : (Held(e->state) & ~bit);
      out.Mods = Mods(e->state);
      out.Time = e->time;
      if (down) s.LastUserTime = e->time;
      break;
    }
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      out.Kind = EventKind::MouseMove;
      out.Window = window(e->event);
      out.X = form(e->event_x), out.Y = form(e->event_y);
      out.Held = Held(e->state);
      out.Mods = Mods(e->state);
      out.Time = e->time;
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      auto* e = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      bool down = (ev->response_type & 0x7F) == XCB_KEY_PRESS;
      out.Kind = down ? EventKind::KeyDown : EventKind::KeyUp;
      out.Window = window(e->event);
      out.Key = VirtualKey(Keysym(e->detail));
      out.Mods = Mods(e->state);
      out.Time = e->time;
      if (down) s.LastUserTime = e->time;
      if (out.Key == 0) return;
      if (down)
        s.KeysDown[e->detail] = {out.Window, out.Key};
      else
        s.KeysDown.erase(e->detail);
      break;
    }
    case XCB_FOCUS_OUT: {
      // A key held when the focus goes elsewhere is never released here: release it now, so
      // that nothing stays pressed until the next press of that key.
      auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(ev);
      if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB) return;
      int id = window(e->event);
      for (auto it = s.KeysDown.begin(); it != s.KeysDown.end();) {
        if (it->second.first != id) {
          ++it;
          continue;
        }
        Event up;
        up.Kind = EventKind::KeyUp;
        up.Window = id;
        up.Key = it->second.second;
        it = s.KeysDown.erase(it);
        if (id) sink(up);
      }
      return;
    }
    case XCB_MAPPING_NOTIFY:
      s.Keysyms.clear();  // read again with the next key
      return;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (e->type != s.Atoms[aWmProtocols] || e->format != 32) return;
      if (e->data.data32[0] == s.Atoms[aNetWmPing]) {
        // Answered to the root: the window manager sees the program is alive.
        SendToRoot(s.Screen->root, e->type, e->data.data32);
        return;
      }
      if (e->data.data32[0] == s.Atoms[aWmTakeFocus]) {
        // The window manager offers the focus (ICCCM's locally active model): take it, at the
        // time it names.
        xcb_set_input_focus(s.Connection, XCB_INPUT_FOCUS_PARENT, e->window, e->data.data32[1]);
        return;
      }
      if (e->data.data32[0] != s.Atoms[aWmDeleteWindow]) return;
      out.Kind = EventKind::Close;
      out.Window = window(e->window);
      out.Time = e->data.data32[1];
      break;
    }
    default:
      return;
  }
  if (out.Window) sink(out);
}

}  // namespace

void SetWindowClass(const std::string& instance, const std::string& cls) {
  X11().Instance = instance;
  X11().ClassName = cls;
}

int CreateWindow(const WindowDesc& desc) {
  if (!Open() || !Usable()) return 0;
  X11State& s = X11();
  Window win;
  win.Width = std::max(desc.ClientWidth, 1);
  win.Height = std::max(desc.ClientHeight, 1);
  win.Scale = desc.OwnScale ? 1 : s.Scale;
  win.Xid = xcb_generate_id(s.Connection);
  std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE,
                            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE};
  int left = desc.Left * win.Scale, top = desc.Top * win.Scale;
  xcb_create_window(
      s.Connection, XCB_COPY_FROM_PARENT, win.Xid, s.Screen->root, static_cast<std::int16_t>(left),
      static_cast<std::int16_t>(top), static_cast<std::uint16_t>(win.DeviceWidth()),
      static_cast<std::uint16_t>(win.DeviceHeight()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      s.Screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  SetTitles(win.Xid, desc.TitleUtf8);
  std::string instance = s.Instance, cls = s.ClassName;
  std::string wmClass = instance + '\0' + cls + '\0';
  SetProperty(win.Xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(), wmClass.data());

  SetWmHints(win.Xid);
  SetMotifHints(win.Xid, desc);
  xcb_atom_t protocols[] = {s.Atoms[aWmDeleteWindow], s.Atoms[aWmTakeFocus], s.Atoms[aNetWmPing]};
  SetProperty(win.Xid, s.Atoms[aWmProtocols], XCB_ATOM_ATOM, 32, 3, protocols);
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  SetProperty(win.Xid, s.Atoms[aNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    SetProperty(win.Xid, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
  Window* owner = Find(desc.Owner);
  xcb_atom_t type = s.Atoms[owner ? aNetWmWindowTypeDialog : aNetWmWindowTypeNormal];
  SetProperty(win.Xid, s.Atoms[aNetWmWindowType], XCB_ATOM_ATOM, 32, 1, &type);
  if (owner) {
    SetProperty(win.Xid, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner->Xid);
    xcb_atom_t state = s.Atoms[aNetWmStateModal];
    SetProperty(win.Xid, s.Atoms[aNetWmState], XCB_ATOM_ATOM, 32, 1, &state);
  }
  if (!s.StartupId.empty())
    SetProperty(win.Xid, s.Atoms[aNetStartupId], s.Atoms[aUtf8String], 8, s.StartupId.size(),
                s.StartupId.data());
  // Centred as the user sees it: the frame the window manager adds, centred on the work area, its
  // top-left corner where the window asks to be (NorthWest gravity). A window manager that
  // cannot tell its frame beforehand centres it itself from the window's centre (Center).
  std::uint32_t ext[4] = {};
  bool extKnown = false;
  if (desc.Centered) {
    // The window manager reckons the frame from what the window is: a fixed size takes no
    // resize handle.
    SetSizeHints(win, 0, 0, false);
    extKnown = FrameExtents(win.Xid, ext);
  }
  const int frameWidth = static_cast<int>(ext[0] + ext[1]);
  const int frameHeight = static_cast<int>(ext[2] + ext[3]);
  const TRect area = WorkArea();
  if (!desc.OwnScale && !s.ScaleFitted) {
    // The first form's window decides: the scale asked for, or the largest its frame fits at.
    s.ScaleFitted = true;
    const int k = FittingScale(s.Scale, win.Width, win.Height, frameWidth, frameHeight,
                               area.Width(), area.Height());
    if (k < s.Scale) {
      if (s.ScaleForced)
        DiagF(
            "TZV_SCALE=%d: the window (%d x %d) does not fit on the screen (%d x %d free): "
            "scale %d",
            s.Scale, win.DeviceWidth(), win.DeviceHeight(), area.Width(), area.Height(), k);
      s.Scale = win.Scale = k;
      const std::uint32_t size[] = {static_cast<std::uint32_t>(win.DeviceWidth()),
                                    static_cast<std::uint32_t>(win.DeviceHeight())};
      xcb_configure_window(s.Connection, win.Xid,
                           XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
  }
  bool byCentre = false;
  if (desc.Centered) {
    const int outerWidth = win.DeviceWidth() + frameWidth;
    const int outerHeight = win.DeviceHeight() + frameHeight;
    left = CentredStart(area.Left, area.Width(), outerWidth);
    top = CentredStart(area.Top, area.Height(), outerHeight);
    // Larger than the area: its top-left corner on it, whatever the frame.
    byCentre = !extKnown && outerWidth <= area.Width() && outerHeight <= area.Height();
    std::int32_t xy[] = {left, top};
    xcb_configure_window(s.Connection, win.Xid, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  }
  SetSizeHints(win, left, top, byCentre);
  MakeFramebuffer(win);
  if (!win.Pixels) {
    xcb_destroy_window(s.Connection, win.Xid);
    Diag("cannot create a window: out of memory");
    return 0;
  }
  int id = s.NextId++;
  s.ByXid[win.Xid] = id;
  s.Windows[id] = win;
  return id;
}

void DestroyWindow(int id) {
  Window* w = Find(id);
  if (!w) return;
  bool connected = Usable();
  FreeFramebuffer(*w, connected);
  if (connected) {
    xcb_destroy_window(X11().Connection, w->Xid);
    xcb_flush(X11().Connection);
  }
  X11().ByXid.erase(w->Xid);
  X11().Windows.erase(id);
}

void ShowWindow(int id, bool show) {
  Window* w = Find(id);
  if (!w || !Usable() || w->Shown == show) return;
  X11State& s = X11();
  w->Shown = show;
  if (show) {
    xcb_map_window(s.Connection, w->Xid);
    if (w->ShownBefore) {
      // Back after a started program: active again, as a window the user just asked for, so
      // that keys and the next click go to it. Without a window manager that does it, it takes
      // the focus itself (the map is done by then: nothing redirects it).
      if (Supports(aNetActiveWindow)) {
        std::uint32_t data[5] = {1, s.LastUserTime, 0, 0, 0};
        SendToRoot(w->Xid, s.Atoms[aNetActiveWindow], data);
      } else {
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(s.Connection, w->Xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(s.Connection, XCB_INPUT_FOCUS_PARENT, w->Xid, XCB_CURRENT_TIME);
      }
    }
    w->ShownBefore = true;
    CompleteStartup();
  } else {
    // Withdrawn (ICCCM 4.1.4): unmapped, and the window manager told so.
    xcb_unmap_window(s.Connection, w->Xid);
    w->Exposed = false;
    xcb_unmap_notify_event_t e = {};
    e.response_type = XCB_UNMAP_NOTIFY;
    e.event = s.Screen->root;
    e.window = w->Xid;
    xcb_send_event(s.Connection, 0, s.Screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  }
  xcb_flush(s.Connection);
}

void SetTitle(int id, const std::string& utf8) {
  if (Window* w = Find(id); w && Usable()) SetTitles(w->Xid, utf8);
}

void MoveWindow(int id, int left, int top) {
  Window* w = Find(id);
  if (!w || !Usable()) return;
  std::int32_t xy[] = {left * w->Scale, top * w->Scale};
  xcb_configure_window(X11().Connection, w->Xid, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  SetSizeHints(*w, xy[0], xy[1], false);
}

void RaiseWindow(int id) {
  Window* w = Find(id);
  if (!w || !Usable()) return;
  std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(X11().Connection, w->Xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(X11().Connection);
}

void SetIcon(int id, const std::uint32_t* argb, int w, int h) {
  Window* win = Find(id);
  if (!win || !argb || w <= 0 || h <= 0 || !Usable()) return;
  std::vector<std::uint32_t> data;
  data.reserve(2 + static_cast<std::size_t>(w) * h);
  data.push_back(static_cast<std::uint32_t>(w));
  data.push_back(static_cast<std::uint32_t>(h));
  data.insert(data.end(), argb, argb + static_cast<std::size_t>(w) * h);
  if (int k = win->Scale; k > 1) {  // offered at the screen's scale as well
    data.push_back(static_cast<std::uint32_t>(w * k));
    data.push_back(static_cast<std::uint32_t>(h * k));
    for (int y = 0; y < h * k; ++y)
      for (int x = 0; x < w * k; ++x) data.push_back(argb[(y / k) * w + x / k]);
  }
  SetProperty(win->Xid, X11().Atoms[aNetWmIcon], XCB_ATOM_CARDINAL, 32, data.size(), data.data());
}

std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  Window* win = Find(id);
  if (!win || win->Width < w || win->Height < h) return nullptr;
  stride = win->Width;
  return win->Pixels;
}

void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  Window* win = Find(id);
  if (!win || !pixels || count <= 0 || !win->Exposed || !Usable()) return;
  TRect bounds = Rect(0, 0, std::min(w, win->Width), std::min(h, win->Height));
  for (int i = 0; i < count; ++i) {
    TRect r = rects[i].Intersect(bounds);
    if (!r.IsEmpty()) PutRect(*win, pixels, stride, r);
  }
  xcb_flush(X11().Connection);
  static bool first = true;
  if (first) PhaseMark("present");
  first = false;
}

bool ScreenSize(int& w, int& h) {
  if (!Open()) return false;
  w = X11().Screen->width_in_pixels / X11().Scale;
  h = X11().Screen->height_in_pixels / X11().Scale;
  return true;
}

int Scale() {
  return Open() ? X11().Scale : 1;
}

int ConnectionFd() {
  return X11().Opened && !X11().Lost ? xcb_get_file_descriptor(X11().Connection) : -1;
}

namespace {

// True when the key of a release is still held: the release came from auto-repeat. The press
// that follows may not have arrived yet, so the keyboard's state is asked (releases are rare).
bool StillDown(const xcb_generic_event_t* ev) {
  auto* r = reinterpret_cast<const xcb_key_release_event_t*>(ev);
  xcb_query_keymap_reply_t* map =
      xcb_query_keymap_reply(X11().Connection, xcb_query_keymap(X11().Connection), nullptr);
  if (!map) return false;
  bool down = (map->keys[r->detail / 8] >> (r->detail % 8)) & 1;
  std::free(map);
  return down;
}

}  // namespace

void PollEvents(const std::function<void(const Event&)>& sink) {
  if (!X11().Opened || !Usable()) return;
  xcb_flush(X11().Connection);
  auto next = [] {
    X11State& s = X11();
    if (s.Held.empty()) return xcb_poll_for_event(s.Connection);
    xcb_generic_event_t* ev = s.Held.front();
    s.Held.pop_front();
    return ev;
  };
  while (xcb_generic_event_t* ev = next()) {
    if ((ev->response_type & 0x7F) == XCB_KEY_RELEASE && StillDown(ev)) {
      // Auto-repeat: the server sends a release and a new press while the key is still held.
      // Only the presses count (as repeats), so a held key is released once, when let go.
      std::free(ev);
      continue;
    }
    Translate(ev, sink);
    std::free(ev);
  }
  Usable();  // a connection that ended shows here
}

bool DisplayLost() {
  return X11().Opened && !Usable();
}

}  // namespace backend
