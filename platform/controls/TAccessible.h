#pragma once
// What a control or a form tells assistive technology (a screen reader, a switch) about
// itself, and the one call by which it says that some of that changed. Nothing here knows how
// it travels: until something listens, a change costs the test of one pointer.
#include <cstdint>

#include "platform/rtl/ShortString.h"

class TControl;

enum class TAccessibleRole : std::uint8_t { Frame, Alert, PushButton, Label };

// A control that does not derive from it (the tiled background) is not shown to a screen
// reader at all.
class TAccessibleControl {
 public:
  virtual ~TAccessibleControl() = default;
  virtual TAccessibleRole AccessibleRole() const = 0;
  // A button's caption as drawn, a window's title, a label's text.
  virtual ShortString AccessibleName() const = 0;
  // Held down: pressed by the mouse, a key or its group.
  virtual bool AccessiblePressed() const { return false; }
  // The text the control shows, for reading through it ("" when it has none).
  virtual ShortString AccessibleText() const { return {}; }
};

enum class TAccessibleChange : std::uint8_t {
  Shown,      // the control or form became visible
  Hidden,     // ... or hidden
  Enabled,    // enabled or disabled
  Named,      // its name changed
  Focused,    // it took the keyboard focus of its window
  Pressed,    // it went down or came up
  Activated,  // a form's window got or lost the keyboard (TForm::HasInputFocus says which)
  Destroyed,  // it is being freed: nothing of it may be kept
};

// A key as the window system reported it, offered to assistive technology before the window
// acts on it.
struct TAccessibleKey {
  bool Pressed = true;       // false: released
  std::uint32_t Keysym = 0;  // X11's (and xkb's) keysym
  std::uint32_t Code = 0;    // the hardware key code, 0 when unknown
  unsigned Mods = 0;         // kMod* bits (InputEvent.h)
  std::uint32_t Time = 0;    // milliseconds, the window system's clock
};

class TAccessibleSink {
 public:
  virtual ~TAccessibleSink() = default;
  virtual void Changed(TControl& control, TAccessibleChange change) = 0;
  // True when assistive technology took the key for itself (a screen reader's own command):
  // the window then does nothing with it.
  virtual bool KeyOffered(const TAccessibleKey&) { return false; }
};

namespace accessible {

// The listener, or null; at most one.
void SetSink(TAccessibleSink* sink);
TAccessibleSink* Sink();
inline void Changed(TControl& control, TAccessibleChange change) {
  if (TAccessibleSink* s = Sink()) s->Changed(control, change);
}
inline bool KeyOffered(const TAccessibleKey& key) {
  TAccessibleSink* s = Sink();
  return s && s->KeyOffered(key);
}

}  // namespace accessible
