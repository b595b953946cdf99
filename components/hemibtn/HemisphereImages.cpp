/*
 * Makes three pictures of a round button: the face as lit, the face with the light reversed, and a
 * mask that is black where the button is opaque. A build first computes the shading (discs, bevel
 * rings, face pixels) or takes it from a list of recent ones, keyed by the inputs the shading
 * reads. Caption, composition and border then follow in each build, so a changed caption can reuse
 * old shading. Discs, rings and face are joined by raster operations, so the black or white ground
 * of each temporary image is part of the result.
 */
#include "components/hemibtn/HemisphereImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/rtl/Rounding.h"

namespace {

// Unit vector toward the light: (-K, -K, +K) in screen axes (x right, y down, z to the viewer).
constexpr double K = 0.5773502692;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Pixel access straight on the bitmap's rows: a build touches every pixel several times,
// and these keep the canvas's rule that a write outside the image does nothing.
inline void Put(TBitmap& b, int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  b.ScanLine(y)[x] = ColorToPixel(c);
}
// level must lie in 0 to 255, or its bits would spill into the next channel; the bevel code clamps
// it first. The three channels are equal, so no colour conversion is needed as in Put.
inline void PutGrey(TBitmap& b, int x, int y, int level) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  const auto l = static_cast<std::uint32_t>(level);
  b.ScanLine(y)[x] = (l << 16) | (l << 8) | l;
}
// Outside the image the answer is false, so a test for "not white" passes there and the write that
// follows relies on Put to drop it.
inline bool IsWhite(const TBitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return false;
  return (b.ScanLine(y)[x] & 0xFFFFFF) == kWhite;
}

// a := a op b over the whole image by the canvas's raster operation mode (images of one size).
void Combine(TBitmap& a, TBitmap& b, std::int32_t mode) {
  // White is all ones and black all zeros, so the discs work as stencils: cmSrcAnd keeps a where b
  // is white and blackens it where b is black, cmSrcPaint keeps a where b is black, and
  // cmNotSrcCopy replaces a by the inverse of b.
  TCanvas& c = a.Canvas();
  c.CopyMode = mode;
  const TRect all = Rect(0, 0, a.Width(), a.Height());
  c.CopyRect(all, b.Canvas(), all);
}

// The pen is black like the brush, so the edge belongs to the disc. Both are set at each call
// because the canvas keeps the settings of the drawing before.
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

int Clamp255(int v) {
  return std::clamp(v, 0, 255);
}

}  // namespace

// Everything the face depends on before its caption and border: the look's size, bevels, face
// colour and shading, and the glyph with its pixels when it is valid.
struct TShadingKey {
  int Width = 0, Height = 0;
  THemisphereBevel BevelOuter{}, BevelInner{};
  int BevelWidth = 0;
  TColor FaceColor = 0;
  bool FaceShaded = false, FaceTransparent = false;
  double AttenControl = 0;
  bool GlyphValid = false, GlyphShaded = false, GlyphMapped = false, GlyphTransparent = false;
  int NumGlyphs = 0, GlyphIndex = 0, GlyphWidth = 0, GlyphHeight = 0;
  std::vector<std::uint32_t> GlyphPixels;
  // Compares every field, glyph pixels included. A new look field that the shading reads must be
  // added here and in KeyOfLook, or two different looks would share one entry.
  bool operator==(const TShadingKey&) const = default;
};

struct THemisphereShadings::TEntry {
  TShadingKey Key;
  // The face images and the discs as the face loop leaves them, before the caption.
  TBitmap FaceLit, FacePressed, Mask, InnerDisc;
  std::unique_ptr<TBitmap> FirstRing, SecondRing;
  int BevelCount = 0;
};

THemisphereShadings::THemisphereShadings(std::size_t capacity) : FCapacity(capacity) {}
// Defined here, where TEntry is complete: destroying a unique_ptr to it needs the full type.
THemisphereShadings::~THemisphereShadings() = default;

void THemisphereShadings::Clear() {
  FEntries.clear();
}

