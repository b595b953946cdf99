#pragma once
// The window system: top-level windows with a software framebuffer, and their input. The only
// part of the platform that knows SDL. Video starts with the first window, so programs that
// never open one never touch the display.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/TRect.h"

namespace backend {

enum class EventKind : std::uint8_t {
  MouseDown,
  MouseUp,
  MouseMove,
  KeyDown,
  KeyUp,
  Close,
  Expose
};

// Modifier and held-button bits of an event.
constexpr unsigned kModShift = 1, kModCtrl = 2, kModAlt = 4;
constexpr unsigned kHeldLeft = 1, kHeldRight = 2, kHeldMiddle = 4;

struct Event {
  EventKind Kind = EventKind::MouseMove;
  int Window = 0;
  int X = 0, Y = 0;        // client coordinates (may lie outside while the mouse is captured)
  int Button = 0;          // 0 left, 1 right, 2 middle
  unsigned Held = 0;       // kHeld* bits
  unsigned Mods = 0;       // kMod* bits
  int Key = 0;             // Windows virtual-key code, 0 when it has none
  std::uint32_t Time = 0;  // milliseconds
};

struct WindowDesc {
  std::string TitleUtf8;
  int ClientWidth = 0, ClientHeight = 0;
  int Left = 0, Top = 0;
  bool Centered = false;
};

// The X11 class (WM_CLASS) and application name of the windows created afterwards.
void SetAppName(const std::string& utf8);
// 0 when no window can be created (no display); the reason goes to stderr once.
int CreateWindow(const WindowDesc& desc);
void DestroyWindow(int id);
void ShowWindow(int id, bool show);
void SetTitle(int id, const std::string& utf8);
void MoveWindow(int id, int left, int top);
// argb: w * h pixels, 0xAARRGGBB.
void SetIcon(int id, const std::uint32_t* argb, int w, int h);
// Copies the rectangles of a 0x00RRGGBB framebuffer to the window and shows them.
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count);
// The window's own framebuffer when its pixels are 0x00RRGGBB words that can be drawn on in
// place (stride in pixels), else null: then the caller draws elsewhere and Presents a copy.
std::uint32_t* WindowPixels(int id, int w, int h, int& stride);
// Size of the screen the windows open on; false before video has started.
bool ScreenSize(int& w, int& h);

// Hands every waiting event to sink; does nothing while no window was ever opened.
void PollEvents(const std::function<void(const Event&)>& sink);
// Waits up to timeoutMs for an event (sleeps when video has not started).
void WaitEvent(int timeoutMs);
bool VideoStarted();
// True once the display server has closed the connection: the desktop session is over.
bool DisplayLost();

}  // namespace backend
