#pragma once
// The window system: top-level windows with a software framebuffer, and their input. The only
// part of the platform that talks to it, through a driver: a table of the calls below, loaded
// from its module and chosen when the program first needs the window system (X11 through XCB,
// or Wayland natively where a compositor serves it). The X display is opened with the first
// window, so programs that never open one never touch it.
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
  bool OwnScale = false;  // the form draws at the screen's scale itself: no blocks
  // What the window manager puts around it: a frame with a title, its close box, its minimise
  // box. The windows have a fixed size: never a maximise box, nor resize handles.
  bool Framed = true;
  bool CloseBox = true;
  bool MinimizeBox = true;
};

// The window class (WM_CLASS) of the windows created afterwards: instance and class names.
void SetWindowClass(const std::string& instance, const std::string& cls);
// 0 when no window can be created (no display); the reason goes to stderr once.
int CreateWindow(const WindowDesc& desc);
void DestroyWindow(int id);
// Hiding withdraws the window; showing a window shown before asks for it to be active again.
void ShowWindow(int id, bool show);
void SetTitle(int id, const std::string& utf8);
void MoveWindow(int id, int left, int top);
// Puts the window above the others (a dialog whose owner was clicked, without a window manager).
void RaiseWindow(int id);
// argb: w * h pixels, 0xAARRGGBB.
void SetIcon(int id, const std::uint32_t* argb, int w, int h);
// The window's framebuffer: w * h 0x00RRGGBB words (stride in pixels) drawn on in place, or null.
std::uint32_t* WindowPixels(int id, int w, int h, int& stride);
// Shows the rectangles of the framebuffer (pixels: WindowPixels' own, or another of w * h). Not
// before the window's first Expose since it was shown: that Expose asks for what it shows.
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count);
// Where the window's client area is on the screen (screen pixels), and how many screen pixels
// the side of one of its form's pixels takes; false when it is not on the screen. Asks the
// server: for the rare reader (a screen reader asking where a control is), not for painting.
bool WindowPlace(int id, int& x, int& y, int& scale);
// True while the window has the keyboard's input. Asks the server, as WindowPlace.
bool HasInputFocus(int id);
// Size of the screen the windows open on, in the forms' pixels; false when there is no display.
bool ScreenSize(int& w, int& h);
// The screen's scale, decided once when the display is opened: the windows are that many times
// the forms' size, each of the forms' pixels a block, and mouse positions come in the forms'
// pixels. 1 without a display.
int Scale();

// The descriptor that becomes readable when events arrive; -1 while no display is open.
int ConnectionFd();
// Sends what is pending and hands every waiting event to sink.
void PollEvents(const std::function<void(const Event&)>& sink);
// True once the display server has closed the connection: the desktop session is over.
bool DisplayLost();

// What a driver fills: one entry for each call above, with the same meaning.
struct Driver {
  void (*SetWindowClass)(const std::string& instance, const std::string& cls);
  int (*CreateWindow)(const WindowDesc& desc);
  void (*DestroyWindow)(int id);
  void (*ShowWindow)(int id, bool show);
  void (*SetTitle)(int id, const std::string& utf8);
  void (*MoveWindow)(int id, int left, int top);
  void (*RaiseWindow)(int id);
  bool (*WindowPlace)(int id, int& x, int& y, int& scale);
  bool (*HasInputFocus)(int id);
  void (*SetIcon)(int id, const std::uint32_t* argb, int w, int h);
  std::uint32_t* (*WindowPixels)(int id, int w, int h, int& stride);
  void (*Present)(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
                  int count);
  bool (*ScreenSize)(int& w, int& h);
  int (*Scale)();
  int (*ConnectionFd)();
  void (*PollEvents)(const std::function<void(const Event&)>& sink);
  bool (*DisplayLost)();
};

}  // namespace backend
