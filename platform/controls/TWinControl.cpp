/*
 * Keeps the child list, gathers areas to repaint and decides which child a press belongs to.
 * InvalidateRect only records rectangles; Update hands them to PaintRect, which fills the
 * background if asked and then paints the children in list order. A left press or a key sets
 * captured_, and that child gets the events until a left release, a cancel or its removal; byKey_
 * shuts the mouse out meanwhile. Handlers may free children, so Release and CancelPress look the
 * child up in the list again before MouseUp.
 */
#include "platform/controls/TWinControl.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxPending = 32;
}  // namespace

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Keeps RemoveControl from invalidating a window that is going away. Each SetParent(nullptr)
  // below takes its child out of controls_, which ends the loop.
  destroying_ = true;
  captured_ = nullptr;
  // The children belong to the owner and may outlive this control.
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
}

void TWinControl::InsertControl(TControl* control) {
  if (!control || control == this) return;
  if (std::find(controls_.begin(), controls_.end(), control) != controls_.end()) return;
  // Finds the first child created later: with indices 3, 7 and 9 in the list, 5 goes before 7.
  auto pos = std::find_if(controls_.begin(), controls_.end(), [control](TControl* c) {
    return c->creationIndex_ > control->creationIndex_;
  });
  controls_.insert(pos, control);
  // Must follow the insertion: SetParent calls InsertControl again, and the duplicate test above
  // ends that nested call.
  if (control->Parent() != this) control->SetParent(this);
  if (control->Align() != TAlign::alNone) AlignControls();
  control->Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it == controls_.end()) return;
  // Erased before SetParent(nullptr), whose nested call to RemoveControl then finds nothing and
  // returns.
  controls_.erase(it);
  if (captured_ == control) captured_ = nullptr;
  if (control->Parent() == this) control->SetParent(nullptr);
  if (!destroying_ && control->Visible()) InvalidateRect(control->BoundsRect(), true);
}

void TWinControl::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                            std::int16_t height) {
  // Compared before the base call overwrites the old size.
  bool resized = width != Width() || height != Height();
  TControl::SetBounds(left, top, width, height);
  if (resized) AlignControls();
}

void TWinControl::AlignControls() {
  for (TControl* c : controls_)
    if (c->Align() == TAlign::alClient) c->SetBounds(0, 0, Width(), Height());
}

void TWinControl::InvalidateRect(const TRect& r, bool erase) {
  TRect clipped = r.Intersect(ClientRect());
  if (clipped.IsEmpty()) return;
  for (Pending& p : pending_) {
    // A waiting piece stands in for the new one only if it erases at least as much; one without
    // erase would leave the old background under the control.
    if (p.Erase >= erase && p.Rect.Contains(clipped)) return;
    // Overlapping pieces of the same kind repaint once, as their bounding rectangle.
    if ((p.Erase <= erase && clipped.Contains(p.Rect)) ||
        (p.Erase == erase && !p.Rect.Intersect(clipped).IsEmpty())) {
      // The union may cover more than both: (0, 0)-(10, 10) and (5, 5)-(20, 20) become (0, 0)-(20,
      // 20).
      p = {p.Rect.Union(clipped), erase};
      return;
    }
  }
  if (pending_.size() < kMaxPending) {
    pending_.push_back({clipped, erase});
    return;
  }
  // Too many pieces: one rectangle around them all.
  TRect u = clipped;
  for (const Pending& p : pending_) {
    u = u.Union(p.Rect);
    // One piece that needs erasing makes the whole merged rectangle erase.
    erase = erase || p.Erase;
  }
  pending_.assign(1, {u, erase});
}

void TWinControl::Update() {
  std::vector<Pending> work;
  // Taken out first, so that whatever a child invalidates while painting goes into a fresh list
  // and waits for the next Update.
  work.swap(pending_);
  for (const Pending& p : work) PaintRect(p.Rect, p.Erase);
}

