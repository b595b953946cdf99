#include "platform/forms/TitleBar.h"

#include <algorithm>
#include <string>

#include "platform/controls/TKeyboardFocus.h"
#include "platform/graphics/FontEngine.h"

namespace {

// The close box's cross, as Windows 95 drew it: 8 x 7 at scale 1, in blocks of the scale.
constexpr const char* kCross[] = {"XX    XX", " XX  XX ", "  XXXX  ", "   XX   ",
                                  "  XXXX  ", " XX  XX ", "XX    XX"};
constexpr int kCrossWidth = 8, kCrossHeight = 7;
constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
// The ellipsis of Windows-1252, the captions' code page.
constexpr char kEllipsis = '\x85';

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int aWeight, int total) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF),
              cb = static_cast<int>((b >> shift) & 0xFF);
    out |= static_cast<std::uint32_t>((ca * aWeight + cb * (total - aWeight)) / total) << shift;
  }
  return out;
}

// The face's shadow: two thirds of its light.
std::uint32_t Shadow(std::uint32_t face) {
  return Mix(face, kBlack, 2, 3);
}

void Fill(const TSurface& s, TRect r, std::uint32_t pixel) {
  r = r.Intersect(Rect(0, 0, s.Width, s.Height));
  for (int y = r.Top; y < r.Bottom; ++y)
    std::fill_n(s.Bits + static_cast<std::ptrdiff_t>(y) * s.Stride + r.Left, r.Width(), pixel);
}

// A frame of width k inside r: its top and left edges in light, its bottom and right in dark.
void Bevel(const TSurface& s, const TRect& r, int k, std::uint32_t light, std::uint32_t dark) {
  Fill(s, Rect(r.Left, r.Top, r.Right, r.Top + k), light);
  Fill(s, Rect(r.Left, r.Top, r.Left + k, r.Bottom), light);
  Fill(s, Rect(r.Left, r.Bottom - k, r.Right, r.Bottom), dark);
  Fill(s, Rect(r.Right - k, r.Top, r.Right, r.Bottom), dark);
}

// The close box, a button of the face: raised, or sunken with its cross a step down and right.
void CloseBox(const TSurface& s, const TRect& r, int k, std::uint32_t face, bool pressed) {
  const std::uint32_t shadow = Shadow(face);
  Fill(s, r, face);
  const TRect inner = Rect(r.Left + k, r.Top + k, r.Right - k, r.Bottom - k);
  if (pressed) {
    Bevel(s, r, k, kBlack, kWhite);
    Bevel(s, inner, k, shadow, face);
  } else {
    Bevel(s, r, k, kWhite, kBlack);
    Bevel(s, inner, k, face, shadow);
  }
  const int shift = pressed ? k : 0;
  const int x0 = r.Left + (r.Width() - kCrossWidth * k) / 2 + shift;
  const int y0 = r.Top + (r.Height() - kCrossHeight * k) / 2 + shift;
  const std::uint32_t ink =
      ContrastRatio(kBlack, face) >= ContrastRatio(kWhite, face) ? kBlack : kWhite;
  for (int j = 0; j < kCrossHeight; ++j)
    for (int i = 0; i < kCrossWidth; ++i)
      if (kCross[j][i] == 'X')
        Fill(s, Rect(x0 + i * k, y0 + j * k, x0 + (i + 1) * k, y0 + (j + 1) * k), ink);
}

}  // namespace

std::uint32_t TTitleBar::TextPixel(TColor face, bool active) {
  const std::uint32_t f = ColorToPixel(ColorToRGB(face));
  const std::uint32_t text = ContrastRatio(kBlack, f) >= ContrastRatio(kWhite, f) ? kBlack : kWhite;
  // Greyed: halfway to the face, still readable on it.
  return active ? text : Mix(text, f, 1, 2);
}

void TTitleBar::Render(const ShortString& caption, int fontHeight, int room) {
  if (text_.Caption == caption && text_.FontHeight == fontHeight && text_.Room == room) return;
  text_ = Text{};
  text_.Caption = caption;
  text_.FontHeight = fontHeight;
  text_.Room = room;
  TCanvas measure;
  measure.Font().SetHeight(fontHeight);
  measure.Font().SetStyle(FontStyleBit(fsBold));
  // The longest start of the caption that fits with an ellipsis after it, when it all does not.
  std::string shown(caption.View());
  if (measure.TextWidth(ShortString(shown)) > room) {
    while (!shown.empty()) {
      shown.pop_back();
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      if (measure.TextWidth(ShortString(shown + kEllipsis)) <= room) break;
    }
    shown = shown.empty() ? std::string() : shown + kEllipsis;
  }
  text_.Shown = ShortString(shown);
  const TSize cell = measure.TextExtent(text_.Shown);
  text_.Width = std::max(0, cell.cx), text_.Rows = std::max(0, cell.cy);
  if (text_.Width && text_.Rows) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(text_.Width) * text_.Rows, 0);
    measure.Bind({pixels.data(), text_.Width, text_.Rows, text_.Width});
    measure.Brush().Style = TBrushStyle::bsClear;
    measure.Font().SetColor(clWhite);
    measure.TextOut(0, 0, text_.Shown);
    text_.Ink.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) text_.Ink[i] = pixels[i] != 0;
  }
  // The caption is in its ink now: the fonts' memory goes back, and what they drew afresh goes
  // to the font cache for the next start, as after the form's creation.
  tzv::FontEngine::Release();
}

void TTitleBar::Paint(const TSurface& s, const TTitleBarLook& look) {
  if (!s.Bits || look.Width <= 0 || look.Height <= 0) return;
  const int k = std::max(1, look.Height / kHeight);
  const std::uint32_t face = ColorToPixel(ColorToRGB(look.Face));
  const TRect all = Rect(0, 0, look.Width, look.Height);
  Fill(s, all, face);
  // The line beneath, against the client area.
  Fill(s, Rect(0, look.Height - k, look.Width, look.Height), Shadow(face));
  const int left = 5 * k;
  const int right = (look.CloseBox.IsEmpty() ? look.Width : look.CloseBox.Left) - 4 * k;
  // The dialog font (the class library's default face, 8 points at 96 dpi), bold.
  Render(look.Caption, -11 * k, std::max(0, right - left));
  const int top = (look.Height - k - text_.Rows + 1) / 2;
  textCell_ = Rect(left, top, left + text_.Width, top + text_.Rows);
  const std::uint32_t ink = TextPixel(look.Face, look.Active);
  const TRect clip = textCell_.Intersect(Rect(0, 0, std::max(left, right), look.Height - k));
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    std::uint32_t* row = s.Bits + static_cast<std::ptrdiff_t>(y) * s.Stride;
    const std::uint8_t* in = text_.Ink.data() + static_cast<std::ptrdiff_t>(y - top) * text_.Width;
    for (int x = clip.Left; x < clip.Right; ++x)
      if (in[x - left]) row[x] = ink;
  }
  if (!look.CloseBox.IsEmpty())
    CloseBox(s, look.CloseBox.Intersect(all), k, face, look.ClosePressed);
}
