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
  // Runs Paint with the canvas bound to the clipped part; Canvas() keeps that binding meanwhile.
  void PaintClipped(const TRect& clip) override;

 private:
  void BindCanvas(const TRect& clip);
  TCanvas canvas_;
  bool painting_ = false;
};
