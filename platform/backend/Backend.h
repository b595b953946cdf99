#pragma once
// The window system: top-level windows with a software framebuffer, and their input. The only
// part of the platform that talks to it, through a driver (Driver.h) chosen by name when the
// program first needs one: the one TZV_DRIVER names, else the most preferred one whose window
// system is there. The display is opened with the first window, so programs that never open
// one never touch it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/TRect.h"
#include "platform/messages/InputEvent.h"

namespace backend {

// Input comes in the queue's own typed record, so that it reaches the form as it left the driver.
using Event = TInputEvent;
using EventKind = TInputKind;

struct WindowDesc {
  std::string TitleUtf8;
  int ClientWidth = 0, ClientHeight = 0;  // in the form's pixels, as Left and Top
  int Left = 0, Top = 0;
  bool Centered = false;  // Left, Top centre it: the window manager centres its frame instead
  int Owner = 0;          // a dialog's owner window: kept above it, modal, typed as a dialog
  std::string Instance, ClassName;  // SetWindowClass's, filled by the seam
  bool OwnScale = false;            // the form draws at the screen's scale itself: no blocks
  // What the window manager puts around it: a frame with a title, its close box, its minimise
  // box. The windows have a fixed size: never a maximise box, nor resize handles.
  bool Framed = true;
  bool CloseBox = true;
  bool MinimizeBox = true;
};

// The window class of the windows created afterwards (WM_CLASS; a Wayland app_id): instance
// and class names. Kept here until a window is made: it chooses no driver.
void SetWindowClass(const std::string& instance, const std::string& cls);
// 0 when no window can be created (no display); the reason goes to stderr once.
int CreateWindow(const WindowDesc& desc);
void DestroyWindow(int id);
// Hiding withdraws the window; showing a window shown before asks for it to be active again.
void ShowWindow(int id, bool show);
void SetTitle(int id, const std::string& utf8);
// argb: w * h pixels, 0xAARRGGBB.
void SetIcon(int id, const std::uint32_t* argb, int w, int h);
// The window's framebuffer: w * h 0x00RRGGBB words (stride in pixels) drawn on in place, or null.
std::uint32_t* WindowPixels(int id, int w, int h, int& stride);
// Shows the rectangles of the framebuffer (pixels: WindowPixels' own, or another of w * h). Not
// before the window's first Expose since it was shown: that Expose asks for what it shows. Where
// the form draws the window's title bar (GetTitleBar), the part of a rectangle above the client
// area, from y = -Height, shows the bar's pixels (TitleBarPixels').
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count);
// The window's scale, in 120ths: 120 is one pixel of the window system per form pixel. Each
// window has its own; a change arrives as a ScaleChanged input. 120 without a window.
int WindowScale(int id);
// The scale, in 120ths, a window made now is expected to get (120 without a display).
int NewWindowScale();

// What a window system may lack. Without Place the window system places the windows (a
// centred form is only asked to be centred), without Raise it keeps a dialog above its owner
// itself, and without TitleBar it frames the windows itself, or leaves them bare.
enum class Capability : std::uint8_t {
  Place,     // ScreenSize, MoveWindow, WindowPlace: the screen and where windows are on it
  Raise,     // RaiseWindow
  TitleBar,  // GetTitleBar, TitleBarPixels: a bar the form draws where the system draws none
};
bool Has(Capability c);
// Size of the screen the windows open on, in the forms' pixels; false when there is no display
// or no Place.
bool ScreenSize(int& w, int& h);
void MoveWindow(int id, int left, int top);
// Where the window's client area is on the screen, in the screen's pixels; false when it is not
// on the screen or there is no Place. Asks the server: for the rare reader (a screen reader
// asking where a control is), not for painting.
bool WindowPlace(int id, int& x, int& y);
// Puts the window above the others (a dialog whose owner was clicked, without a window manager).
void RaiseWindow(int id);
// Where the window system numbers places in the window's own pixels (Wayland's surface
// coordinates): the whole window's size and its client area within it, in those pixels; false
// where it numbers them in the screen's, or without the window.
bool WindowUnits(int id, int& w, int& h, TRect& client);

// Where the window system frames no window but wants one framed (a Wayland compositor that
// draws no decorations: weston, GNOME's), the form draws the title bar itself: Height rows of
// the form's pixels just above the client area and as wide as it, at y from -Height to 0 of the
// client's coordinates, which stay what they are without it. The driver says how high, where
// the close box lies and whether it is held, and handles the pointer on the bar itself, so that
// the form's controls never see it: a press on the close box holds it down while the pointer
// stays over it, and its release there closes the window as the window system's own close does
// (a Close input); a press elsewhere on the bar lets the user drag the window. Each change (the
// bar comes or goes, the close box is held or let go) arrives as a TitleBarChanged input.
struct TitleBar {
  int Height = 0;  // in the form's pixels; 0: no bar to draw
  TRect CloseBox;  // in the bar's pixels, from its top-left corner; empty: none
  bool ClosePressed = false;
};
// The bar the form draws for the window; false (bar left empty) when it draws none: the window
// system frames the window, or it has no frame, or no TitleBar.
bool GetTitleBar(int id, TitleBar& bar);
// The bar's pixels: the client area's width x Height 0x00RRGGBB words (stride in pixels), drawn
// on in place; null without a bar.
std::uint32_t* TitleBarPixels(int id, int& stride);

// The descriptor that becomes readable when events arrive; -1 while no display is open.
int ConnectionFd();
// Sends what is pending and hands every waiting event to sink.
void PollEvents(const std::function<void(const Event&)>& sink);
// True once the display server has closed the connection: the desktop session is over.
bool DisplayLost();

// The name of the driver in use, choosing it now if none was chosen yet.
const char* DriverName();

}  // namespace backend
