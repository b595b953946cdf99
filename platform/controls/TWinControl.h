#pragma once
#include <vector>

#include "platform/controls/TControl.h"
#include "platform/graphics/TCanvas.h"

// A control that has a surface of its own (on this platform: a form). It keeps its child
// controls in the order they were inserted, paints them in that order, and routes the mouse to
// them.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  TZV_CLASS_INFO()

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(index); }
  // Inserts in creation order (a control created earlier is painted earlier).
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  // The surface the children paint on (the client area); empty until the window exists.
  virtual TSurface ClientSurface() { return {}; }
  // Marks r (client coordinates) for repainting; erase: repaint the background under it first.
  virtual void InvalidateRect(const TRect& r, bool erase);
  // Repaints what was invalidated and is still pending (the window calls it before it presents).
  void Update();
  bool HasPendingPaint() const { return !pending_.empty(); }
  // Gives each child aligned alClient the whole client area.
  void AlignControls();
  void SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                 std::int16_t height) override;
  // Tells the window that pixels in r were drawn outside a repaint (a control painted at once).
  virtual void SurfaceChanged(const TRect& /*r*/) {}

  // Paints r now: the background (when erase), then every visible child meeting r in order.
  void PaintRect(const TRect& r, bool erase);
  // The background colour under the children.
  virtual TColor BackgroundColor() const { return clBtnFace; }

  // Mouse routing from the window, client coordinates: the topmost visible, enabled child under
  // the point gets it. A left press, by the mouse or by a key on the focused control (PressByKey),
  // gives that child the press: it keeps the mouse until the release, and the release alone
  // decides the click. While a key holds the press the mouse leaves the controls alone, and a key
  // presses nothing while the mouse holds one.
  void RouteMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void RouteMouseMove(TShiftState shift, int x, int y);
  void RouteMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // A key presses target at (x, y), client coordinates; false when a press is held already.
  bool PressByKey(TControl* target, int x, int y);
  // The key's release at (x, y): what a left release of the mouse there does.
  void ReleaseByKey(int x, int y);
  bool PressedByKey() const { return byKey_; }
  // The press comes to nothing, by the mouse or by a key: its control is told as a mouse press
  // dragged off it and let go there is (the window lost the keys or went away, the control was
  // hidden or disabled).
  void CancelPress();
  TControl* CaptureControl() const { return captured_; }

 private:
  TControl* ControlAt(int x, int y) const;
  void Release(TMouseButton button, TShiftState shift, int x, int y);
  struct Pending {
    TRect Rect;
    bool Erase;
  };
  std::vector<Pending> pending_;
  std::vector<TControl*> controls_;
  bool destroying_ = false;
  TControl* captured_ = nullptr;
  bool byKey_ = false;  // the press is a key's
};
