/*
 * Keeps a control's place, visibility, enabled state and parent link, and turns changes of what is
 * seen into invalidated rectangles on the parent, which paints them later. Parent and child point
 * at each other, so linking and unlinking run through both classes; each side tests whether the
 * other has already acted, which stops the recursion.
 */
#include "platform/controls/TControl.h"

#include "platform/controls/TWinControl.h"

const TEnumType TAlignType{"TAlign",
                           {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
const TEnumType TDragModeType{"TDragMode", {"dmManual", "dmAutomatic"}};

namespace {
// Grows by one for each control constructed, whatever its window; InsertControl orders siblings by
// it.
std::uint64_t nextCreationIndex = 0;
}

TControl::TControl(TComponent* owner) : TComponent(owner), creationIndex_(nextCreationIndex++) {}

TControl::~TControl() {
  // parent_ is still set here, so RemoveControl calls back SetParent(nullptr), which during
  // destruction runs this class's version.
  if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (TWinControl* old = parent_) {
    // Cleared first, so that RemoveControl does not call back into SetParent.
    parent_ = nullptr;
    old->RemoveControl(this);
  }
  parent_ = parent;
  if (parent_) parent_->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* parent) {
  if (auto* w = dynamic_cast<TWinControl*>(parent)) SetParent(w);
}

void TControl::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                         std::int16_t height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // The old place is marked before the fields change, and with erase even for an opaque control,
  // since the control will no longer cover it.
  if (parent_ && visible_) parent_->InvalidateRect(BoundsRect(), true);
  left_ = left, top_ = top, width_ = width, height_ = height;
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  if (!parent_) return;
  // A hidden control must not keep the mouse: cancelling sends it a move and a release at (-1,
  // -1), without a click.
  if (!v && parent_->CaptureControl() == this) parent_->CancelPress();
  // Hiding uncovers what lies beneath; showing paints the control over what is there.
  parent_->InvalidateRect(BoundsRect(), !v || !(style_ & csOpaque));
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (!v && parent_ && parent_->CaptureControl() == this) parent_->CancelPress();
  Invalidate();
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->AlignControls();
}

void TControl::Invalidate() {
  if (parent_ && visible_) parent_->InvalidateRect(BoundsRect(), !(style_ & csOpaque));
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y) {
  OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, std::int16_t x, std::int16_t y) {
  OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y) {
  OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
  OnClick(this);
}
void TControl::DblClick() {
  OnDblClick(this);
}

const TClassInfo& TControl::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TControl>("TControl", &TComponent::StaticClassInfo())
                                     .Int("Left", &TControl::Left, &TControl::SetLeft, 2)
                                     .Int("Top", &TControl::Top, &TControl::SetTop, 2)
                                     .Int("Width", &TControl::Width, &TControl::SetWidth, 2)
                                     .Int("Height", &TControl::Height, &TControl::SetHeight, 2)
                                     .Build();
  return info;
}
