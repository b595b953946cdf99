#include "platform/controls/TKeyboardFocus.h"

#include <algorithm>
#include <cmath>

#include "platform/controls/TAccessible.h"
#include "platform/controls/TWinControl.h"

namespace {

// Twice the centre, so that it stays whole.
int CentreX2(const TControl& c) {
  return 2 * c.Left() + c.Width();
}
int CentreY2(const TControl& c) {
  return 2 * c.Top() + c.Height();
}

// Relative luminance, 0 for black to 1 for white: each channel is made linear before it is
// weighted, and the weights add up to 1.
double Luminance(std::uint32_t c) {
  auto channel = [](std::uint32_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
         0.0722 * channel(c & 0xFF);
}

// Where a key presses c, in its window's client coordinates (nowhere for a control that cannot
// take the focus).
TPoint KeyPoint(const TControl* c) {
  const auto* f = dynamic_cast<const TFocusable*>(c);
  if (!f) return {};
  const TPoint p = f->KeyPressPoint();
  return {c->Left() + p.X, c->Top() + p.Y};
}

}  // namespace

// The order of the arguments does not matter. Black and white give (1 + 0.05) / (0 + 0.05) = 21,
// equal colours 1.
double ContrastRatio(std::uint32_t a, std::uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool TKeyboardFocus::IsChild(const TControl* c) const {
  if (!c) return false;
  for (int i = 0; i < window_.ControlCount(); ++i)
    if (window_.Controls(i) == c) return true;
  return false;
}

TControl* TKeyboardFocus::Focused() const {
  // IsChild must come first: it compares pointers without following them, while the other tests
  // read the control, which may have been freed since it took the focus.
  if (!IsChild(focused_) || !focused_->Visible() || !focused_->Enabled()) return nullptr;
  return focused_;
}

std::vector<TControl*> TKeyboardFocus::Order() const {
  std::vector<TControl*> all;
  for (int i = 0; i < window_.ControlCount(); ++i) {
    TControl* c = window_.Controls(i);
    if (c->Visible() && c->Enabled() && dynamic_cast<TFocusable*>(c)) all.push_back(c);
  }
  std::stable_sort(all.begin(), all.end(), [](const TControl* a, const TControl* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  std::vector<TControl*> out;
  for (std::size_t first = 0; first < all.size();) {
    const TControl& head = *all[first];
    // The topmost control left opens a row. With its top at 10 and height 20 the row's limit is
    // 30: a control at top 18, height 20 has its centre at 28 and joins; at top 22 the centre is
    // 32, which closes the row. Both sides are doubled to stay whole.
    std::size_t end = first + 1;
    while (end < all.size() && CentreY2(*all[end]) < 2 * (head.Top() + head.Height())) ++end;
    // The first sort put lower controls of a row later even when they stand further left, so each
    // row is sorted again.
    std::stable_sort(all.begin() + static_cast<std::ptrdiff_t>(first),
                     all.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const TControl* a, const TControl* b) { return a->Left() < b->Left(); });
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(first),
               all.begin() + static_cast<std::ptrdiff_t>(end));
    first = end;
  }
  return out;
}

TControl* TKeyboardFocus::Step(int delta) const {
  const std::vector<TControl*> order = Order();
  if (order.empty()) return nullptr;
  const auto n = static_cast<int>(order.size());
  auto at = std::find(order.begin(), order.end(), Focused());
  // With no focus yet, Tab enters at the first control and Shift+Tab at the last.
  if (at == order.end()) return delta > 0 ? order.front() : order.back();
  // Adding n keeps the remainder from going negative: of 5 controls, a step back from 0 gives (0 -
  // 1 + 5) % 5 = 4.
  return order[static_cast<std::size_t>((static_cast<int>(at - order.begin()) + delta + n) % n)];
}

TControl* TKeyboardFocus::Nearest(std::uint16_t arrow) const {
  const std::vector<TControl*> order = Order();
  TControl* from = Focused();
  if (!from) return order.empty() ? nullptr : order.front();
  const bool across = arrow == VK_LEFT || arrow == VK_RIGHT;
  const int sign = arrow == VK_LEFT || arrow == VK_UP ? -1 : 1;
  TControl* best = nullptr;
  bool bestInLine = false;
  long bestDistance = 0;
  // Beyond the focused control's edge that way: its centre past that edge, so that buttons of a
  // column, a little wider or offset from each other, are never beside one another.
  const int edge2 = across ? 2 * (sign < 0 ? from->Left() : from->Left() + from->Width())
                           : 2 * (sign < 0 ? from->Top() : from->Top() + from->Height());
  for (TControl* c : order) {
    const int dx = CentreX2(*c) - CentreX2(*from), dy = CentreY2(*c) - CentreY2(*from);
    if (((across ? CentreX2(*c) : CentreY2(*c)) - edge2) * sign <= 0) continue;
    // Controls level with this one (sharing some of its height, or its width) come first.
    const bool inLine =
        across ? c->Top() < from->Top() + from->Height() && from->Top() < c->Top() + c->Height()
               : c->Left() < from->Left() + from->Width() && from->Left() < c->Left() + c->Width();
    const long distance = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy;
    if (!best || (inLine && !bestInLine) || (inLine == bestInLine && distance < bestDistance)) {
      best = c, bestInLine = inLine, bestDistance = distance;
    }
  }
  return best ? best : from;
}

void TKeyboardFocus::MoveTo(TControl* c) {
  if (!c) return;
  if (!marked_) {
    // A key shows the mark: on the control that takes the focus now.
    marked_ = true;
    if (c == Focused()) c->Invalidate();
  }
  if (c == Focused()) return;
  // Repainting the old control takes its mark away; the new one's repaint gets the mark.
  if (TControl* old = Focused()) old->Invalidate();
  focused_ = c;
  c->Invalidate();
  accessible::Changed(*c, TAccessibleChange::Focused);
}

bool TKeyboardFocus::Focus(TControl* c, bool marked) {
  if (!IsChild(c) || !c->Visible() || !c->Enabled() || !dynamic_cast<TFocusable*>(c)) return false;
  if (marked || marked_) {
    MoveTo(c);
  } else if (c != Focused()) {
    focused_ = c;
    accessible::Changed(*c, TAccessibleChange::Focused);
  }
  return true;
}

bool TKeyboardFocus::Pressing() const {
  // pressKey_ keeps its value when the window cancels the press, so the window's own flag must
  // agree.
  return pressKey_ != 0 && window_.PressedByKey();
}

bool TKeyboardFocus::KeyDown(std::uint16_t key, TShiftState shift, bool repeat) {
  switch (key) {
    case VK_TAB:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      // The held control keeps the focus until its key is released.
      if (!Pressing()) MoveTo(key == VK_TAB ? Step(shift & ssShift ? -1 : 1) : Nearest(key));
      return true;
    case VK_RETURN:
    case VK_SPACE: {
      // Held already (auto-repeat, or the other key), or held by the mouse: nothing more; a key
      // held since before the window had the keys presses nothing either.
      if (Pressing() || window_.CaptureControl()) return true;
      TControl* c = Focused();
      if (!c) return false;
      MoveTo(c);
      if (repeat) return true;
      const TPoint at = KeyPoint(c);
      if (window_.PressByKey(c, at.X, at.Y)) pressKey_ = key;
      return true;
    }
    default:
      return false;
  }
}

bool TKeyboardFocus::KeyUp(std::uint16_t key) {
  if (!Pressing() || key != pressKey_) return false;
  // Cleared before the release, so that handlers run by the click no longer find a key press here.
  pressKey_ = 0;
  // The release is the window's: what the mouse's would do at the control's key point.
  const TPoint at = KeyPoint(window_.CaptureControl());
  // If the control was removed while held, the capture is null, the point is (0, 0), and
  // ReleaseByKey only clears its flag.
  window_.ReleaseByKey(at.X, at.Y);
  return true;
}

TRect TKeyboardFocus::DrawMark(const TSurface& surface, const std::vector<TRect>& changed) const {
  TControl* c = Focused();
  if (!c || !marked_ || !surface.Bits) return {};
  const TRect bounds = c->BoundsRect();
  if (std::none_of(changed.begin(), changed.end(),
                   [&](const TRect& r) { return !r.Intersect(bounds).IsEmpty(); }))
    return {};
  std::vector<TPoint> dots;
  TColor colour = clBlack;
  dynamic_cast<TFocusable*>(c)->FocusMark(dots, colour);
  const std::uint32_t pixel = ColorToPixel(ColorToRGB(colour));
  const TRect clip = bounds.Intersect(Rect(0, 0, surface.Width, surface.Height));
  const std::uint32_t black = ColorToPixel(clBlack), white = ColorToPixel(clWhite);
  for (const TPoint& d : dots) {
    const int x = bounds.Left + d.X, y = bounds.Top + d.Y;
    if (!clip.Contains(x, y)) continue;
    std::uint32_t& at = surface.Bits[static_cast<std::ptrdiff_t>(y) * surface.Stride + x];
    const std::uint32_t under = at & 0xFFFFFF;
    if (ContrastRatio(pixel, under) >= 3)
      at = pixel;
    else
      at = ContrastRatio(black, under) >= ContrastRatio(white, under) ? black : white;
  }
  return bounds;
}
