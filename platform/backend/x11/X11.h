#pragma once
// What the X11 driver's files share: the connection's state, its windows, the atoms it interns
// and the calls one concern makes of another. Only the driver includes it.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/Driver.h"
#include "platform/backend/HeldKeys.h"

namespace backend::x11 {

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

struct Window {
  xcb_window_t Xid = 0;
  int Width = 0, Height = 0;        // the form's pixels
  int Scale = 1;                    // each shown as Scale x Scale pixels of the screen
  std::uint32_t* Pixels = nullptr;  // Width x Height: what the form draws on
  // The memory the server reads, in the segment Seg (0: none, PutImage instead): Pixels at
  // scale 1; at a larger scale two bands of BandRows rows widened Scale times, used in turn.
  std::uint32_t* Shared = nullptr;
  xcb_shm_seg_t Seg = 0;
  xcb_pixmap_t Band = 0;      // at scale > 1 without SHM: widened rows, repeated from here
  xcb_pixmap_t Backdrop = 0;  // the frame when last hidden, the window's background since
  int BandRows = 0;
  // Of each shared band, the round trip after its last put: until it is answered the server
  // may still be reading the band.
  unsigned int BandSync[2] = {};
  int NextBand = 0;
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
  std::vector<std::uint32_t> Widened;  // rows on their way to a window's band (no SHM)
  // The keyboard's first keysym of each key code, read with the first key event.
  std::vector<xcb_keysym_t> Keysyms;
  xcb_keycode_t MinKeycode = 0;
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
  // The work area the window manager leaves beside its panels, on each desktop, and the current
  // desktop: asked with the display, read with the first window.
  xcb_get_property_cookie_t WorkareaCookie = {}, DesktopCookie = {};
  bool WorkareaRead = false;
  TRect Workarea;
  std::deque<xcb_generic_event_t*> Held;  // events read while waiting for something else
  HeldKeys Keys;                          // while one of the windows has the keyboard
};

// The connection (X11Connection.cpp): opened once, with the first window or question.
X11State& X11();
bool Open();
// False once the connection has failed or the server has closed it.
bool Usable();
Window* Find(int id);

// Windows and the window manager's protocol (X11Windows.cpp).
void SendToRoot(xcb_window_t about, xcb_atom_t type, const std::uint32_t (&data)[5]);
int CreateWindow(const WindowDesc& desc);
void DestroyWindow(int id);
void ShowWindow(int id, bool show);
void SetTitle(int id, const std::string& utf8);
void MoveWindow(int id, int left, int top);
void RaiseWindow(int id);
bool WindowPlace(int id, int& x, int& y);
int WindowScale(int id);
void SetIcon(int id, const std::uint32_t* argb, int w, int h);

// The framebuffer and presenting (X11Framebuffer.cpp).
void MakeFramebuffer(Window& win);
void FreeFramebuffer(Window& win, bool connected);
// Before the window is hidden: its frame becomes its background, drawn by the server on return.
void KeepFrame(Window& win);
std::uint32_t* WindowPixels(int id, int w, int h, int& stride);
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count);

// Input and keys (X11Input.cpp).
void PollEvents(const std::function<void(const Event&)>& sink);

// The screen (X11Connection.cpp).
bool ScreenSize(int& w, int& h);
int NewWindowScale();
int ConnectionFd();
bool DisplayLost();

}  // namespace backend::x11
