/*
 * Lends a windowless control a canvas on its parent's surface, bound afresh for each repaint or
 * outside request, so that a move or a new surface is picked up. painting_ separates the parent's
 * repaint, which keeps the clip it was given, from other drawing, which is reported to the parent.
 */
#include "platform/controls/TGraphicControl.h"

#include <algorithm>

#include "platform/controls/TWinControl.h"

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {
  // Drawing outside a repaint (a pressed look painted at once) must reach the window.
  canvas_.OnChange = [this] {
    if (Parent() && !painting_) Parent()->SurfaceChanged(canvas_.ClipRect());
  };
}

void TGraphicControl::BindCanvas(const TRect& clip) {
  TSurface surface = Parent() ? Parent()->ClientSurface() : TSurface{};
  TRect whole = Rect(0, 0, surface.Width, surface.Height);
  canvas_.Bind(surface, TPoint{Left(), Top()}, BoundsRect().Intersect(whole).Intersect(clip));
}

TCanvas& TGraphicControl::Canvas() {
  if (!painting_) BindCanvas(BoundsRect());
  return canvas_;
}

void TGraphicControl::PaintClipped(const TRect& clip) {
  BindCanvas(clip);
  painting_ = true;
  try {
    Paint();
  } catch (...) {
    // Reset on a throw too, or later drawing would keep the old binding and go unreported.
    painting_ = false;
    throw;
  }
  painting_ = false;
}

const TClassInfo& TGraphicControl::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TGraphicControl>("TGraphicControl", &TControl::StaticClassInfo()).Build();
  return info;
}
