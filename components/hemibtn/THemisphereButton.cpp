/*
 * Turns property changes, mouse events and paint requests of an elliptic button into finished
 * bitmaps and group behaviour. Setters store into one shared look, from which the released,
 * pressed and mask images are rebuilt; painting then picks a look by the down state and merges it
 * with the screen. While the form loads, neither rebuilding nor painting happens, so images read
 * from the stream stay as stored. A left press records the earlier down state, moves follow the
 * pointer, and the release settles the button and its group. The focus mark is derived from the
 * same images and cached against the rebuild count.
 */
#include "components/hemibtn/THemisphereButton.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/TFiler.h"

// The names stand in the order of the enumerators, so a name's position equals its value.
const TEnumType THemisphereBevelType{"THemisphereBevel", {"hbNone", "hbLowered", "hbRaised"}};
const TEnumType TBorderStyleType{"TBorderStyle", {"bsNone", "bsSingle"}};

THemisphereButton::THemisphereButton(TComponent* owner)
    : TGraphicControl(owner),
      FImageOut(std::make_unique<TBitmap>()),
      FImageIn(std::make_unique<TBitmap>()),
      FImageMask(std::make_unique<TBitmap>()),
      FImageGlyph(std::make_unique<TBitmap>()),
      FFont(std::make_unique<TFont>()) {
  // The look borrows these two objects for the button's whole life. Later setters change their
  // contents and never replace them, so the pointers stay valid and non-null.
  FLook.Font = FFont.get();
  FLook.Glyph = FImageGlyph.get();
  // The base's own sizing: no image yet, and FLastWidth/FLastHeight stay -1.
  TGraphicControl::SetBounds(Left(), Top(), 25, 25);
}

THemisphereButton::~THemisphereButton() {
  FFont.reset();
  FImageOut.reset();
  FImageIn.reset();
  FImageMask.reset();
  FImageGlyph.reset();
}

std::unique_ptr<TBitmap> THemisphereButton::NewScratchBitmap() {
  return std::make_unique<TBitmap>();
}

// While loading, or below 2 x 2, the rebuild returns at once and only the repaint request remains.
void THemisphereButton::Changed() {
  RebuildImages();
  Invalidate();
}

// --- Properties -------------------------------------------------------------------------------

using L = THemisphereLook;

void THemisphereButton::SetAttenControl(double value) {
  SetLook(&L::AttenControl, value);
}
void THemisphereButton::SetBevelInner(THemisphereBevel value) {
  SetLook(&L::BevelInner, value);
}
void THemisphereButton::SetBevelOuter(THemisphereBevel value) {
  SetLook(&L::BevelOuter, value);
}
// A width below 1 is dropped silently and the old one stays.
void THemisphereButton::SetBevelWidth(std::int16_t value) {
  if (value >= 1) SetLook(&L::BevelWidth, value);
}
void THemisphereButton::SetBorderColor(TColor value) {
  SetLook(&L::BorderColor, value);
}
void THemisphereButton::SetBorderStyle(TBorderStyle value) {
  SetLook(&L::BorderStyle, value);
}
// The change is announced only when the text differs, and after the images already show it.
void THemisphereButton::SetCaption(const ShortString& value) {
  // A ShortString already holds at most 255 bytes.
  if (SetLook(&L::Caption, value)) accessible::Changed(*this, TAccessibleChange::Named);
}
void THemisphereButton::SetFaceColor(TColor value) {
  SetLook(&L::FaceColor, value);
}
void THemisphereButton::SetFaceShaded(bool value) {
  SetLook(&L::FaceShaded, value);
}
void THemisphereButton::SetFaceTransparent(bool value) {
  SetLook(&L::FaceTransparent, value);
}
// The upper limit is waived while loading because GlyphIndex is registered ahead of NumGlyphs: a
// stored index of 3 may arrive while the count is still 1.
void THemisphereButton::SetGlyphIndex(std::int16_t value) {
  if (value > 0 && (IsLoading() || value <= FLook.NumGlyphs)) SetLook(&L::GlyphIndex, value);
}
void THemisphereButton::SetGlyphShaded(bool value) {
  SetLook(&L::GlyphShaded, value);
}
void THemisphereButton::SetGlyphMapped(bool value) {
  SetLook(&L::GlyphMapped, value);
}
void THemisphereButton::SetGlyphTransparent(bool value) {
  SetLook(&L::GlyphTransparent, value);
}
void THemisphereButton::SetNumGlyphs(std::int16_t value) {
  SetLook(&L::NumGlyphs, value);
}

