#pragma once
// What the Wayland driver's files share: the connection's globals, its windows and the calls one
// concern makes of another. Only the driver includes it.
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

// Generated from wayland-protocols' XML by the build.
#include <fractional-scale-v1-client.h>
#include <viewporter-client.h>
#include <xdg-activation-v1-client.h>
#include <xdg-decoration-unstable-v1-client.h>
#include <xdg-output-unstable-v1-client.h>
#include <xdg-shell-client.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backend/Driver.h"
#include "platform/backend/HeldKeys.h"

namespace backend::wl {

// One of the buffers a window's frames go out in: one, and another only while the compositor
// still holds it as a frame must be drawn.
struct Buffer {
  wl_buffer* Handle = nullptr;
  std::uint32_t* Data = nullptr;  // Width x Height device pixels, mapped shared memory
  std::size_t Bytes = 0;
  int Width = 0, Height = 0;
  bool Busy = false;  // attached and not yet released: the compositor may still read it
  // What changed (the frame's pixels, Window::FrameHeight) since this buffer last was brought up
  // to date.
  std::vector<TRect> Behind;
};

struct Output {
  wl_output* Handle = nullptr;
  zxdg_output_v1* Logical = nullptr;
  std::uint32_t Name = 0;  // the registry's
  int Scale = 1;
  int Width = 0, Height = 0;  // the current mode, in the output's pixels
  int LogicalWidth = 0;       // its width in surface pixels (xdg-output), 0 when not told
};

struct Window {
  wl_surface* Surface = nullptr;
  xdg_surface* XdgSurface = nullptr;
  xdg_toplevel* Toplevel = nullptr;
  zxdg_toplevel_decoration_v1* Decoration = nullptr;
  wp_viewport* Viewport = nullptr;
  bool Viewported = false;  // the viewport gives the surface its size (a fractional scale)
  wp_fractional_scale_v1* Fractional = nullptr;
  int Width = 0, Height = 0;  // the form's pixels
  int Own = 1;  // the form's pixels per surface pixel: a form that draws at the scale itself
  // Width x Height: what the form draws on where its pixels are not the buffer's (another scale);
  // null where the form draws straight into Buffers[Drawing].
  std::uint32_t* Pixels = nullptr;
  WindowDesc Desc;  // its class names the application (app_id)
  std::string Title;
  // Device pixels per surface pixel, in 120ths: from the fractional scale where the compositor
  // tells it, else the largest integer scale of the outputs the surface is on.
  int Scale120 = 120;
  bool FractionalKnown = false;
  std::set<wl_output*> Outputs;
  static constexpr int kBuffers = 3;  // a third only while the compositor holds two
  Buffer Buffers[kBuffers];
  int Drawing = -1;              // drawn on straight: the buffer the form draws on, never one held
  bool Handed = false;           // its pixels were handed out since the last present
  bool Sized = false;            // its scale was worked out once
  wl_callback* Frame = nullptr;  // asked with the last commit; the next waits for it
  std::vector<TRect> Changed;    // shown since the last commit, the frame's pixels
  bool Shown = false, ShownBefore = false;
  bool Configured = false;  // the role's first configure was answered: frames may be attached
  bool Activated = false;   // the compositor says it has the keyboard
  // The decoration mode the compositor last configured (zxdg_toplevel_decoration_v1's enum), 0
  // until it says, and the one it asked for in the configure not yet applied.
  std::uint32_t Mode = 0, PendingMode = 0;
  // The title bar the form draws where the compositor draws no frame (WaylandTitleBar.cpp):
  // Bar rows of the form's pixels above the client area (0: none). The frame is the bar's rows
  // then the client area's, as the buffers hold them; where the form draws straight into a
  // buffer the bar is that buffer's first rows, else it draws on BarPixels (Width x Bar) as on
  // Pixels.
  int Bar = 0;
  std::uint32_t* BarPixels = nullptr;
  TRect CloseBox;  // in the bar's pixels; empty without a close box
  bool ClosePressed = false;
  int SurfaceWidth() const { return (Width + Own - 1) / Own; }
  int SurfaceHeight() const { return (Height + Own - 1) / Own; }
  int DeviceWidth() const { return (SurfaceWidth() * Scale120 + 60) / 120; }
  int DeviceHeight() const { return (SurfaceHeight() * Scale120 + 60) / 120; }
  // The bar's rows of the surface and of the buffer, above the client area's.
  int BarSurfaceHeight() const { return (Bar + Own - 1) / Own; }
  int BarDeviceHeight() const { return (BarSurfaceHeight() * Scale120 + 60) / 120; }
  // The whole surface and buffer: the bar, then the client area.
  int FrameHeight() const { return Bar + Height; }
  int FrameSurfaceHeight() const { return BarSurfaceHeight() + SurfaceHeight(); }
  int FrameDeviceHeight() const { return BarDeviceHeight() + DeviceHeight(); }
  // The form's pixels are the buffer's: it draws straight into it.
  bool Straight() const { return DeviceWidth() == Width && DeviceHeight() == Height; }
};

struct WaylandState {
  bool Opened = false, Failed = false, Lost = false;
  wl_display* Display = nullptr;
  wl_registry* Registry = nullptr;
  wl_compositor* Compositor = nullptr;
  wl_shm* Shm = nullptr;
  xdg_wm_base* WmBase = nullptr;
  wl_seat* Seat = nullptr;
  wp_viewporter* Viewporter = nullptr;
  wp_fractional_scale_manager_v1* FractionalManager = nullptr;
  zxdg_decoration_manager_v1* DecorationManager = nullptr;
  xdg_activation_v1* Activation = nullptr;
  zxdg_output_manager_v1* OutputManager = nullptr;
  std::vector<Output> Outputs;
  std::map<int, Window> Windows;
  std::map<wl_surface*, int> BySurface;
  int NextId = 1;
  std::deque<Event> Events;  // translated while the compositor's events were dispatched
  std::string StartToken;    // XDG_ACTIVATION_TOKEN we were started with, until the first show
  // The sync after the globals were bound: until it is done, what they say of themselves (the
  // outputs' scale, the seat's devices) may still be on its way (Settle).
  wl_callback* Settling = nullptr;
  // Shared memory for the first window's first buffer, made and faulted in while that sync is on
  // its way; taken by the first buffer of its size.
  struct {
    int Fd = -1;
    void* Data = nullptr;
    std::size_t Bytes = 0;
  } Early;