void TWinControl::PaintRect(const TRect& r, bool erase) {
  TSurface s = ClientSurface();
  if (!s.Bits) return;
  TRect area = r.Intersect(Rect(0, 0, s.Width, s.Height));
  if (area.IsEmpty()) return;
  if (erase) {
    std::uint32_t pixel = ColorToPixel(ColorToRGB(BackgroundColor()));
    for (int y = area.Top; y < area.Bottom; ++y)
      std::fill_n(s.Bits + static_cast<std::ptrdiff_t>(y) * s.Stride + area.Left, area.Width(),
                  pixel);
  }
  // A child may change the list while it paints (rare); paint a snapshot.
  std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    if (!c->Visible()) continue;
    TRect part = area.Intersect(c->BoundsRect());
    if (part.IsEmpty()) continue;
    c->PaintClipped(part);
  }
  SurfaceChanged(area);
}

TControl* TWinControl::ControlAt(int x, int y) const {
  // Searched backwards, because the child painted last lies on top. A disabled child is passed
  // over, and the point goes to an enabled one beneath it.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && c->Enabled() && c->BoundsRect().Contains(x, y)) return c;
  }
  return nullptr;
}

namespace {
// Control coordinates are the stored properties' 16 bits.
std::int16_t Coord(int v) {
  return static_cast<std::int16_t>(v);
}
}  // namespace

void TWinControl::RouteMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (byKey_) return;
  // A captured child gets the event even when the pointer is off it, so its coordinates may be
  // negative: x 90 on a child at Left 100 gives -10.
  TControl* target = captured_ ? captured_ : ControlAt(x, y);
  if (!target) return;
  if (button == TMouseButton::mbLeft) {
    captured_ = target;
    // A double click raises DblClick and then MouseDown as well, with the capture already set for
    // both.
    if (shift & ssDouble) target->DblClick();
  }
  target->MouseDown(button, shift, Coord(x - target->Left()), Coord(y - target->Top()));
}

void TWinControl::RouteMouseMove(TShiftState shift, int x, int y) {
  if (byKey_) return;
  TControl* target = captured_ ? captured_ : ControlAt(x, y);
  if (target) target->MouseMove(shift, Coord(x - target->Left()), Coord(y - target->Top()));
}

void TWinControl::RouteMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (!byKey_) Release(button, shift, x, y);
}

bool TWinControl::PressByKey(TControl* target, int x, int y) {
  if (captured_ || byKey_ || !target) return false;
  captured_ = target;
  byKey_ = true;
  target->MouseDown(TMouseButton::mbLeft, ssLeft, Coord(x - target->Left()),
                    Coord(y - target->Top()));
  return true;
}

void TWinControl::ReleaseByKey(int x, int y) {
  if (!byKey_) return;
  // Cleared before Release, so that a click handler finds no key press in progress.
  byKey_ = false;
  // A control freed or removed while its key was held gets no release.
  if (captured_) Release(TMouseButton::mbLeft, 0, x, y);
}

void TWinControl::CancelPress() {
  TControl* target = captured_;
  byKey_ = false;
  if (!target) return;
  // Up and to the left of the control: off it, whatever its shape.
  target->MouseMove(ssLeft, -1, -1);
  // Click is not called, so the press ends without one. The move's handlers may have removed the
  // control, hence the search before MouseUp.
  captured_ = nullptr;
  if (std::find(controls_.begin(), controls_.end(), target) != controls_.end())
    target->MouseUp(TMouseButton::mbLeft, 0, -1, -1);
}

void TWinControl::Release(TMouseButton button, TShiftState shift, int x, int y) {
  TControl* target = captured_ ? captured_ : ControlAt(x, y);
  // Noted before the capture is cleared, since only a child that held the press can be clicked.
  // The release of another button leaves the capture in place.
  bool wasCaptured = target && target == captured_;
  if (button == TMouseButton::mbLeft) captured_ = nullptr;
  if (!target) return;
  std::int16_t cx = Coord(x - target->Left()), cy = Coord(y - target->Top());
  // For a child at Left 10, 75 wide, a release at x 50 gives 40 and can click; x 100 gives 90,
  // outside, and brings only MouseUp.
  if (button == TMouseButton::mbLeft && wasCaptured && target->ClientRect().Contains(cx, cy))
    target->Click();
  // Click may have freed or hidden the control: only call it while it is still ours.
  if (std::find(controls_.begin(), controls_.end(), target) != controls_.end())
    target->MouseUp(button, shift, cx, cy);
}

const TClassInfo& TWinControl::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TWinControl>("TWinControl", &TControl::StaticClassInfo()).Build();
  return info;
}