// The font and the glyph are the look's by pointer: assigning always rebuilds.
void THemisphereButton::SetFont(const TFont& value) {
  // Passing the button's own font skips the copy but still rebuilds, which is how edits made in
  // place through Font() are brought into the images.
  if (&value != FFont.get()) FFont->Assign(value);
  Changed();
}

void THemisphereButton::SetGlyph(TBitmap* value) {
  // Unlike SetFont, handing back the button's own bitmap does nothing at all, not even a rebuild.
  if (value == FImageGlyph.get()) return;
  if (!value) {
    // Only the flag is cleared; the private bitmap keeps its pixels and the glyph count stays.
    FLook.GlyphValid = false;
  } else {
    FLook.GlyphValid = true;
    FImageGlyph->SetWidth(value->Width());
    FImageGlyph->SetHeight(value->Height());
    const TRect all = Rect(0, 0, value->Width(), value->Height());
    FImageGlyph->Canvas().CopyMode = cmSrcCopy;
    FImageGlyph->Canvas().CopyRect(all, value->Canvas(), all);
    const int w = FImageGlyph->Width(), h = FImageGlyph->Height();
    // Cells are taken to be square when the width is a multiple of the height: 64 x 16 gives 4
    // glyphs, while 40 x 16 leaves a remainder of 8 and counts as one. The fields are written
    // directly, not through SetLook, so that the whole assignment costs one rebuild.
    FLook.NumGlyphs = h != 0 && w % h == 0 ? w / h : 1;
    FLook.GlyphIndex = 1;
  }
  Changed();
}

// Looks only at the owner's direct components and skips those of other classes. Index 0 means
// ungrouped, but it is not filtered here: callers deal with it first.
template <class F>
void THemisphereButton::ForEachGroupMember(F f) {
  TComponent* owner = Owner();
  if (!owner) {  // no owner: the button is a group of its own
    f(*this);
    return;
  }
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* b = dynamic_cast<THemisphereButton*>(owner->Components(i)))
      if (b->FGroupIndex == FGroupIndex) f(*b);
}

void THemisphereButton::SetAllowAllUp(bool value) {
  if (value == FAllowAllUp) return;
  // While loading, each button takes its own stored value and does not spread it, since GroupIndex
  // is registered later and may not have been read yet.
  if (IsLoading() || FGroupIndex == 0) {
    FAllowAllUp = value;
    return;
  }
  ForEachGroupMember([value](THemisphereButton& b) { b.FAllowAllUp = value; });
}

// Both looks are already built, so a change of state needs no rebuild. Only this button is
// touched; raising the others of its group is done in MouseUp.
void THemisphereButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  accessible::Changed(*this, TAccessibleChange::Pressed);
  // Painted at once, not through Invalidate; a control on no window has nothing to draw on.
  if (Parent()) Paint();
}

void THemisphereButton::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                                  std::int16_t height) {
  TGraphicControl::SetBounds(left, top, width, height);
  // A move without a change of size keeps the images.
  if (width == FLastWidth && height == FLastHeight) return;
  if (!IsLoading()) Changed();
  // The size is recorded even while loading, so a later call with the same size does not replace
  // the images read with the form. It is recorded after the rebuild, so if that throws, the next
  // call with this size tries again.
  FLastWidth = width;
  FLastHeight = height;
}

// --- Persistence ------------------------------------------------------------------------------

