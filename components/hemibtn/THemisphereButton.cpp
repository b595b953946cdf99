#include "components/hemibtn/THemisphereButton.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/classes/TFiler.h"

const TEnumType THemisphereBevelType{"THemisphereBevel", {"hbNone", "hbLowered", "hbRaised"}};
const TEnumType TBorderStyleType{"TBorderStyle", {"bsNone", "bsSingle"}};

namespace {

// Unit vector toward the light: (-K, -K, +K) in screen axes (x right, y down, z to the viewer).
constexpr double K = 0.5773502692;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Pixel access straight on the bitmap's rows: the rebuild touches every pixel several times,
// and these keep the canvas's rule that a write outside the image does nothing.
inline void Put(TBitmap& b, int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  b.ScanLine(y)[x] = ColorToPixel(c);
}
inline void PutGrey(TBitmap& b, int x, int y, int level) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  const auto l = static_cast<std::uint32_t>(level);
  b.ScanLine(y)[x] = (l << 16) | (l << 8) | l;
}
inline bool IsWhite(const TBitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return false;
  return (b.ScanLine(y)[x] & 0xFFFFFF) == kWhite;
}

enum class TCombine { Copy, Not, And, Or };
// Whole-image raster operation on the 24-bit colour value, a := f(a, b), images of one size.
void Combine(TBitmap& a, const TBitmap& b, TCombine op) {
  const int w = std::min(a.Width(), b.Width()), h = std::min(a.Height(), b.Height());
  for (int y = 0; y < h; ++y) {
    std::uint32_t* d = a.ScanLine(y);
    const std::uint32_t* s = b.ScanLine(y);
    switch (op) {
      case TCombine::Copy:
        std::copy(s, s + w, d);
        break;
      case TCombine::Not:
        for (int x = 0; x < w; ++x) d[x] = ~s[x] & 0xFFFFFF;
        break;
      case TCombine::And:
        for (int x = 0; x < w; ++x) d[x] &= s[x];
        break;
      case TCombine::Or:
        for (int x = 0; x < w; ++x) d[x] |= s[x];
        break;
    }
  }
}

void FilledEllipse(TBitmap& b, int x1, int y1, int x2, int y2) {
  TCanvas& c = b.Canvas();
  c.Pen().Color = clBlack;
  c.Pen().Style = TPenStyle::psSolid;
  c.Brush().Color = clBlack;
  c.Brush().Style = TBrushStyle::bsSolid;
  c.Ellipse(x1, y1, x2, y2);
}

void OutlineEllipse(TBitmap& b, int x1, int y1, int x2, int y2, TColor color) {
  TCanvas& c = b.Canvas();
  c.Pen().Color = color;
  c.Pen().Style = TPenStyle::psSolid;
  c.Brush().Style = TBrushStyle::bsClear;
  c.Ellipse(x1, y1, x2, y2);
}

// Roundings on the pixel paths, kept inline (without SSE4.1 the library calls dominate a
// rebuild). Same results as std::nearbyint (half to even), std::ceil and std::floor.
inline int RoundNearest(double v) {
  // Adding and taking away 1.5 * 2^52 rounds in the current (to nearest even) mode.
  constexpr double kShift = 6755399441055744.0;
  if (!(std::fabs(v) < 1e15)) return static_cast<int>(std::nearbyint(v));
  return static_cast<int>((v + kShift) - kShift);
}
inline int RoundDown(double v) {
  if (!(std::fabs(v) < 1e9)) return static_cast<int>(std::floor(v));
  const int t = static_cast<int>(v);  // toward zero
  return t - (v < t);
}
inline int RoundUp(double v) {
  if (!(std::fabs(v) < 1e9)) return static_cast<int>(std::ceil(v));
  const int t = static_cast<int>(v);
  return t + (v > t);
}
int Clamp255(int v) {
  return std::clamp(v, 0, 255);
}

// Frees the rebuild's scratch images whichever way the rebuild ends.
template <class F>
struct TScopeExit {
  F f;
  ~TScopeExit() { f(); }
};
template <class F>
TScopeExit(F) -> TScopeExit<F>;

}  // namespace