// Only key.Key is compared. A hit moves to the front and the others keep their order: with A B C,
// finding C gives C A B. The pointer holds until the entry is dropped by Keep or Clear.
THemisphereShadings::TEntry* THemisphereShadings::Find(const TEntry& key) {
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i]->Key == key.Key) {
      std::rotate(FEntries.begin(), FEntries.begin() + static_cast<std::ptrdiff_t>(i),
                  FEntries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      ++FHits;
      return FEntries.front().get();
    }
  return nullptr;
}

void THemisphereShadings::Keep(std::unique_ptr<TEntry> entry) {
  // Capacity 0 keeps nothing, and leaving here also avoids pop_back on an empty list. Otherwise a
  // full list loses its last entry, the one longest unused, since both Find and Keep put theirs in
  // front.
  if (FCapacity == 0) return;
  if (FEntries.size() >= FCapacity) FEntries.pop_back();
  FEntries.insert(FEntries.begin(), std::move(entry));
}

THemisphereShadings& SharedHemisphereShadings() {
  static THemisphereShadings shadings;
  return shadings;
}

namespace {

// One build: the look, the temporaries and the glyph layout, alive for one call.
class TBuilder {
 public:
  // look and scratch are held by reference and must outlive the builder, which lives for one
  // expression in BuildHemisphereImages.
  TBuilder(const THemisphereLook& look, const TScratchBitmaps& scratch, THemisphereShadings* shared)
      : FLook(look), FScratch(scratch), FShared(shared) {}
  THemisphereImages Build();

 private:
  // One sampled glyph colour, or none.
  struct TGlyphSample {
    bool Valid = false;
    TColor Color = clBlack;
  };

  std::unique_ptr<TBitmap> NewImage(int w, int h);
  std::unique_ptr<THemisphereShadings::TEntry> KeyOfLook() const;
  void Shade();
  void TakeShading(THemisphereShadings::TEntry& from);
  void KeepShading(std::unique_ptr<THemisphereShadings::TEntry> entry);
  void BuildDiscMasks();
  void BuildBevelRings();
  void DrawBevelRing(TBitmap& Target, std::int16_t X1, std::int16_t Y1, std::int16_t X2,
                     std::int16_t Y2, std::int16_t RingWidth, bool Raised);
  void ShadeFace(int N);
  void ShadeFacePixel(std::int16_t X, std::int16_t Y, double U, double V, double Z);
  static TColor ShadedColor(int R, int G, int B, double S);
  void DrawCaption();
  void ComposeImages();
  void PrepareGlyph();
  TGlyphSample SampleGlyph(std::int16_t X, std::int16_t Y, double U, double V, double Z) const;