void THemisphereButton::DefineProperties(TFiler& filer) {
  TGraphicControl::DefineProperties(filer);
  filer.DefineBoolean(
      "GlyphValid", [this](bool v) { FLook.GlyphValid = v; }, [this] { return FLook.GlyphValid; },
      true);
  // The bytes of each value are one BMP file. An empty bitmap is written as no bytes, since a
  // BMP of no pixels cannot be read back; no bytes read back as an empty bitmap.
  auto define = [&filer](std::string_view name, TBitmap& b, bool hasData) {
    // Reading fills the existing bitmaps directly and does not rebuild or raise the rebuild count.
    filer.DefineBinary(
        name,
        [&b](std::span<const std::uint8_t> bytes) {
          if (bytes.empty())
            b.SetSize(0, 0);
          else
            b.LoadFromBytes(bytes);
        },
        [&b] { return b.Empty() ? std::vector<std::uint8_t>{} : b.SaveToBytes(); }, hasData);
  };
  define("ImageOut", *FImageOut, true);
  define("ImageIn", *FImageIn, true);
  define("ImageMask", *FImageMask, true);
  // The picture is written only while the glyph is valid. This entry is what carries it, because
  // the published Glyph property is marked as not stored.
  define("ImageGlyph", *FImageGlyph, FLook.GlyphValid);
}

const TClassInfo& THemisphereButton::StaticClassInfo() {
  using B = THemisphereButton;
  // Built once, on the first call. OnClick and OnDblClick are bound to the button's own events.
  // Keep GlyphIndex, AllowAllUp and their partners NumGlyphs and GroupIndex in mind when
  // reordering: their setters allow for values that arrive in this order.
  static const TClassInfo info =
      TClassBuilder<B>("THemisphereButton", &TGraphicControl::StaticClassInfo())
          .Int("Cursor", &B::Cursor, &B::SetCursor, 2)
          .Default(crDefault)
          .Enum("Align", TAlignType, &B::Align, &B::SetAlign)
          .Default(static_cast<std::int64_t>(TAlign::alNone))
          .Bool("AllowAllUp", &B::AllowAllUp, &B::SetAllowAllUp)
          .Float("AttenControl", &B::AttenControl, &B::SetAttenControl)
          .Enum("BevelInner", THemisphereBevelType, &B::BevelInner, &B::SetBevelInner)
          .Enum("BevelOuter", THemisphereBevelType, &B::BevelOuter, &B::SetBevelOuter)
          .Int("BevelWidth", &B::BevelWidth, &B::SetBevelWidth, 2)
          .Color("BorderColor", &B::BorderColor, &B::SetBorderColor)
          .Enum("BorderStyle", TBorderStyleType, &B::BorderStyle, &B::SetBorderStyle)
          .String("Caption", &B::Caption, &B::SetCaption)
          .Bool("Down", &B::Down, &B::SetDown)
          .Bool("Enabled", &B::Enabled, &B::SetEnabled)
          .Default(1)
          .Color("FaceColor", &B::FaceColor, &B::SetFaceColor)
          .Bool("FaceShaded", &B::FaceShaded, &B::SetFaceShaded)
          .Bool("FaceTransparent", &B::FaceTransparent, &B::SetFaceTransparent)
          .Object("Font", [](B& b) -> TFont& { return b.Font(); })
          .Object("Glyph", [](B& b) { return b.Glyph(); })
          .Stored([](const B&) { return false; })
          .Int("GlyphIndex", &B::GlyphIndex, &B::SetGlyphIndex, 2)
          .Bool("GlyphShaded", &B::GlyphShaded, &B::SetGlyphShaded)
          .Bool("GlyphMapped", &B::GlyphMapped, &B::SetGlyphMapped)
          .Bool("GlyphTransparent", &B::GlyphTransparent, &B::SetGlyphTransparent)
          .Int("GroupIndex", &B::GroupIndex, &B::SetGroupIndex, 2)
          .String("Hint", &B::Hint, &B::SetHint)
          .Stored([](const B& b) { return !b.Hint().Empty(); })
          .Int("NumGlyphs", &B::NumGlyphs, &B::SetNumGlyphs, 2)
          .Event<TNotifyEvent>("OnClick", &B::OnButtonClick, &B::SetOnClick)
          .Event<TNotifyEvent>("OnDblClick", &B::OnDblClick, &B::SetOnDblClick)
          .Event<TDragDropEvent>("OnDragDrop", &TControl::OnDragDrop, &TControl::OnDragDrop)
          .Event<TDragOverEvent>("OnDragOver", &TControl::OnDragOver, &TControl::OnDragOver)
          .Event<TEndDragEvent>("OnEndDrag", &TControl::OnEndDrag, &TControl::OnEndDrag)
          .Event<TMouseEvent>("OnMouseDown", &B::OnMouseDown, &B::SetOnMouseDown)
          .Event<TMouseMoveEvent>("OnMouseMove", &B::OnMouseMove, &B::SetOnMouseMove)
          .Event<TMouseEvent>("OnMouseUp", &B::OnMouseUp, &B::SetOnMouseUp)
          .Bool("ParentFont", &B::ParentFont, &B::SetParentFont)
          .Default(1)
          .Bool("ParentShowHint", &B::ParentShowHint, &B::SetParentShowHint)
          .Default(1)
          .Bool("ShowHint", &B::ShowHint, &B::SetShowHint)
          .Stored([](const B& b) { return !b.ParentShowHint(); })
          .Bool("Visible", &B::Visible, &B::SetVisible)
          .Default(1)
          .Build();
  return info;
}

