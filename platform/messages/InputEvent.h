#pragma once
// Input for a window, typed as the window system's driver reports it and as the queue carries it
// to the form: no message packing on the way.
#include <cstdint>

enum class TInputKind : std::uint8_t {
  MouseDown,
  MouseUp,
  MouseMove,
  KeyDown,
  KeyUp,
  Close,
  Expose,
  FocusIn,         // the keys come to this window now
  FocusOut,        // the keys go to another window now: a press by key comes to nothing
  Unmapped,        // the window is no longer shown (by the program or by another): no press holds
  ScaleChanged,    // the window system shows the window at another scale (Scale)
  TitleBarChanged  // the title bar the form draws came, went or changed: drawn again
};

// Modifier and held-button bits of an event.
constexpr unsigned kModShift = 1, kModCtrl = 2, kModAlt = 4;
constexpr unsigned kHeldLeft = 1, kHeldRight = 2, kHeldMiddle = 4;

struct TInputEvent {
  TInputKind Kind = TInputKind::MouseMove;
  int Window = 0;             // the driver's window id
  int X = 0, Y = 0;           // client coordinates (may lie outside while a button is held)
  int Width = 0, Height = 0;  // Expose: the rectangle at X, Y that must be shown again
  int Button = 0;             // 0 left, 1 right, 2 middle
  unsigned Held = 0;          // kHeld* bits, as of the event
  unsigned Mods = 0;          // kMod* bits
  // Keys: the driver gives the keysym (xkb's names and values, the same numbers as X11's), the
  // window layer the Windows virtual-key code it stands for, 0 when it has none.
  std::uint32_t Keysym = 0;
  int Key = 0;
  std::uint32_t Code = 0;  // the key's hardware code (X11's keycode), 0 when the driver has none
  int Scale = 0;           // ScaleChanged: the window's scale in 120ths
  std::uint32_t Time = 0;  // milliseconds (the window system's clock)
  bool Double = false;     // MouseDown: the second press of a double click
  // KeyDown: the key was held already, auto-repeating or down since before the window had the
  // keys.
  bool Repeat = false;
};
