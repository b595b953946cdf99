#pragma once
// What a window system's driver fills: its name, when to choose it, and the calls of Backend.h,
// entry by entry. A driver lives in a folder of its own under platform/backend/ and registers
// itself there with tzv_backend_driver() in its CMakeLists.txt; its table is found by name, never
// through a header, so nothing but the seam ever calls it.
//
// Fill the table with designated initialisers. An entry a window system cannot honour is left
// out (null): the seam answers the caller that the capability is missing rather than pretend.
//
// Ids are the driver's own, from 1. Every size, place and mouse position is in the form's pixels;
// the driver shows each of them as a block of scale x scale pixels of its own, except in windows
// whose desc says OwnScale (the form draws at the window's scale itself).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/backend/Backend.h"

namespace backend {

struct Driver {
  const char* Name = nullptr;  // what TZV_DRIVER names: "x11", "wayland"
  // Tried from the highest when TZV_DRIVER does not choose.
  int Preference = 0;
  // Whether this window system is there to be used: asked once, while choosing, of each driver
  // but the last one left. Null: always. Reports on stderr only what a user must know (a
  // compositor that answered and failed), never that the system is absent.
  bool (*Available)() = nullptr;

  // Windows.
  int (*CreateWindow)(const WindowDesc& desc) = nullptr;
  void (*DestroyWindow)(int id) = nullptr;
  // Hiding withdraws the window. Showing a window shown before asks the window system for it to
  // be active again (a menu coming back after its program).
  void (*ShowWindow)(int id, bool show) = nullptr;
  void (*SetTitle)(int id, const std::string& utf8) = nullptr;
  void (*SetIcon)(int id, const std::uint32_t* argb, int w, int h) = nullptr;
  std::uint32_t* (*WindowPixels)(int id, int w, int h, int& stride) = nullptr;
  void (*Present)(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
                  int count) = nullptr;
  // The window system's scale for the window, in 120ths (120: one pixel per pixel; 180: 150 %).
  // When it changes the driver sends a ScaleChanged input with the new value.
  int (*WindowScale)(int id) = nullptr;
  // The scale, in 120ths, a window made now is expected to get: for a form that lays itself
  // out at its scale before its window exists. Its ScaleChanged corrects a wrong guess.
  int (*NewWindowScale)() = nullptr;

  // Events. Input arrives typed (InputEvent.h): keys as keysyms, the keyboard focus as FocusIn
  // and FocusOut, never asked for.
  int (*ConnectionFd)() = nullptr;
  void (*PollEvents)(const std::function<void(const Event&)>& sink) = nullptr;
  bool (*DisplayLost)() = nullptr;

  // Capabilities: global placement (Capability::Place) and raising (Capability::Raise).
  bool (*ScreenSize)(int& w, int& h) = nullptr;
  void (*MoveWindow)(int id, int left, int top) = nullptr;
  // Where the client area is on the screen, in the screen's pixels; false when it is not shown.
  bool (*WindowPlace)(int id, int& x, int& y) = nullptr;
  void (*RaiseWindow)(int id) = nullptr;
  // Where places are numbered from the window's corner in the window's own pixels rather than
  // the screen's (Wayland's surface coordinates, whatever the buffer's scale): the window's size
  // and the client area's rectangle within it, in those pixels. Null where they are the screen's.
  bool (*WindowUnits)(int id, int& w, int& h, TRect& client) = nullptr;

  // Capability::TitleBar: the bar the form draws where the window system frames no window
  // (Backend.h). The driver handles the pointer on it and keeps it from the form's input; its
  // Present takes the bar's rectangles above the client area.
  bool (*GetTitleBar)(int id, TitleBar& bar) = nullptr;
  std::uint32_t* (*TitleBarPixels)(int id, int& stride) = nullptr;
};

}  // namespace backend