  // Input (WaylandInput.cpp).
  wl_keyboard* Keyboard = nullptr;
  wl_pointer* Pointer = nullptr;
  xkb_context* Xkb = nullptr;
  xkb_keymap* Keymap = nullptr;
  xkb_state* KeyState = nullptr;
  // The compositor's keymap as it sent it, compiled when a key first needs it: after the first
  // frame, where the compile delays nothing.
  void* KeymapText = nullptr;
  std::size_t KeymapSize = 0;
  int KeyWindow = 0, PointerWindow = 0;
  int PointerX = 0, PointerY = 0;  // the form's pixels
  // Where the pointer is on its window's surface (surface pixels), bar included.
  wl_fixed_t SurfaceX = 0, SurfaceY = 0;
  // The window whose title bar took the press the buttons held now began with (0: none), and
  // whether that press was on its close box.
  int BarWindow = 0;
  bool BarClose = false;
  unsigned Buttons = 0;           // kHeld* bits
  std::uint32_t EnterSerial = 0;  // the pointer's, for its cursor
  std::uint32_t InputSerial = 0;  // of the last press or key, for activation requests
  wl_cursor_theme* CursorTheme = nullptr;
  int CursorScale = 0;
  wl_surface* CursorSurface = nullptr;
  HeldKeys Keys;
};

WaylandState& Wl();
// Connects and binds what the driver needs; false, with the reason, where the compositor cannot
// serve it.
bool Open(std::string& reason);
// Waits for what the bound globals say of themselves, asked for as Open ended.
void Settle();
// Opened now or before; false with the reason said once.
bool OpenOrSay();
bool Usable();
Window* Find(int id);
int WindowOf(wl_surface* surface);
void Push(const Event& e);
// Marks a phase of the start the first time it is reached (bench/phases).
void PhaseMarkOnce(const char* name);
// The largest integer scale of the outputs known.
int OutputScale();
// An output's scale in 120ths: where the compositor has no fractional-scale protocol but tells
// the output's size in surface pixels (xdg-output) and can size a surface apart from its buffer
// (viewporter), the real ratio of the two (180 at 150 %, where wl_output says 2); else its whole
// scale.
int OutputScale120(const Output& o);

// Windows (WaylandWindows.cpp).
int CreateWindow(const WindowDesc& desc);
void DestroyWindow(int id);
void ShowWindow(int id, bool show);
void SetTitle(int id, const std::string& utf8);
void SetIcon(int id, const std::uint32_t* argb, int w, int h);
int WindowScale(int id);
// The surface's size and the client area within it, below the bar, in surface pixels.
bool WindowUnits(int id, int& w, int& h, TRect& client);
// The scale of a window changed (another output, another fractional scale): drawn again.
void Rescale(Window& win);
// The window is closed as the compositor's own close asks (xdg_toplevel.close): a Close input.
void PushClose(int id);

// The title bar the form draws (WaylandTitleBar.cpp).
// Gives the window the bar its frame needs now: one where the compositor draws no frame (no
// decoration manager, or its client-side mode) around a framed window, else none. Sizes the
// toplevel and the buffers for it; a change reaches the form as a TitleBarChanged input.
void SettleTitleBar(Window& win);
void FreeTitleBar(Window& win);
// The bar a framed window gets where the compositor offers no decoration manager, in the form's
// pixels for a form of own pixels per surface pixel: what its first buffer is made for.
int TitleBarHeight(const WindowDesc& desc, int own);
bool GetTitleBar(int id, TitleBar& bar);
// Whether a surface position lies on the window's bar.
bool OnTitleBar(const Window& win, wl_fixed_t y);
// The pointer on a bar: a press there (left button, none held before), the pointer moved or a
// button let go while such a press holds; serial is the press's.
void TitleBarPress(int id, Window& win, int button, std::uint32_t serial);
void TitleBarMotion(Window& win);
void TitleBarRelease(Window& win, int button);
// The compositor took the pointer from the window (a move began): the bar's press is over.
void TitleBarLeave();

// Framebuffer and frames (WaylandFramebuffer.cpp).
void FreeBuffers(Window& win);
// Makes and faults in the memory of a first buffer of w x h pixels (Early), while the compositor
// answers; DropEarly lets it go where no buffer took it.
void PrepareFrame(int w, int h);
void DropEarly();
bool HasBuffer(const Window& win);
// After a change of scale: the form draws straight into the buffers where its pixels are the
// buffer's, else into pixels of its own scaled into them; what it drew is kept across.
void FitScale(Window& win);
// The bar becomes bar rows high: the client area's pixels stay, the bar's start blank for the
// form to draw.
void SetBarHeight(Window& win, int bar);
std::uint32_t* WindowPixels(int id, int w, int h, int& stride);
std::uint32_t* TitleBarPixels(int id, int& stride);
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count);
// Sends what changed, when a buffer and the compositor's frame allow it.
void Draw(Window& win);

// Input (WaylandInput.cpp).
void BindSeat(wl_registry* registry, std::uint32_t name, std::uint32_t version);
void ForgetWindowInput(int id);
void PollEvents(const std::function<void(const Event&)>& sink);

}  // namespace backend::wl
