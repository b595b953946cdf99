#pragma once
// The keyboard focus of a window among its push-button controls: Tab, Shift+Tab and the
// arrows move it, Enter and Space press the control it rests on through the window's one press
// and release path, the mouse's. The focus belongs to the window, not to the controls: a control
// keeps no state of it, and its mark is drawn over the control's painting by the window.
#include <cstdint>
#include <vector>

#include "platform/classes/TEvent.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TRect.h"
#include "platform/rtl/TColor.h"

class TControl;
class TWinControl;

// Windows virtual-key codes of the keys the focus answers.
constexpr std::uint16_t VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                        VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;

// What a control needs to take the keyboard focus.
class TFocusable {
 public:
  virtual ~TFocusable() = default;
  // A point (client coordinates) where a left press and release click the control.
  virtual TPoint KeyPressPoint() const = 0;
  // The focus mark: its pixels in client coordinates, all of them on pixels that the control's
  // own painting covers (so that any repaint of the control removes the mark), and its colour.
  virtual void FocusMark(std::vector<TPoint>& dots, TColor& colour) const = 0;
};

// The contrast ratio of two colours (0x00RRGGBB) as WCAG counts it: 1 to 21.
double ContrastRatio(std::uint32_t a, std::uint32_t b);

class TKeyboardFocus {
 public:
  explicit TKeyboardFocus(TWinControl& window) : window_(window) {}

  // A key went down; false when the focus has no use for it. Tab, Shift+Tab and the arrows move
  // the focus (to the first or the last control when none has it yet); Enter and Space press
  // the focused control. A repeat (the key
  // was held already: auto-repeat, or held since before the window had the keys) moves the focus
  // as a press does, and presses nothing.
  bool KeyDown(std::uint16_t key, TShiftState shift, bool repeat = false);
  // The release of the key that pressed the control clicks it.
  bool KeyUp(std::uint16_t key);
  // A control is held down by a key: the window's press is the key's until the release, or until
  // the window cancels it.
  bool Pressing() const;

  // The focused control, or null (none yet, or it is no longer visible and enabled).
  TControl* Focused() const;
  // Gives c the focus; its mark shows at once when marked, else as it did (from the first key
  // the focus answers). False when c cannot take it (not a visible, enabled, focusable child).
  bool Focus(TControl* c, bool marked);
  bool Marked() const { return marked_; }
  // The controls that can take the focus (visible, enabled, focusable children of the window)
  // in visual order: rows from the top, each row from the left; a control belongs to the row
  // of the first one when its vertical centre lies within that one's height.
  std::vector<TControl*> Order() const;

  // Draws the mark, once shown, over the focused control when one of changed (client coordinates)
  // meets it, and returns the control's rectangle then (empty otherwise). Each pixel of the mark
  // takes the mark's colour where that stands out at least 3:1 from the pixel it covers, and black
  // or white, whichever stands out more, where it does not: a mark a pupil can find on any
  // face, pressed or not.
  TRect DrawMark(const TSurface& surface, const std::vector<TRect>& changed) const;

 private:
  bool IsChild(const TControl* c) const;
  void MoveTo(TControl* c);
  TControl* Step(int delta) const;
  // Where an arrow goes: among the controls whose centre lies past the focused one's edge that
  // way, the nearest of those level with it (sharing some of its height, or of its width), else
  // the nearest of all; the focused one stays when none lies that way.
  TControl* Nearest(std::uint16_t arrow) const;

  TWinControl& window_;
  TControl* focused_ = nullptr;
  std::uint16_t pressKey_ = 0;
  bool marked_ = false;
};