// --- Mouse ------------------------------------------------------------------------------------

bool THemisphereButton::IsInside(std::int16_t X, std::int16_t Y) const {
  // A new 25 x 25 button has one bevel of width 2, so the centre is 12.5 and the radius 10.5. On
  // row 12, X from 3 to 22 hits; X = 2 gives dx = -1, and the small dy pushes the sum just over 1,
  // a miss.
  const double cx = Width() / 2.0, cy = Height() / 2.0;
  double inset = 0;
  if (FLook.BevelOuter != THemisphereBevel::hbNone) inset += FLook.BevelWidth;
  if (FLook.BevelInner != THemisphereBevel::hbNone) inset += FLook.BevelWidth;
  // A face with no extent in one direction has nothing inside.
  if (cx - inset <= 0 || cy - inset <= 0) return false;
  const double dx = (X - cx) / (cx - inset), dy = (Y - cy) / (cy - inset);
  return dx * dx + dy * dy <= 1.0;
}

void THemisphereButton::MouseDown(TMouseButton button, TShiftState shift, std::int16_t x,
                                  std::int16_t y) {
  // A press outside the ellipse, or on a disabled button, does not even reach the OnMouseDown
  // handler.
  if (!Enabled() || !IsInside(x, y)) return;
  FOnMouseDown(this, button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  FTracking = true;
  // Must be saved before SetDown(true), because MouseUp decides from the state before the press.
  FWasDown = FDown;
  SetDown(true);
  if (shift & ssDouble) FOnDblClick(this);
}

void THemisphereButton::MouseMove(TShiftState shift, std::int16_t x, std::int16_t y) {
  // Dragging off the face raises the button and dragging back lowers it. One that was already down
  // before the press stays down throughout.
  if (FTracking && !FWasDown) SetDown(IsInside(x, y));
  FOnMouseMove(this, shift, x, y);
}

void THemisphereButton::MouseUp(TMouseButton button, TShiftState shift, std::int16_t x,
                                std::int16_t y) {
  if (FTracking) {
    // The press ends here even when released outside the face; in that case there is no click and
    // the group is left alone.
    FTracking = false;
    if (IsInside(x, y)) {
      // The handler runs before the down state is settled, so during a normal click it still finds
      // the button down.
      FOnClick(this);
      if (FGroupIndex == 0) {
        SetDown(false);
      } else if (FWasDown && !FAllowAllUp) {
        // stays down
      } else {
        // Reached when the button was up, or when it was down and the group may have all buttons
        // up. The others are raised first, then this one takes the opposite of its state before
        // the press: up becomes down, down becomes up.
        ForEachGroupMember([this](THemisphereButton& b) {
          if (&b != this) b.SetDown(false);
        });
        SetDown(!FWasDown);
      }
    }
  }
  FOnMouseUp(this, button, shift, x, y);
}

// --- Keyboard ---------------------------------------------------------------------------------

TPoint THemisphereButton::KeyPressPoint() const {
  // Halves are rounded down, so a 25 x 25 button is pressed at (12, 12).
  return {static_cast<std::int16_t>(Width() / 2), static_cast<std::int16_t>(Height() / 2)};
}

namespace {

constexpr int kFocusRing = 3;

// How far apart two colours look: RGB distance weighted by the mean red (0 to about 765).
double ColourDistance(std::uint32_t a, std::uint32_t b) {
  // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
  const int r1 = (a >> 16) & 0xFF, g1 = (a >> 8) & 0xFF, b1 = a & 0xFF;
  const int r2 = (b >> 16) & 0xFF, g2 = (b >> 8) & 0xFF, b2 = b & 0xFF;
  const double mean = (r1 + r2) / 2.0;
  const double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  // Green has a fixed weight of 4, while red weighs more and blue less as the mean red rises.
  // Black against white has mean 127.5 and weights of about 2.5, 4 and 2.5, so the result is about
  // 255 times the root of 9, or 765.
  return std::sqrt((2 + mean / 256) * dr * dr + 4 * dg * dg + (2 + (255 - mean) / 256) * db * db);
}

}  // namespace

void THemisphereButton::FocusMark(std::vector<TPoint>& dots, TColor& colour) const {
  // The size is compared as well as the rebuild count, since images read with a form can change
  // the mask without raising the count.
  const int w = FImageMask->Width(), h = FImageMask->Height();
  // The mark follows the images: it is worked out again only after they are rebuilt.
  if (FMark.Built && FMark.Rebuilds == FRebuildCount && FMark.Width == w && FMark.Height == h) {
    dots = FMark.Dots, colour = FMark.Colour;
    return;
  }
  dots.clear();
  const int bevels = (FLook.BevelOuter != THemisphereBevel::hbNone ? 1 : 0) +
                     (FLook.BevelInner != THemisphereBevel::hbNone ? 1 : 0);
  // One pixel of the face stays between the mark and the border line (or the bevel).
  const int k = bevels * FLook.BevelWidth + 2;
  // Semi-axes of the ellipse the ring follows. A 25 x 25 button with one bevel of 2 has k = 4 and
  // both axes 8.5.
  const double a = (w - 2 * k) / 2.0, b = (h - 2 * k) / 2.0;
  // Too small for a ring: the dots stay empty, colour is left as the caller passed it, and nothing
  // is cached.
  if (a <= kFocusRing || b <= kFocusRing) return;
  // Tests the pixel's centre, hence the added half.
  auto inside = [&](int x, int y) {
    const double u = (x + 0.5 - w / 2.0) / a, v = (y + 0.5 - h / 2.0) / b;
    return u * u + v * v <= 1;
  };
  // A ring along the inside of that ellipse, every pixel of it within kFocusRing of the
  // outside: at least two pixels thick wherever it is measured, and about as large as a
  // two-pixel line round the whole button.
  // The ellipse is convex: every pixel within kFocusRing of this one is inside it when the
  // corners of their hull are, so those eight are enough to ask.
  static constexpr TPoint kHull[] = {{kFocusRing, 0},  {-kFocusRing, 0}, {0, kFocusRing},
                                     {0, -kFocusRing}, {2, 2},           {2, -2},
                                     {-2, 2},          {-2, -2}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The mask must also be black here, so that no dot falls where the button shows the screen.
      // The top byte of the pixel is ignored.
      if (!inside(x, y) || (FImageMask->ScanLine(y)[x] & 0xFFFFFF) != 0) continue;
      bool edge = false;
      // With axes of 8.5, row 12 of a 25-pixel button is inside from x = 4 to 20. Pixels 4, 5 and
      // 6 have a neighbour three to the left that is outside, pixel 7 does not, so the ring is
      // three pixels wide there.
      for (const TPoint& d : kHull) edge = edge || !inside(x + d.X, y + d.Y);
      if (edge) dots.push_back({x, y});
    }
  static constexpr TColor kChoices[] = {clBlack, clWhite, clYellow,  clBlue,
                                        clRed,   clLime,  clFuchsia, clAqua};
  double best = -1;
  colour = kChoices[0];
  // Each choice is rated by its worst case, the smallest distance to any pixel under the ring in
  // either look, and the best worst case wins. A tie keeps the earlier choice, so with no dots at
  // all the colour is black.
  for (TColor choice : kChoices) {
    const std::uint32_t c = ColorToPixel(choice);
    double nearest = 1e9;
    for (const TPoint& p : dots)
      for (const TBitmap* look : {FImageOut.get(), FImageIn.get()})
        if (p.X < look->Width() && p.Y < look->Height())
          nearest = std::min(nearest, ColourDistance(c, look->ScanLine(p.Y)[p.X]));
    if (nearest > best) best = nearest, colour = choice;
  }
  FMark = {true, FRebuildCount, w, h, dots, colour};
}

// --- Painting ---------------------------------------------------------------------------------

void THemisphereButton::Paint() {
  if (IsLoading()) return;
  // The area drawn is the size of the stored mask, not that of the control.
  const int w = FImageMask->Width(), h = FImageMask->Height();
  if (w <= 0 || h <= 0) return;  // an empty mask draws nothing
  const TRect r = Rect(0, 0, w, h);
  TCanvas& screen = Canvas();

  // First half: the screen's pixels survive where the mask is white and become black where the
  // button is opaque.
  std::unique_ptr<TBitmap> b1 = NewImage(w, h);
  TCanvas& c1 = b1->Canvas();
  c1.CopyMode = cmSrcCopy;
  c1.CopyRect(r, screen, r);
  c1.CopyMode = cmSrcAnd;
  c1.CopyRect(r, FImageMask->Canvas(), r);

  std::unique_ptr<TBitmap> b2 = NewImage(w, h);
  TCanvas& c2 = b2->Canvas();
  c2.CopyMode = cmSrcCopy;
  c2.CopyRect(r, FImageMask->Canvas(), r);
  // Second half: this mode inverts what is in the bitmap, here the mask, and ANDs the look into
  // it. The look survives where the mask is black, and the rest becomes black.
  c2.CopyMode = cmSrcErase;
  c2.CopyRect(r, (FDown ? FImageIn : FImageOut)->Canvas(), r);

  // In each pixel one half is black, so OR joins them. With screen S and look P, an opaque pixel
  // gives 0 | P = P, and one outside gives S | 0 = S. The screen is written once, with the
  // finished result, which avoids flicker.
  c1.CopyMode = cmSrcPaint;
  c1.CopyRect(r, c2, r);
  screen.CopyRect(r, c1, r);
}

// --- Images --------------------------------------------------------------------------------------

std::unique_ptr<TBitmap> THemisphereButton::NewImage(int w, int h) {
  std::unique_ptr<TBitmap> b = NewScratchBitmap();
  b->SetSize(w, h);  // a new bitmap's pixels are white
  return b;
}

void THemisphereButton::RebuildImages() {
  if (IsLoading() || Width() < 2 || Height() < 2) return;
  // The size is copied only now, so between rebuilds the look may hold an older one. The build
  // goes into separate bitmaps: if it throws, the button still has its previous images.
  FLook.Width = Width(), FLook.Height = Height();
  // Buttons that differ only in caption, font or border shade their face once between them.
  THemisphereImages built = BuildHemisphereImages(
      FLook, [this] { return NewScratchBitmap(); }, &SharedHemisphereShadings());
  // The pixels are the new ones; a resolution read with the form stays, as it is written back.
  for (auto [kept, fresh] :
       {std::pair{FImageOut.get(), built.Out.get()}, std::pair{FImageIn.get(), built.In.get()},
        std::pair{FImageMask.get(), built.Mask.get()}}) {
    const int ppmX = kept->PixelsPerMeterX, ppmY = kept->PixelsPerMeterY;
    // The pixels move into the existing bitmap objects, so references handed out by ImageOut,
    // ImageIn and ImageMask stay valid.
    kept->Take(*fresh);
    kept->PixelsPerMeterX = ppmX, kept->PixelsPerMeterY = ppmY;
  }
  // Raised only after all three images are replaced; this is what makes FocusMark discard its
  // cached ring.
  ++FRebuildCount;
}