THemisphereButton::THemisphereButton(TComponent* owner)
    : TGraphicControl(owner),
      FImageOut(std::make_unique<TBitmap>()),
      FImageIn(std::make_unique<TBitmap>()),
      FImageMask(std::make_unique<TBitmap>()),
      FImageGlyph(std::make_unique<TBitmap>()),
      FFont(std::make_unique<TFont>()) {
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

double THemisphereButton::ArcTan2(double Y, double X) {
  return std::atan2(Y, X);
}

std::unique_ptr<TBitmap> THemisphereButton::NewScratchBitmap() {
  return std::make_unique<TBitmap>();
}

void THemisphereButton::Changed() {
  RebuildImages();
  Invalidate();
}

// --- Properties -------------------------------------------------------------------------------

void THemisphereButton::SetAttenControl(double value) {
  if (value == FAttenControl) return;
  FAttenControl = value;
  Changed();
}

void THemisphereButton::SetBevelInner(THemisphereBevel value) {
  if (value == FBevelInner) return;
  FBevelInner = value;
  Changed();
}

void THemisphereButton::SetBevelOuter(THemisphereBevel value) {
  if (value == FBevelOuter) return;
  FBevelOuter = value;
  Changed();
}

void THemisphereButton::SetBevelWidth(std::int16_t value) {
  if (value == FBevelWidth || value < 1) return;
  FBevelWidth = value;
  Changed();
}

void THemisphereButton::SetBorderColor(TColor value) {
  if (value == FBorderColor) return;
  FBorderColor = value;
  Changed();
}

void THemisphereButton::SetBorderStyle(TBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  Changed();
}

void THemisphereButton::SetCaption(const ShortString& value) {
  // A ShortString already holds at most 255 bytes.
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void THemisphereButton::SetFaceColor(TColor value) {
  if (value == FFaceColor) return;
  // The top byte is not looked at: a system colour is split as if it were plain RGB.
  const auto v = static_cast<std::uint32_t>(value);
  FFaceBlue = static_cast<std::int32_t>((v >> 16) & 0xFF);
  FFaceGreen = static_cast<std::int32_t>((v >> 8) & 0xFF);
  FFaceRed = static_cast<std::int32_t>(v & 0xFF);
  FFaceColor = value;
  Changed();
}

void THemisphereButton::SetFaceShaded(bool value) {
  if (value == FFaceShaded) return;
  FFaceShaded = value;
  Changed();
}

void THemisphereButton::SetFaceTransparent(bool value) {
  if (value == FFaceTransparent) return;
  FFaceTransparent = value;
  Changed();
}

void THemisphereButton::SetFont(const TFont& value) {
  if (&value != FFont.get()) FFont->Assign(value);
  Changed();
}

void THemisphereButton::SetGlyph(TBitmap* value) {
  if (value == FImageGlyph.get()) return;
  if (!value) {
    FGlyphValid = false;
  } else {
    FGlyphValid = true;
    FImageGlyph->SetWidth(value->Width());
    FImageGlyph->SetHeight(value->Height());
    const TRect all = Rect(0, 0, value->Width(), value->Height());
    FImageGlyph->Canvas().CopyMode = cmSrcCopy;
    FImageGlyph->Canvas().CopyRect(all, value->Canvas(), all);
    const int w = FImageGlyph->Width(), h = FImageGlyph->Height();
    FNumGlyphs = static_cast<std::int16_t>(h != 0 && w % h == 0 ? w / h : 1);
    FGlyphIndex = 1;
  }
  Changed();
}

void THemisphereButton::SetGlyphIndex(std::int16_t value) {
  if (value == FGlyphIndex || value <= 0) return;
  if (!IsLoading() && value > FNumGlyphs) return;
  FGlyphIndex = value;
  Changed();
}

void THemisphereButton::SetGlyphShaded(bool value) {
  if (value == FGlyphShaded) return;
  FGlyphShaded = value;
  Changed();
}

void THemisphereButton::SetGlyphMapped(bool value) {
  if (value == FGlyphMapped) return;
  FGlyphMapped = value;
  Changed();
}

void THemisphereButton::SetGlyphTransparent(bool value) {
  if (value == FGlyphTransparent) return;
  FGlyphTransparent = value;
  Changed();
}

void THemisphereButton::SetNumGlyphs(std::int16_t value) {
  if (value == FNumGlyphs) return;
  FNumGlyphs = value;
  Changed();
}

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
  if (IsLoading() || FGroupIndex == 0) {
    FAllowAllUp = value;
    return;
  }
  ForEachGroupMember([value](THemisphereButton& b) { b.FAllowAllUp = value; });
}

void THemisphereButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  // Painted at once, not through Invalidate; a control on no window has nothing to draw on.
  if (Parent()) Paint();
}

