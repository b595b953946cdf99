#pragma once
#include "platform/controls/TControl.h"
#include "platform/graphics/TCanvas.h"

// A control without a window: it paints on its parent's surface through its canvas, which is
// bound to the part of the parent's surface under the control and clipped to it.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
  TZV_CLASS_INFO()

  // Ready to draw whenever the control has a parent that has a surface.
  TCanvas& Canvas();
  // Draws the control; called by the parent in creation order when it repaints.
  virtual void Paint() {}
  // Paints with the canvas clipped to clip (surface coordinates) as well as to the control;
  // Canvas() keeps that binding while Paint runs. The parent calls it when it repaints.
  void PaintClipped(const TRect& clip);

 private:
  void BindCanvas(const TRect& clip);
  TCanvas canvas_;
  bool painting_ = false;
};
