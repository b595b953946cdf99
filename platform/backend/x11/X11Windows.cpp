// The X11 driver's windows: their properties, the window manager's protocol (ICCCM, EWMH), the
// place of a centred window, showing and withdrawing, and the end of the startup notification.
#include "platform/backend/x11/X11.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/ScaleChoice.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"

namespace backend::x11 {

namespace {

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

// What the window manager reads of a new window: titles, class, hints, protocols, the process
// and machine, its type and owner, the startup it ends.
void SetProperties(const Window& win, const WindowDesc& desc) {
  X11State& s = X11();
  SetTitles(win.Xid, desc.TitleUtf8);
  std::string wmClass = desc.Instance + '\0' + desc.ClassName + '\0';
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
}

// The first form's window decides the scale: the one asked for, or the largest at which the
// window and its frame (frameWidth x frameHeight) fit the area; its size follows.
void FitScale(Window& win, int frameWidth, int frameHeight, const TRect& area) {
  X11State& s = X11();
  if (s.ScaleFitted) return;
  s.ScaleFitted = true;
  const int k = FittingScale(s.Scale, win.Width, win.Height, frameWidth, frameHeight, area.Width(),
                             area.Height());
  if (k >= s.Scale) return;
  if (s.ScaleForced)
    DiagF("TZV_SCALE=%d: the window (%d x %d) does not fit on the screen (%d x %d free): scale %d",
          s.Scale, win.DeviceWidth(), win.DeviceHeight(), area.Width(), area.Height(), k);
  s.Scale = win.Scale = k;
  const std::uint32_t size[] = {static_cast<std::uint32_t>(win.DeviceWidth()),
                                static_cast<std::uint32_t>(win.DeviceHeight())};
  xcb_configure_window(s.Connection, win.Xid, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       size);
}

// Centred as the user sees it: the frame the window manager adds (ext: left, right, top,
// bottom), centred on the area, its top-left corner where the window asks to be (NorthWest
// gravity); left and top are set to it. A window larger than the area has its frame's top-left
// corner on the area's. False when the window manager could not tell its frame beforehand and the
// window fits: it centres the window itself from the window's centre (Center gravity).
bool PlaceCentred(const Window& win, const std::uint32_t (&ext)[4], bool known, const TRect& area,
                  int& left, int& top) {
  const int outerWidth = win.DeviceWidth() + static_cast<int>(ext[0] + ext[1]);
  const int outerHeight = win.DeviceHeight() + static_cast<int>(ext[2] + ext[3]);
  left = CentredStart(area.Left, area.Width(), outerWidth);
  top = CentredStart(area.Top, area.Height(), outerHeight);
  std::int32_t xy[] = {left, top};
  xcb_configure_window(X11().Connection, win.Xid, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  return known || outerWidth > area.Width() || outerHeight > area.Height();
}

}  // namespace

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
                                XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEYMAP_STATE |
                                XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
  int left = desc.Left * win.Scale, top = desc.Top * win.Scale;
  xcb_create_window(
      s.Connection, XCB_COPY_FROM_PARENT, win.Xid, s.Screen->root, static_cast<std::int16_t>(left),
      static_cast<std::int16_t>(top), static_cast<std::uint16_t>(win.DeviceWidth()),
      static_cast<std::uint16_t>(win.DeviceHeight()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      s.Screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  SetProperties(win, desc);
  std::uint32_t ext[4] = {};
  bool known = false;
  if (desc.Centered) {
    // The window manager reckons the frame from what the window is: a fixed size takes no
    // resize handle.
    SetSizeHints(win, 0, 0, false);
    known = FrameExtents(win.Xid, ext);
  }
  const TRect area = WorkArea();
  if (!desc.OwnScale)
    FitScale(win, static_cast<int>(ext[0] + ext[1]), static_cast<int>(ext[2] + ext[3]), area);
  bool byCentre = false;
  if (desc.Centered) byCentre = !PlaceCentred(win, ext, known, area, left, top);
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
      // The server draws the kept frame as it maps the window: what changed since (a button
      // released) is sent at once, without waiting for the Expose. Should a window manager hold
      // the map back, that is lost, and the Expose that comes with its map repaints it all.
      if (w->Backdrop) w->Exposed = true;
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
    KeepFrame(*w);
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

bool WindowPlace(int id, int& x, int& y) {
  Window* w = Find(id);
  if (!w || !w->Shown || !Usable()) return false;
  X11State& s = X11();
  auto* r = xcb_translate_coordinates_reply(
      s.Connection, xcb_translate_coordinates(s.Connection, w->Xid, s.Screen->root, 0, 0), nullptr);
  if (!r) return false;
  x = r->dst_x, y = r->dst_y;
  std::free(r);
  return true;
}

// The screen's, decided with the first window: X11 has one scale for all of them.
int WindowScale(int id) {
  return Find(id) ? X11().Scale * 120 : 120;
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

}  // namespace backend::x11