  const THemisphereLook& FLook;
  const TScratchBitmaps& FScratch;
  THemisphereShadings* FShared;
  std::unique_ptr<TBitmap> FOut, FIn, FMask;
  std::unique_ptr<TBitmap> FFaceLit, FFacePressed, FOuterDisc, FInnerDisc, FInvertScratch,
      FFirstRing, FSecondRing;
  // What the caption and the composition read: this build's own discs and rings, or a shared
  // entry's.
  TBitmap *FInnerDiscIn = nullptr, *FFirstRingIn = nullptr, *FSecondRingIn = nullptr;
  int FBevelCount = 0;  // N: bevels that are not hbNone
  TColor FTransparentColor = 0;
  std::int16_t FCellWidth = 0, FCellHeight = 0, FCellLeft = 0;
};

// The white ground matters: a disc is black on white, and a ring image must be white outside its
// ring before the AND steps cut it.
std::unique_ptr<TBitmap> TBuilder::NewImage(int w, int h) {
  std::unique_ptr<TBitmap> b = FScratch();
  b->SetSize(w, h);  // a new bitmap's pixels are white
  return b;
}

THemisphereImages TBuilder::Build() {
  FOut = std::make_unique<TBitmap>();
  FIn = std::make_unique<TBitmap>();
  FMask = std::make_unique<TBitmap>();
  if (!FShared) {
    Shade();
  } else {
    std::unique_ptr<THemisphereShadings::TEntry> key = KeyOfLook();
    if (THemisphereShadings::TEntry* found = FShared->Find(*key)) {
      TakeShading(*found);
    } else {
      Shade();
      // Must come before DrawCaption and ComposeImages: the first writes letters on the faces, the
      // second gives their pixels away, and the entry needs them as shaded.
      KeepShading(std::move(key));
    }
  }
  DrawCaption();
  ComposeImages();
  return {std::move(FOut), std::move(FIn), std::move(FMask)};
}

void TBuilder::Shade() {
  const int W = FLook.Width, H = FLook.Height;
  FInvertScratch = NewImage(W, H);
  FFacePressed = NewImage(W, H);
  FFaceLit = NewImage(W, H);
  FOuterDisc = NewImage(W, H);
  FInnerDisc = NewImage(W, H);
  // The order is fixed: the rings are cut with the discs, and ShadeFace needs the bevel count from
  // the rings and, for a transparent face, the inner disc and the mask.
  BuildDiscMasks();
  BuildBevelRings();
  ShadeFace(FBevelCount);
  FInnerDiscIn = FInnerDisc.get();
  FFirstRingIn = FFirstRing.get();
  FSecondRingIn = FSecondRing.get();
}

std::unique_ptr<THemisphereShadings::TEntry> TBuilder::KeyOfLook() const {
  auto entry = std::make_unique<THemisphereShadings::TEntry>();
  TShadingKey& k = entry->Key;
  k.Width = FLook.Width, k.Height = FLook.Height;
  k.BevelOuter = FLook.BevelOuter, k.BevelInner = FLook.BevelInner;
  k.BevelWidth = FLook.BevelWidth;
  k.FaceColor = FLook.FaceColor;
  k.FaceShaded = FLook.FaceShaded, k.FaceTransparent = FLook.FaceTransparent;
  k.AttenControl = FLook.AttenControl;
  // An invalid glyph is never sampled: what the picture holds then does not count.
  k.GlyphValid = FLook.GlyphValid;
  // The pixels themselves go into the key, so a glyph edited in place no longer matches its old
  // entry.
  if (k.GlyphValid) {
    const TBitmap& g = *FLook.Glyph;
    k.GlyphShaded = FLook.GlyphShaded, k.GlyphMapped = FLook.GlyphMapped;
    k.GlyphTransparent = FLook.GlyphTransparent;
    k.NumGlyphs = FLook.NumGlyphs, k.GlyphIndex = FLook.GlyphIndex;
    k.GlyphWidth = g.Width(), k.GlyphHeight = g.Height();
    if (!g.Empty()) {
      k.GlyphPixels.reserve(static_cast<std::size_t>(g.Width()) * g.Height());
      for (int y = 0; y < g.Height(); ++y)
        k.GlyphPixels.insert(k.GlyphPixels.end(), g.ScanLine(y), g.ScanLine(y) + g.Width());
    }
  }
  return entry;
}

// The shared entry's face becomes this build's to draw the caption on; its discs and rings are
// only read.
void TBuilder::TakeShading(THemisphereShadings::TEntry& from) {
  const int W = FLook.Width, H = FLook.Height;
  FInvertScratch = NewImage(W, H);
  // The copies replace every pixel: no white to fill in first.
  FFacePressed = FScratch();
  FFaceLit = FScratch();
  FFaceLit->Assign(from.FaceLit);
  FFacePressed->Assign(from.FacePressed);
  FMask->Assign(from.Mask);
  FBevelCount = from.BevelCount;
  // These point into the entry, so it must stay in the list until ComposeImages is done. Nothing
  // is added to the list in a build that found its entry.
  FInnerDiscIn = &from.InnerDisc;
  FFirstRingIn = from.FirstRing.get();
  FSecondRingIn = from.SecondRing.get();
}

// Copies of this build's face and discs, before the caption: the temporaries stay this build's.
void TBuilder::KeepShading(std::unique_ptr<THemisphereShadings::TEntry> entry) {
  entry->FaceLit.Assign(*FFaceLit);
  entry->FacePressed.Assign(*FFacePressed);
  entry->Mask.Assign(*FMask);
  entry->InnerDisc.Assign(*FInnerDisc);
  // A ring this build did not make stays null in the entry, and ComposeImages skips a null ring.
  for (auto [kept, own] : {std::pair{&entry->FirstRing, FFirstRing.get()},
                           std::pair{&entry->SecondRing, FSecondRing.get()}})
    if (own) {
      *kept = std::make_unique<TBitmap>();
      (*kept)->Assign(*own);
    }
  entry->BevelCount = FBevelCount;
  FShared->Keep(std::move(entry));
}

void TBuilder::BuildDiscMasks() {
  const int W = FLook.Width, H = FLook.Height, bw = FLook.BevelWidth;
  const bool outer = FLook.BevelOuter != THemisphereBevel::hbNone;
  const bool inner = FLook.BevelInner != THemisphereBevel::hbNone;
  // The discs are black on white. For W = 100 and bw = 3, no bevel gives 0 to 100 for both, one
  // bevel gives 3 to 97 for both, and two give 3 to 97 for the outer and 6 to 94 for the inner.
  if (!outer && !inner)
    FilledEllipse(*FOuterDisc, 0, 0, W, H);
  else
    FilledEllipse(*FOuterDisc, bw, bw, W - bw, H - bw);
  if (outer && inner)
    FilledEllipse(*FInnerDisc, 2 * bw, 2 * bw, W - 2 * bw, H - 2 * bw);
  else
    Combine(*FInnerDisc, *FOuterDisc, cmSrcCopy);

  FMask->SetPixelFormat(TPixelFormat::pf24bit);
  FMask->SetSize(W, H);
  TCanvas& m = FMask->Canvas();
  m.Brush().Color = clWhite;
  m.Brush().Style = TBrushStyle::bsSolid;
  m.FillRect(Rect(0, 0, W, H));
  // The mask covers the full ellipse whatever the bevels, so the rings are opaque too.
  FilledEllipse(*FMask, 0, 0, W, H);
}

void TBuilder::BuildBevelRings() {
  const int W = FLook.Width, H = FLook.Height, bw = FLook.BevelWidth;
  const auto box = [&](int k) {
    return std::array<std::int16_t, 4>{static_cast<std::int16_t>(k), static_cast<std::int16_t>(k),
                                       static_cast<std::int16_t>(W - k),
                                       static_cast<std::int16_t>(H - k)};
  };
  // k insets the ring's centre line, not its edge. With bw = 3 an outer bevel gets k = 1, a lone
  // inner one 2, and an inner one inside an outer one RoundUp(4.5) = 5.
  const auto ring = [&](TBitmap& target, int k, THemisphereBevel bevel) {
    const auto b = box(k);
    DrawBevelRing(target, b[0], b[1], b[2], b[3], static_cast<std::int16_t>(bw),
                  bevel == THemisphereBevel::hbRaised);
  };
  if (FLook.BevelOuter == THemisphereBevel::hbNone) {
    if (FLook.BevelInner == THemisphereBevel::hbNone) return;
    // A lone inner bevel sits where an outer one would, its centre line inset by bw/2 rounded up.
    FBevelCount = 1;
    FFirstRing = NewImage(W, H);
    ring(*FFirstRing, RoundUp(bw / 2.0), FLook.BevelInner);
    Combine(*FFirstRing, *FOuterDisc, cmSrcAnd);
    return;
  }
  FBevelCount = 1;
  FFirstRing = NewImage(W, H);
  ring(*FFirstRing, RoundDown(bw / 2.0), FLook.BevelOuter);
  // Blackens the ring image inside the disc, so that ORing it later leaves the face there
  // unchanged. Outside the disc the ring's greys and the white ground remain.
  Combine(*FFirstRing, *FOuterDisc, cmSrcAnd);
  if (FLook.BevelInner == THemisphereBevel::hbNone) return;
  FBevelCount = 2;
  FSecondRing = NewImage(W, H);
  ring(*FSecondRing, RoundUp(bw + bw / 2.0), FLook.BevelInner);
  Combine(*FSecondRing, *FInnerDisc, cmSrcAnd);
  // The second ring must also be black outside the outer disc: its white ground there would
  // otherwise turn the first ring white when both are ORed into the image.
  Combine(*FInvertScratch, *FOuterDisc, cmNotSrcCopy);
  Combine(*FSecondRing, *FInvertScratch, cmSrcAnd);
}

void TBuilder::DrawBevelRing(TBitmap& Target, std::int16_t X1, std::int16_t Y1, std::int16_t X2,
                             std::int16_t Y2, std::int16_t RingWidth, bool Raised) {
  // The stamp is wider than the ring, 7 by 7 pixels for a width of 3, so the walk leaves no gaps.
  // The surplus inside is cut by the caller's AND.
  const int R = RoundUp(RingWidth / 2.0) + 1;
  // X2 and Y2 are exclusive, hence the - 1: X1 = 1 and X2 = 19 give a = 8.5 and cx = 9.5, which
  // spans pixels 1 to 18.
  const double a = (X2 - X1 - 1) / 2.0, b = (Y2 - Y1 - 1) / 2.0;
  const double cx = X1 + a, cy = Y1 + b;

  const auto paint = [&](int i, int j) {
    double nx = 0, ny = 0, nz = 1;
    // At the centre the direction is undefined and the division would be 0 / 0, so the normal
    // there points at the viewer.
    if (i != 0 || j != 0) {
      const std::int64_t q = static_cast<std::int64_t>(i) * i + static_cast<std::int64_t>(j) * j;
      const double r1 = std::sqrt(static_cast<double>(q));
      // r2 is r1 times the square root of 2, so the normal leans 45 degrees everywhere. For i = 3,
      // j = 4: r1 = 5, r2 = 7.07, and a raised ring gets level 253 at upper left and 107 at lower
      // right; a lowered one swaps them.
      const double r2 = std::sqrt(static_cast<double>(q) + r1 * r1);
      nx = -i / r2;
      ny = j / r2;
      nz = r1 / r2;
      if (!Raised) nx = -nx, ny = -ny;
    }
    const auto level = [](double A, double B, double C) {
      return Clamp255(RoundNearest((-K * A - K * B + K * C) * 128) + 128);
    };
    // One offset paints four mirrored pixels. Rounding away from the centre keeps them symmetric
    // when it falls between pixels: cx = 9.5 and i = 0 give 10 and 9.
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
  // First part, where the curve is flatter than 45 degrees: x steps each time, and y drops only
  // when d1 says that the midpoint between the two candidate pixels is not inside the ellipse.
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
  // Second part, the steep one: y steps each time and x only while the midpoint is inside. y falls
  // by whole steps from b, which may end in .5, so the test is y > 0 and not y != 0.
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
inline TColor TBuilder::ShadedColor(int R, int G, int B, double S) {
  // The change is in proportion to the channel: with S = 0.3, 200 becomes 260 and is clamped to
  // 255, with -0.3 it becomes 140, and 0 stays 0.
  const auto shade = [S](int c) { return Clamp255(c + RoundNearest(c * S)); };
  return RGB(shade(R), shade(G), shade(B));
}

void TBuilder::ShadeFace(int N) {
  // Sets the cell and the transparent colour that SampleGlyph reads for each pixel below.
  PrepareGlyph();
  const int W = FLook.Width, H = FLook.Height;
  const double halfW = W / 2.0, halfH = H / 2.0;
  // Takes off one bevel width per bevel where the inner disc loses two, so the face reaches under
  // the ring; ComposeImages cuts it. W = 20, one bevel of 2: face radius 9, disc radius 8.
  const int faceW = W - N * FLook.BevelWidth, faceH = H - N * FLook.BevelWidth;
  const int rows = RoundDown(faceH / 2.0);
  for (int j = 0; j <= rows; ++j) {
    const double v = j / halfH;
    const auto yTop = static_cast<std::int16_t>(RoundDown(halfH - j));
    const auto yBot = static_cast<std::int16_t>(RoundUp(halfH + j));
    // Half the row's width on the ellipse. With W = H = 20 and faceW = 18, row j = 6 has v = 0.6
    // and 0.8 * 9 = 7.2, so 8 columns. max keeps the root real should v pass 1.
    const int cols = RoundUp(std::sqrt(std::max(0.0, 1 - v * v)) * faceW / 2);
    if (cols <= 1) continue;
    for (int i = 0; i <= cols; ++i) {
      const double u = i / halfW;
      // Height falls in a straight line from 1 at the centre to 0 at the rim, so the light is that
      // of a cone's height.
      const double z = 1 - std::sqrt(u * u + v * v);
      const auto xLeft = static_cast<std::int16_t>(RoundDown(halfW - i));
      // May equal W: with W = 20 and i = 10 it is 20, one past the last column, and Put drops it.
      const auto xRight = static_cast<std::int16_t>(RoundUp(halfW + i));
      ShadeFacePixel(xRight, yTop, u, -v, z);
      ShadeFacePixel(xRight, yBot, u, v, z);
      ShadeFacePixel(xLeft, yBot, -u, v, z);
      ShadeFacePixel(xLeft, yTop, -u, -v, z);
    }
  }
}

void TBuilder::ShadeFacePixel(std::int16_t X, std::int16_t Y, double U, double V, double Z) {
  const TGlyphSample g = SampleGlyph(X, Y, U, V, Z);
  TColor colour;
  bool shaded;
  if (g.Valid) {
    colour = g.Color;
    shaded = FLook.GlyphShaded;
  } else {
    if (FLook.FaceTransparent) {
      // Opens the mask only inside the inner disc, so the bevel rings stay opaque. Glyph pixels
      // never get here and stay opaque too.
      if (!IsWhite(*FInnerDisc, X, Y)) Put(*FMask, X, Y, clWhite);
      return;
    }
    // The top byte is not looked at: a system colour is taken as if it were plain RGB.
    colour = FLook.FaceColor;
    shaded = FLook.FaceShaded;
  }
  if (shaded) {
    // Before AttenControl the centre gives 0.58, upper left (-0.5, -0.5) gives 0.75 and lower
    // right (0.5, 0.5) gives -0.41. The pressed face uses -S, which swaps light and dark.
    const double S = (-K * U - K * V + K * Z) * FLook.AttenControl;
    const int R = GetRValue(colour), G = GetGValue(colour), B = GetBValue(colour);
    Put(*FFaceLit, X, Y, ShadedColor(R, G, B, S));
    Put(*FFacePressed, X, Y, ShadedColor(R, G, B, -S));
  } else {
    const TColor c = colour & 0xFFFFFF;
    Put(*FFaceLit, X, Y, c);
    Put(*FFacePressed, X, Y, c);
  }
}

void TBuilder::DrawCaption() {
  if (FLook.Caption.Empty()) return;
  const int W = FLook.Width, H = FLook.Height;
  TCanvas& lit = FFaceLit->Canvas();
  TCanvas& pressed = FFacePressed->Canvas();
  for (TCanvas* c : {&lit, &pressed}) {
    c->Font().Assign(*FLook.Font);
    c->Brush().Style = TBrushStyle::bsClear;
  }
  const TSize ext = lit.TextExtent(FLook.Caption);
  // Centred in a width smaller by 2: W = 100 and a text 30 wide give X = 34. One extent serves
  // both faces, since they have the same font.
  const int X = RoundNearest((W - 2 - ext.cx) / 2.0);
  const int Y = RoundNearest((H - 2 - ext.cy) / 2.0);
  lit.TextOut(X, Y, FLook.Caption);
  pressed.TextOut(X, Y, FLook.Caption);
  if (FLook.FaceTransparent) {
    // The letters stay opaque where the face around them is transparent.
    TCanvas& m = FMask->Canvas();
    m.Font().Assign(*FLook.Font);
    m.Font().SetColor(clBlack);
    m.Brush().Style = TBrushStyle::bsClear;
    m.TextOut(X, Y, FLook.Caption);
  }
}

void TBuilder::ComposeImages() {
  const int W = FLook.Width, H = FLook.Height;
  Combine(*FInvertScratch, *FInnerDiscIn, cmNotSrcCopy);
  // The inverted inner disc is white inside, so this blackens the faces outside it and the rings
  // can be ORed in there. Without bevels there is no ring to fill that place, so the faces stay
  // uncut.
  if (FBevelCount > 0) {
    Combine(*FFaceLit, *FInvertScratch, cmSrcAnd);
    Combine(*FFacePressed, *FInvertScratch, cmSrcAnd);
  }
  // The faces are not needed after this: their pixels become the images'.
  for (auto [image, face] :
       {std::pair{FOut.get(), FFaceLit.get()}, std::pair{FIn.get(), FFacePressed.get()}}) {
    // Taking the pixels saves a copy but needs the image's exact format and size; a scratch bitmap
    // of another kind goes through the copy below.
    if (face->PixelFormat() == TPixelFormat::pf24bit && face->Width() == W && face->Height() == H) {
      image->Take(*face);
    } else {
      image->SetPixelFormat(TPixelFormat::pf24bit);
      image->SetSize(W, H);
      Combine(*image, *face, cmSrcCopy);
    }
  }
  for (TBitmap* ringImage : {FFirstRingIn, FSecondRingIn}) {
    if (!ringImage) continue;
    Combine(*FOut, *ringImage, cmSrcPaint);
    Combine(*FIn, *ringImage, cmSrcPaint);
  }
  if (FLook.BorderStyle == TBorderStyle::bsSingle) {
    // The same inset as the inner disc's, so the border runs along the face's edge. It comes last
    // because ORing a ring over it would change its colour.
    const int k = FBevelCount * FLook.BevelWidth;
    OutlineEllipse(*FOut, k, k, W - k, H - k, FLook.BorderColor);
    OutlineEllipse(*FIn, k, k, W - k, H - k, FLook.BorderColor);
  }
}

// --- Glyph ------------------------------------------------------------------------------------

void TBuilder::PrepareGlyph() {
  // Glyph is dereferenced before GlyphValid is looked at, so it must point to a bitmap even when
  // no glyph is shown. The bottom left pixel gives the transparent colour.
  const TBitmap& g = *FLook.Glyph;
  FTransparentColor = g.Empty() ? TColor(-1) : PixelToColor(g.ScanLine(g.Height() - 1)[0]);
  if (!FLook.GlyphValid) return;
  FCellHeight = static_cast<std::int16_t>(g.Height());
  if (FLook.NumGlyphs == 1) {
    FCellWidth = static_cast<std::int16_t>(g.Width());
    FCellLeft = 0;
  } else {
    // NumGlyphs 0 would divide by zero: it shows no glyph, like a negative count.
    FCellWidth = static_cast<std::int16_t>(FLook.NumGlyphs == 0 ? 0 : g.Width() / FLook.NumGlyphs);
    // GlyphIndex counts from 1: a picture 64 wide with 4 glyphs has cells of 16, and index 3
    // starts at 32.
    FCellLeft = static_cast<std::int16_t>((FLook.GlyphIndex - 1) * FCellWidth);
  }
}

TBuilder::TGlyphSample TBuilder::SampleGlyph(std::int16_t X, std::int16_t Y, double U, double V,
                                             double Z) const {
  if (!FLook.GlyphValid) return {};
  int gx, gy;
  if (FLook.GlyphMapped) {
    // The angle runs from 0 at the left or top rim to pi at the opposite one, so the glyph is bent
    // over the face: a cell 18 wide shows column 8 at the centre, from 8.5.
    gx = RoundDown(MappedGlyphAngle(Z, U) * (FCellWidth - 1) / std::numbers::pi);
    gy = RoundDown(MappedGlyphAngle(Z, V) * (FCellHeight - 1) / std::numbers::pi);
  } else {
    // Lays the cell's centre on the button's, unscaled: a cell of 16 on W = 100 covers X = 42 to
    // 57, and X = 58 gives 16, which the range test below rejects.
    gx = RoundDown(FCellWidth / 2.0 + X - FLook.Width / 2.0);
    gy = RoundDown(FCellHeight / 2.0 + Y - FLook.Height / 2.0);
  }
  if (gx < 0 || gx >= FCellWidth || gy < 0 || gy >= FCellHeight) return {};
  const TBitmap& g = *FLook.Glyph;
  const int px = FCellLeft + gx;
  // A cell lying (partly) beyond the picture shows no glyph there.
  if (px < 0 || px >= g.Width() || gy >= g.Height()) return {};
  const TColor P = PixelToColor(g.ScanLine(gy)[px]);
  // No sample means that ShadeFacePixel treats the pixel as plain face, coloured or transparent.
  if (FLook.GlyphTransparent && P == FTransparentColor) return {};
  return {true, P};
}

}  // namespace

double MappedGlyphAngle(double z, double w) {
  return std::atan2(z, -w);
}

THemisphereImages BuildHemisphereImages(const THemisphereLook& look, const TScratchBitmaps& scratch,
                                        THemisphereShadings* shared) {
  return TBuilder(look, scratch, shared).Build();
}
