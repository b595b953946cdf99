#pragma once
#include <cstdint>

#include "platform/classes/TComponent.h"
#include "platform/classes/TEvent.h"
#include "platform/classes/TypInfo.h"
#include "platform/graphics/TFont.h"
#include "platform/graphics/TRect.h"

class TWinControl;

enum class TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
extern const TEnumType TAlignType;
enum class TDragMode : std::uint8_t { dmManual, dmAutomatic };
extern const TEnumType TDragModeType;
using TCursor = std::int16_t;
constexpr TCursor crDefault = 0, crDrag = -12;

// Control style bits.
using TControlStyle = std::uint32_t;
constexpr TControlStyle csOpaque = 1;  // paints every pixel of its area: nothing is erased under it

// Drag events exist to be published; nothing here raises them.
using TDragDropEvent = TEvent<void(TObject* Sender, TObject* Source, short X, short Y)>;
using TDragOverEvent =
    TEvent<void(TObject* Sender, TObject* Source, short X, short Y, bool& Accept)>;
using TEndDragEvent = TEvent<void(TObject* Sender, TObject* Target, short X, short Y)>;

// A visual element: its place on the parent, visibility, enabled state, style, and the mouse
// entry points that the parent calls (capturing the mouse after a left press until release).
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  TZV_CLASS_INFO()

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  void SetParentComponent(TComponent* parent) override;

  std::int16_t Left() const { return left_; }
  std::int16_t Top() const { return top_; }
  std::int16_t Width() const { return width_; }
  std::int16_t Height() const { return height_; }
  void SetLeft(std::int16_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(std::int16_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(std::int16_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(std::int16_t v) { SetBounds(left_, top_, width_, v); }
  // Moves and sizes the control, invalidating the old and the new place.
  virtual void SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                         std::int16_t height);
  TRect BoundsRect() const { return Rect(left_, top_, left_ + width_, top_ + height_); }
  TRect ClientRect() const { return Rect(0, 0, width_, height_); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  TControlStyle ControlStyle() const { return style_; }
  void SetControlStyle(TControlStyle s) { style_ = s; }

  // The platform's font of the control (not a component's own font).
  TFont& Font() { return font_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v) { parentFont_ = v; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }
  const ShortString& Hint() const { return hint_; }
  void SetHint(const ShortString& h) { hint_ = h; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v) { showHint_ = v, parentShowHint_ = false; }
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v) { parentShowHint_ = v; }
  TCursor DragCursor() const { return dragCursor_; }
  void SetDragCursor(TCursor c) { dragCursor_ = c; }
  TDragMode DragMode() const { return dragMode_; }
  void SetDragMode(TDragMode m) { dragMode_ = m; }

  // Marks the control's rectangle of the parent for repainting; the parent repaints what lies
  // beneath first unless the control is opaque.
  virtual void Invalidate();
  // Draws the control on its parent's surface, clipped to clip (surface coordinates) as well as
  // to the control. The parent calls it for each visible child when it repaints; a control that
  // draws nothing of its own keeps this default.
  virtual void PaintClipped(const TRect& /*clip*/) {}

  // Mouse entry points, client coordinates. The defaults raise the standard events below.
  virtual void MouseDown(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y);
  virtual void MouseMove(TShiftState shift, std::int16_t x, std::int16_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y);
  // A left press and release over the control (the platform's click), and the double click.
  virtual void Click();
  virtual void DblClick();

  // The standard events; classes that publish them register them.
  TNotifyEvent OnClick, OnDblClick;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TEndDragEvent OnEndDrag;

 private:
  TWinControl* parent_ = nullptr;
  std::int16_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true, parentFont_ = true, showHint_ = false,
       parentShowHint_ = true;
  TAlign align_ = TAlign::alNone;
  TControlStyle style_ = 0;
  TFont font_;
  TCursor cursor_ = crDefault, dragCursor_ = crDrag;
  TDragMode dragMode_ = TDragMode::dmManual;
  ShortString hint_;
  std::uint64_t creationIndex_;  // children are kept in the order they were created
  friend class TWinControl;
};
