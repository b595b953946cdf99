/*
 * Covers a control's client area with copies of one bitmap. DrawTiled works out how many tiles the
 * rectangle takes and trims those that would cross its right or bottom edge; Paint calls it with
 * the control's own bitmap. A change of that bitmap arrives through its OnChange event, which asks
 * for a repaint and adjusts the opaque flag, so the flag follows whether there is a picture. The
 * class table is registered at program start.
 */
#include "components/dtmisc/TTiledBitmap.h"

#include <cstdint>

void DrawTiled(TCanvas& canvas, TBitmap& bitmap, TRect rect) {
  const std::int16_t w = static_cast<std::int16_t>(rect.Right - rect.Left);
  const std::int16_t h = static_cast<std::int16_t>(rect.Bottom - rect.Top);
  const std::int16_t tw = static_cast<std::int16_t>(bitmap.Width());
  const std::int16_t th = static_cast<std::int16_t>(bitmap.Height());
  // Both sizes are divisors below, so a bitmap without pixels has to leave here.
  if (tw <= 0 || th <= 0) return;

  std::int16_t rows = static_cast<std::int16_t>(h / th);
  // Rounds up so that a partly covered row is drawn too: a height of 50 with tiles of 20 gives 2,
  // remainder 10, hence 3 rows. A height of 0 also yields one row, which the size test in the
  // inner loop then skips.
  if (h % th > 0 || rows == 0) ++rows;
  std::int16_t columns = static_cast<std::int16_t>(w / tw);
  if (w % tw > 0 || columns == 0) ++columns;

  // The tests for a cut tile are made in int: in 16 bits (i - 1) * th + th can wrap and let a
  // full tile run past the rectangle.
  for (int i = 1; i <= rows; ++i) {
    const int y = (i - 1) * th;
    // In the example of 50 and 20, the third row starts at y = 40; 40 + 20 exceeds 50, so its
    // tiles are cut to 10 pixels.
    const int tileHeight = (y + th > h) ? h - y : th;
    for (int j = 1; j <= columns; ++j) {
      const int x = (j - 1) * tw;
      const int tileWidth = (x + tw > w) ? w - x : tw;
      if (tileWidth <= 0 || tileHeight <= 0) continue;  // a 0-pixel rectangle: nothing to copy
      // Straight from the picture's file rows while it has not been decoded.
      bitmap.DrawOn(
          canvas,
          Rect(rect.Left + x, rect.Top + y, rect.Left + x + tileWidth, rect.Top + y + tileHeight),
          TPoint{0, 0});
    }
  }
}

TTiledBitmap::TTiledBitmap(TComponent* owner) : TGraphicControl(owner) {
  SetHeight(50);
  SetWidth(50);
  FBitmap = std::make_unique<TBitmap>();
  // Connected only once FBitmap is set, because the handler reads FBitmap through
  // UpdateControlStyle.
  FBitmap->OnChange = TNotifyEvent::Of<&TTiledBitmap::BitmapChange>(this);
}

TTiledBitmap::~TTiledBitmap() {
  FBitmap.reset();
}

void TTiledBitmap::SetBitmap(const TBitmap& value) {
  FBitmap->Assign(value);
  // The flag is refreshed here directly, so it does not depend on Assign raising OnChange.
  UpdateControlStyle();
}

void TTiledBitmap::BitmapChange(TObject* /*Sender*/) {
  Invalidate();
  UpdateControlStyle();
}

// Changes the csOpaque bit alone and keeps the other style bits as they are.
void TTiledBitmap::UpdateControlStyle() {
  if (FBitmap->Empty())
    SetControlStyle(ControlStyle() & ~csOpaque);
  else
    SetControlStyle(ControlStyle() | csOpaque);
}

// With a picture the tiles fill the client area. Without one, a dashed frame marks the control in
// the designer, and at run time nothing is drawn.
void TTiledBitmap::Paint() {
  if (!FBitmap->Empty()) {
    DrawTiled(Canvas(), *FBitmap, ClientRect());
  } else if (IsDesigning()) {
    TCanvas& c = Canvas();
    c.Pen().Style = TPenStyle::psDash;
    c.Brush().Style = TBrushStyle::bsClear;
    c.Rectangle(0, 0, Width(), Height());
  }
}

const TClassInfo& TTiledBitmap::StaticClassInfo() {
  // Built on the first call and shared by later ones, so the registration during start-up does not
  // depend on the order in which static objects are initialised. ShowHint is stored only when it
  // is not taken from the parent.
  static const TClassInfo info =
      TClassBuilder<TTiledBitmap>("TTiledBitmap", &TGraphicControl::StaticClassInfo())
          .Enum("Align", TAlignType, &TControl::Align, &TControl::SetAlign)
          .Default(static_cast<int>(TAlign::alNone))
          .Int("DragCursor", &TControl::DragCursor, &TControl::SetDragCursor, 2)
          .Default(crDrag)
          .Enum("DragMode", TDragModeType, &TControl::DragMode, &TControl::SetDragMode)
          .Default(static_cast<int>(TDragMode::dmManual))
          .Object("Bitmap", &TTiledBitmap::Bitmap)
          .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled)
          .Default(1)
          .Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint)
          .Default(1)
          .Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
          .Stored([](const TTiledBitmap& c) { return !c.ParentShowHint(); })
          .Bool("Visible", &TControl::Visible, &TControl::SetVisible)
          .Default(1)
          .Event<TNotifyEvent>("OnClick", &TControl::OnClick, &TControl::OnClick)
          .Event<TNotifyEvent>("OnDblClick", &TControl::OnDblClick, &TControl::OnDblClick)
          .Event<TDragDropEvent>("OnDragDrop", &TControl::OnDragDrop, &TControl::OnDragDrop)
          .Event<TDragOverEvent>("OnDragOver", &TControl::OnDragOver, &TControl::OnDragOver)
          .Event<TEndDragEvent>("OnEndDrag", &TControl::OnEndDrag, &TControl::OnEndDrag)
          .Event<TMouseEvent>("OnMouseDown", &TControl::OnMouseDown, &TControl::OnMouseDown)
          .Event<TMouseEvent>("OnMouseUp", &TControl::OnMouseUp, &TControl::OnMouseUp)
          .Event<TMouseMoveEvent>("OnMouseMove", &TControl::OnMouseMove, &TControl::OnMouseMove)
          .Build();
  return info;
}

namespace {
// Form streams find the class by name.
[[maybe_unused]] const bool registered = (RegisterClass(TTiledBitmap::StaticClassInfo()), true);
}  // namespace