void THemisphereButton::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                                  std::int16_t height) {
  TGraphicControl::SetBounds(left, top, width, height);
  if (width == FLastWidth && height == FLastHeight) return;
  if (!IsLoading()) Changed();
  FLastWidth = width;
  FLastHeight = height;
}

// --- Persistence ------------------------------------------------------------------------------

void THemisphereButton::DefineProperties(TFiler& filer) {
  TGraphicControl::DefineProperties(filer);
  filer.DefineBoolean(
      "GlyphValid", [this](bool v) { FGlyphValid = v; }, [this] { return FGlyphValid; }, true);
  // The bytes of each value are one BMP file. An empty bitmap is written as no bytes, since a
  // BMP of no pixels cannot be read back; no bytes read back as an empty bitmap.
  auto define = [&filer](std::string_view name, TBitmap& b, bool hasData) {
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
  define("ImageGlyph", *FImageGlyph, FGlyphValid);
}

const TClassInfo& THemisphereButton::StaticClassInfo() {
  using B = THemisphereButton;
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
          .Event<TNotifyEvent>("OnClick", &B::OnClick, &B::SetOnClick)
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
  const double cx = Width() / 2.0, cy = Height() / 2.0;
  double inset = 0;
  if (FBevelOuter != THemisphereBevel::hbNone) inset += FBevelWidth;
  if (FBevelInner != THemisphereBevel::hbNone) inset += FBevelWidth;
  // A face with no extent in one direction has nothing inside.
  if (cx - inset <= 0 || cy - inset <= 0) return false;
  const double dx = (X - cx) / (cx - inset), dy = (Y - cy) / (cy - inset);
  return dx * dx + dy * dy <= 1.0;
}

void THemisphereButton::MouseDown(TMouseButton button, TShiftState shift, std::int16_t x,
                                  std::int16_t y) {
  if (!Enabled() || !IsInside(x, y)) return;
  FOnMouseDown(this, button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  FTracking = true;
  FWasDown = FDown;
  SetDown(true);
  if (shift & ssDouble) FOnDblClick(this);
}

void THemisphereButton::MouseMove(TShiftState shift, std::int16_t x, std::int16_t y) {
  if (FTracking && !FWasDown) SetDown(IsInside(x, y));
  FOnMouseMove(this, shift, x, y);
}

void THemisphereButton::MouseUp(TMouseButton button, TShiftState shift, std::int16_t x,
                                std::int16_t y) {
  if (FTracking) {
    FTracking = false;
    if (IsInside(x, y)) {
      FOnClick(this);
      if (FGroupIndex == 0) {
        SetDown(false);
      } else if (FWasDown && !FAllowAllUp) {
        // stays down
      } else {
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
  return {static_cast<std::int16_t>(Width() / 2), static_cast<std::int16_t>(Height() / 2)};
}

namespace {

// How far apart two colours look: RGB distance weighted by the mean red (0 to about 765).
double ColourDistance(std::uint32_t a, std::uint32_t b) {
  const int r1 = (a >> 16) & 0xFF, g1 = (a >> 8) & 0xFF, b1 = a & 0xFF;
  const int r2 = (b >> 16) & 0xFF, g2 = (b >> 8) & 0xFF, b2 = b & 0xFF;
  const double mean = (r1 + r2) / 2.0;
  const double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return std::sqrt((2 + mean / 256) * dr * dr + 4 * dg * dg + (2 + (255 - mean) / 256) * db * db);
}

}  // namespace

void THemisphereButton::FocusMark(std::vector<TPoint>& dots, TColor& colour) const {
  dots.clear();
  const int w = FImageMask->Width(), h = FImageMask->Height();
  const int bevels = (FBevelOuter != THemisphereBevel::hbNone ? 1 : 0) +
                     (FBevelInner != THemisphereBevel::hbNone ? 1 : 0);
  // One pixel of the face stays between the mark and the border line (or the bevel).
  const int k = bevels * FBevelWidth + 2;
  for (const TPoint& p : DottedEllipse(Rect(k, k, w - k, h - k)))
    if (p.X >= 0 && p.Y >= 0 && p.X < w && p.Y < h &&
        (FImageMask->ScanLine(p.Y)[p.X] & 0xFFFFFF) == 0)
      dots.push_back(p);
  static constexpr TColor kChoices[] = {clBlack, clWhite, clYellow,  clBlue,
                                        clRed,   clLime,  clFuchsia, clAqua};
  double best = -1;
  colour = kChoices[0];
  for (TColor choice : kChoices) {
    const std::uint32_t c = ColorToPixel(choice);
    double nearest = 1e9;
    for (const TPoint& p : dots)
      for (const TBitmap* look : {FImageOut.get(), FImageIn.get()})
        if (p.X < look->Width() && p.Y < look->Height())
          nearest = std::min(nearest, ColourDistance(c, look->ScanLine(p.Y)[p.X]));
    if (nearest > best) best = nearest, colour = choice;
  }
}

// --- Painting ---------------------------------------------------------------------------------

void THemisphereButton::Paint() {
  if (IsLoading()) return;
  const int w = FImageMask->Width(), h = FImageMask->Height();
  if (w <= 0 || h <= 0) return;  // an empty mask draws nothing
  const TRect r = Rect(0, 0, w, h);
  TCanvas& screen = Canvas();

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
  c2.CopyMode = cmSrcErase;
  c2.CopyRect(r, (FDown ? FImageIn : FImageOut)->Canvas(), r);

  c1.CopyMode = cmSrcPaint;
  c1.CopyRect(r, c2, r);
  screen.CopyRect(r, c1, r);
}

// --- Image generation -------------------------------------------------------------------------

std::unique_ptr<TBitmap> THemisphereButton::NewImage(int w, int h) {
  std::unique_ptr<TBitmap> b = NewScratchBitmap();
  b->SetSize(w, h);  // a new bitmap's pixels are white
  return b;
}

void THemisphereButton::RebuildImages() {
  const int W = Width(), H = Height();
  if (IsLoading() || W < 2 || H < 2) return;
  TScopeExit freeScratch{[this] {
    FaceLit.reset();
    FacePressed.reset();
    OuterDisc.reset();
    InnerDisc.reset();
    InvertScratch.reset();
    FirstRing.reset();
    SecondRing.reset();
  }};
  InvertScratch = NewImage(W, H);
  FacePressed = NewImage(W, H);
  FaceLit = NewImage(W, H);
  OuterDisc = NewImage(W, H);
  InnerDisc = NewImage(W, H);
  BevelCount = 0;
  BuildDiscMasks();
  BuildBevelRings();
  ShadeFace(BevelCount);
  DrawCaption();
  ComposeImages();
  ++FRebuildCount;
}

void THemisphereButton::BuildDiscMasks() {
  const int W = Width(), H = Height(), bw = FBevelWidth;
  const bool outer = FBevelOuter != THemisphereBevel::hbNone;
  const bool inner = FBevelInner != THemisphereBevel::hbNone;
  if (!outer && !inner)
    FilledEllipse(*OuterDisc, 0, 0, W, H);
  else
    FilledEllipse(*OuterDisc, bw, bw, W - bw, H - bw);
  if (outer && inner)
    FilledEllipse(*InnerDisc, 2 * bw, 2 * bw, W - 2 * bw, H - 2 * bw);
  else
    Combine(*InnerDisc, *OuterDisc, TCombine::Copy);

  FImageMask->SetPixelFormat(TPixelFormat::pf24bit);
  FImageMask->SetSize(W, H);
  TCanvas& m = FImageMask->Canvas();
  m.Brush().Color = clWhite;
  m.Brush().Style = TBrushStyle::bsSolid;
  m.FillRect(Rect(0, 0, W, H));
  FilledEllipse(*FImageMask, 0, 0, W, H);
}

void THemisphereButton::BuildBevelRings() {
  const int W = Width(), H = Height(), bw = FBevelWidth;
  const auto box = [&](int k) {
    return std::array<std::int16_t, 4>{static_cast<std::int16_t>(k), static_cast<std::int16_t>(k),
                                       static_cast<std::int16_t>(W - k),
                                       static_cast<std::int16_t>(H - k)};
  };
  const auto ring = [&](TBitmap& target, int k, THemisphereBevel bevel) {
    const auto b = box(k);
    DrawBevelRing(target, b[0], b[1], b[2], b[3], static_cast<std::int16_t>(bw),
                  bevel == THemisphereBevel::hbRaised);
  };
  if (FBevelOuter == THemisphereBevel::hbNone) {
    if (FBevelInner == THemisphereBevel::hbNone) return;
    // A lone inner bevel sits where an outer one would, its centre line inset by bw/2 rounded up.
    BevelCount = 1;
    FirstRing = NewImage(W, H);
    ring(*FirstRing, RoundUp(bw / 2.0), FBevelInner);
    Combine(*FirstRing, *OuterDisc, TCombine::And);
    return;
  }
  BevelCount = 1;
  FirstRing = NewImage(W, H);
  ring(*FirstRing, RoundDown(bw / 2.0), FBevelOuter);
  Combine(*FirstRing, *OuterDisc, TCombine::And);
  if (FBevelInner == THemisphereBevel::hbNone) return;
  BevelCount = 2;
  SecondRing = NewImage(W, H);
  ring(*SecondRing, RoundUp(bw + bw / 2.0), FBevelInner);
  Combine(*SecondRing, *InnerDisc, TCombine::And);
  Combine(*InvertScratch, *OuterDisc, TCombine::Not);
  Combine(*SecondRing, *InvertScratch, TCombine::And);
}

void THemisphereButton::DrawBevelRing(TBitmap& Target, std::int16_t X1, std::int16_t Y1,
                                      std::int16_t X2, std::int16_t Y2, std::int16_t RingWidth,
                                      bool Raised) {
  const int R = RoundUp(RingWidth / 2.0) + 1;
  const double a = (X2 - X1 - 1) / 2.0, b = (Y2 - Y1 - 1) / 2.0;
  const double cx = X1 + a, cy = Y1 + b;

  const auto paint = [&](int i, int j) {
    double nx = 0, ny = 0, nz = 1;
    if (i != 0 || j != 0) {
      const std::int64_t q = static_cast<std::int64_t>(i) * i + static_cast<std::int64_t>(j) * j;
      const double r1 = std::sqrt(static_cast<double>(q));
      const double r2 = std::sqrt(static_cast<double>(q) + r1 * r1);
      nx = -i / r2;
      ny = j / r2;
      nz = r1 / r2;
      if (!Raised) nx = -nx, ny = -ny;
    }
    const auto level = [](double A, double B, double C) {
      return Clamp255(RoundNearest((-K * A - K * B + K * C) * 128) + 128);
    };
    const int right = RoundUp(cx + i), left = RoundDown(cx - i);
    const int up = RoundUp(cy - j), down = RoundDown(cy + j);
    PutGrey(Target, right, up, level(-nx, -ny, nz));
    PutGrey(Target, right, down, level(-nx, ny, nz));
    PutGrey(Target, left, down, level(nx, ny, nz));
    PutGrey(Target, left, up, level(nx, -ny, nz));
  };
  const auto stamp = [&](double x, double y) {
    const int P = RoundNearest(x), Q = RoundNearest(y);
    for (int j = Q - R; j <= Q + R; ++j)
      for (int i = P - R; i <= P + R; ++i) paint(i, j);
  };

  // Midpoint walk of the quarter from (0, b) to (a, 0); each update uses x, y from before it.
  const double a2 = a * a, b2 = b * b;
  double x = 0, y = b;
  stamp(x, y);
  double d1 = b2 - a2 * b + a2 / 4;
  while (b2 * (x + 1) < a2 * (y - 0.5)) {
    if (d1 < 0) {
      d1 += b2 * (2 * x + 3);
      x += 1;
    } else {
      d1 += b2 * (2 * x + 3) + a2 * (2 - 2 * y);
      x += 1;
      y -= 1;
    }
    stamp(x, y);
  }
  double d2 = b2 * (x + 0.5) * (x + 0.5) + a2 * (y - 1) * (y - 1) - a2 * b2;
  while (y > 0) {
    if (d2 < 0) {
      d2 += b2 * (2 * x + 2) + a2 * (3 - 2 * y);
      x += 1;
      y -= 1;
    } else {
      d2 += a2 * (3 - 2 * y);
      y -= 1;
    }
    stamp(x, y);
  }
}

// Inline: it runs twice for every face pixel.
inline TColor THemisphereButton::ShadedColor(int R, int G, int B, double S) {
  const auto shade = [S](int c) { return Clamp255(c + RoundNearest(c * S)); };
  return RGB(shade(R), shade(G), shade(B));
}

void THemisphereButton::ShadeFace(int N) {
  PrepareGlyph();
  const int W = Width(), H = Height();
  const double halfW = W / 2.0, halfH = H / 2.0;
  const int faceW = W - N * FBevelWidth, faceH = H - N * FBevelWidth;
  const int rows = RoundDown(faceH / 2.0);
  for (int j = 0; j <= rows; ++j) {
    const double v = j / halfH;
    const auto yTop = static_cast<std::int16_t>(RoundDown(halfH - j));
    const auto yBot = static_cast<std::int16_t>(RoundUp(halfH + j));
    const int cols = RoundUp(std::sqrt(std::max(0.0, 1 - v * v)) * faceW / 2);
    if (cols <= 1) continue;
    for (int i = 0; i <= cols; ++i) {
      const double u = i / halfW;
      const double z = 1 - std::sqrt(u * u + v * v);
      const auto xLeft = static_cast<std::int16_t>(RoundDown(halfW - i));
      const auto xRight = static_cast<std::int16_t>(RoundUp(halfW + i));
      ShadeFacePixel(xRight, yTop, u, -v, z);
      ShadeFacePixel(xRight, yBot, u, v, z);
      ShadeFacePixel(xLeft, yBot, -u, v, z);
      ShadeFacePixel(xLeft, yTop, -u, -v, z);
    }
  }
}

void THemisphereButton::ShadeFacePixel(std::int16_t X, std::int16_t Y, double U, double V,
                                       double Z) {
  const TGlyphSample g = SampleGlyph(X, Y, U, V, Z);
  int R, G, B;
  bool shaded;
  if (g.Valid) {
    R = g.R, G = g.G, B = g.B;
    shaded = FGlyphShaded;
  } else {
    if (FFaceTransparent) {
      if (!IsWhite(*InnerDisc, X, Y)) Put(*FImageMask, X, Y, clWhite);
      return;
    }
    R = FFaceRed, G = FFaceGreen, B = FFaceBlue;
    shaded = FFaceShaded;
  }
  if (shaded) {
    const double S = (-K * U - K * V + K * Z) * FAttenControl;
    Put(*FaceLit, X, Y, ShadedColor(R, G, B, S));
    Put(*FacePressed, X, Y, ShadedColor(R, G, B, -S));
  } else {
    const TColor c = RGB(R, G, B);
    Put(*FaceLit, X, Y, c);
    Put(*FacePressed, X, Y, c);
  }
}

void THemisphereButton::DrawCaption() {
  if (FCaption.Empty()) return;
  const int W = Width(), H = Height();
  TCanvas& lit = FaceLit->Canvas();
  TCanvas& pressed = FacePressed->Canvas();
  for (TCanvas* c : {&lit, &pressed}) {
    c->Font().Assign(*FFont);
    c->Brush().Style = TBrushStyle::bsClear;
  }
  const TSize ext = lit.TextExtent(FCaption);
  const int X = RoundNearest((W - 2 - ext.cx) / 2.0);
  const int Y = RoundNearest((H - 2 - ext.cy) / 2.0);
  lit.TextOut(X, Y, FCaption);
  pressed.TextOut(X, Y, FCaption);
  if (FFaceTransparent) {
    // The letters stay opaque where the face around them is transparent.
    TCanvas& m = FImageMask->Canvas();
    m.Font().Assign(*FFont);
    m.Font().SetColor(clBlack);
    m.Brush().Style = TBrushStyle::bsClear;
    m.TextOut(X, Y, FCaption);
  }
}

void THemisphereButton::ComposeImages() {
  const int W = Width(), H = Height();
  Combine(*InvertScratch, *InnerDisc, TCombine::Not);
  if (BevelCount > 0) {
    Combine(*FaceLit, *InvertScratch, TCombine::And);
    Combine(*FacePressed, *InvertScratch, TCombine::And);
  }
  for (auto [image, face] :
       {std::pair{FImageOut.get(), FaceLit.get()}, std::pair{FImageIn.get(), FacePressed.get()}}) {
    image->SetPixelFormat(TPixelFormat::pf24bit);
    image->SetSize(W, H);
    Combine(*image, *face, TCombine::Copy);
  }
  for (TBitmap* ringImage : {FirstRing.get(), SecondRing.get()}) {
    if (!ringImage) continue;
    Combine(*FImageOut, *ringImage, TCombine::Or);
    Combine(*FImageIn, *ringImage, TCombine::Or);
  }
  if (FBorderStyle == TBorderStyle::bsSingle) {
    const int k = BevelCount * FBevelWidth;
    OutlineEllipse(*FImageOut, k, k, W - k, H - k, FBorderColor);
    OutlineEllipse(*FImageIn, k, k, W - k, H - k, FBorderColor);
  }
}

// --- Glyph ------------------------------------------------------------------------------------

void THemisphereButton::PrepareGlyph() {
  const TBitmap& g = *FImageGlyph;
  TransparentColor = g.Empty() ? TColor(-1) : PixelToColor(g.ScanLine(g.Height() - 1)[0]);
  if (!FGlyphValid) return;
  CellHeight = static_cast<std::int16_t>(g.Height());
  if (FNumGlyphs == 1) {
    CellWidth = static_cast<std::int16_t>(g.Width());
    CellLeft = 0;
  } else {
    // NumGlyphs 0 would divide by zero: it shows no glyph, like a negative count.
    CellWidth = static_cast<std::int16_t>(FNumGlyphs == 0 ? 0 : g.Width() / FNumGlyphs);
    CellLeft = static_cast<std::int16_t>((FGlyphIndex - 1) * CellWidth);
  }
}

THemisphereButton::TGlyphSample THemisphereButton::SampleGlyph(std::int16_t X, std::int16_t Y,
                                                               double U, double V, double Z) const {
  if (!FGlyphValid) return {};
  int gx, gy;
  if (FGlyphMapped) {
    gx = RoundDown(ArcTan2(Z, -U) * (CellWidth - 1) / std::numbers::pi);
    gy = RoundDown(ArcTan2(Z, -V) * (CellHeight - 1) / std::numbers::pi);
  } else {
    gx = RoundDown(CellWidth / 2.0 + X - Width() / 2.0);
    gy = RoundDown(CellHeight / 2.0 + Y - Height() / 2.0);
  }
  if (gx < 0 || gx >= CellWidth || gy < 0 || gy >= CellHeight) return {};
  const TBitmap& g = *FImageGlyph;
  const int px = CellLeft + gx;
  // A cell lying (partly) beyond the picture shows no glyph there.
  if (px < 0 || px >= g.Width() || gy >= g.Height()) return {};
  const TColor P = PixelToColor(g.ScanLine(gy)[px]);
  if (FGlyphTransparent && P == TransparentColor) return {};
  return {true, P & 0xFF, (P >> 8) & 0xFF, (P >> 16) & 0xFF};
}
