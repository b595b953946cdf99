#include "platform/forms/TMessageForm.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend/Backend.h"
#include "platform/backend/ScaleChoice.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/forms/TApplication.h"
#include "platform/graphics/TBitmap.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/ProgramPaths.h"

namespace {

// Unscaled layout units; the constructor multiplies each by the screen scale.
constexpr int kMargin = 16, kGap = 14, kButtonWidth = 75, kButtonHeight = 25, kMinWidth = 160;

std::vector<ShortString> Lines(const ShortString& text) {
  std::vector<ShortString> out;
  std::string_view v = text.View();
  std::size_t start = 0;
  // Running one step past the end emits the last line too, so empty text gives one empty line and
  // a trailing break adds one. CR LF counts as a single break.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || v[i] == '\n' || v[i] == '\r') {
      out.emplace_back(v.substr(start, i - start));
      if (i + 1 < v.size() && v[i] == '\r' && v[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return out;
}

ShortString ProgramFileName() {
  const std::string path = ProgramFile();
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  return ShortString::FromUtf8(path.substr(path.find_last_of('/') + 1));
}

// The text is drawn with the font at the screen's scale, sharp rather than in blocks.
void ScaleFont(TCanvas& c, int scale) {
  // Taken once from a fresh bitmap's font, so scaling the same canvas at every paint does not
  // compound.
  static const int base = TBitmap().Canvas().Font().Height();
  c.Font().SetHeight(base * scale);
}

// The lines as they fit width (pixels, 0: any): broken between words, and a word wider than
// that (a long path) after a slash or a backslash where it has one, else where the width ends.
std::vector<ShortString> Wrapped(const std::vector<ShortString>& lines, TCanvas& canvas,
                                 int width) {
  if (width <= 0) return lines;
  auto fits = [&](std::string_view t) { return canvas.TextWidth(ShortString(t)) <= width; };
  std::vector<ShortString> out;
  for (const ShortString& line : lines) {
    std::string_view rest = line.View();
    while (!fits(rest)) {
      // The longest start that fits, then back to the last place that breaks well.
      std::size_t n = 1;
      while (n < rest.size() && fits(rest.substr(0, n + 1))) ++n;
      std::size_t cut = rest.substr(0, n + 1).find_last_of(' ');
      if (cut == std::string_view::npos || cut == 0) {
        const std::size_t slash = rest.substr(0, n).find_last_of("/\\");
        cut = slash != std::string_view::npos && slash > 0 ? slash + 1 : n;
      }
      out.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    out.emplace_back(rest);
  }
  return out;
}

TSize Measure(std::vector<ShortString>& lines, int scale, int width, int& lineHeight) {
  TBitmap probe;
  probe.SetSize(1, 1);
  ScaleFont(probe.Canvas(), scale);
  lines = Wrapped(lines, probe.Canvas(), width);
  TSize total;
  lineHeight = probe.Canvas().TextHeight(ShortString("Ag"));
  for (const ShortString& l : lines) total.cx = std::max(total.cx, probe.Canvas().TextWidth(l));
  total.cy = lineHeight * static_cast<int>(lines.size());
  return total;
}

// The scale the forms are shown at. Until the first form's window is made the screen's scale is
// the one asked for; the main form's window takes the largest at which it fits the screen.
int FormsScale() {
  const int k = TForm::ScreenScale();
  const TForm* main = Application.MainForm();
  int w, h;
  if (k == 1 || !main || !backend::ScreenSize(w, h)) return k;
  return backend::FittingScale(k, main->Width(), main->Height(), 0, 0, w * k, h * k);
}

ShortString Joined(const std::vector<ShortString>& lines) {
  std::string out;
  for (const ShortString& l : lines) out += (out.empty() ? "" : "\n") + std::string(l.View());
  return ShortString(out);
}

class TMessageText : public TGraphicControl, public TAccessibleControl {
 public:
  TMessageText(TComponent* owner, const ShortString& text, std::vector<ShortString> lines,
               int lineHeight, int scale)
      : TGraphicControl(owner),
        text_(Joined(Lines(text))),
        lines_(std::move(lines)),
        lineHeight_(lineHeight),
        scale_(scale) {
    // Its name is the text on one line, as a label's name is: a screen reader passes over a
    // label whose name runs over several lines, and the message would go unread.
    std::string name(text_.View());
    std::replace(name.begin(), name.end(), '\n', ' ');
    name_ = ShortString(name);
  }
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::Label; }
  // Its lines as written: where they were broken to fit is no pause for a reader.
  ShortString AccessibleName() const override { return name_; }
  ShortString AccessibleText() const override { return text_; }
  void Paint() override {
    TCanvas& c = Canvas();
    ScaleFont(c, scale_);
    c.Brush().Style = TBrushStyle::bsClear;
    c.Font().SetColor(clBlack);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      c.TextOut(0, static_cast<int>(i) * lineHeight_, lines_[i]);
  }

 private:
  ShortString text_, name_;
  std::vector<ShortString> lines_;
  int lineHeight_, scale_;
};

class TOkButton : public TGraphicControl, public TAccessibleControl, public TFocusable {
 public:
  TOkButton(TForm* form, int scale) : TGraphicControl(form), form_(form), scale_(scale) {}
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::PushButton; }
  ShortString AccessibleName() const override { return ShortString("OK"); }
  bool AccessiblePressed() const override { return pressed_; }
  TPoint KeyPressPoint() const override { return {Width() / 2, Height() / 2}; }
  // A dotted rectangle inside the frame, as a dialog's focused button shows.
  void FocusMark(std::vector<TPoint>& dots, TColor& colour) const override {
    const int in = 3 * scale_, r = Width() - 1 - in, b = Height() - 1 - in;
    for (int x = in; x <= r; x += 2) dots.push_back({x, in}), dots.push_back({x, b});
    for (int y = in + 2; y < b; y += 2) dots.push_back({in, y}), dots.push_back({r, y});
    colour = clBlack;
  }
  void Paint() override {
    TCanvas& c = Canvas();
    c.Pen().Color = clBlack;
    c.Pen().Style = TPenStyle::psSolid;
    c.Brush().Style = TBrushStyle::bsSolid;
    c.Brush().Color = pressed_ ? clSilver : clWhite;
    c.Rectangle(0, 0, Width(), Height());
    c.Brush().Style = TBrushStyle::bsClear;
    for (int i = 1; i < scale_; ++i) c.Rectangle(i, i, Width() - i, Height() - i);  // thicker
    ScaleFont(c, scale_);
    c.Font().SetColor(clBlack);
    ShortString ok("OK");
    TSize e = c.TextExtent(ok);
    c.TextOut((Width() - e.cx) / 2, (Height() - e.cy) / 2, ok);
  }
  void MouseDown(TMouseButton b, TShiftState, std::int16_t, std::int16_t) override {
    if (b != TMouseButton::mbLeft) return;
    SetPressed(true);
  }
  void MouseMove(TShiftState, std::int16_t x, std::int16_t y) override {
    if (Parent() && Parent()->CaptureControl() == this) SetPressed(ClientRect().Contains(x, y));
  }
  void MouseUp(TMouseButton b, TShiftState, std::int16_t x, std::int16_t y) override {
    if (b != TMouseButton::mbLeft) return;
    SetPressed(false);
    if (ClientRect().Contains(x, y)) form_->SetModalResult(mrOk);
  }

 private:
  void SetPressed(bool p) {
    // Mouse moves call this repeatedly; only a real change repaints and notifies accessibility.
    if (p == pressed_) return;
    pressed_ = p;
    Invalidate();
    accessible::Changed(*this, TAccessibleChange::Pressed);
  }
  TForm* form_;
  int scale_;
  bool pressed_ = false;
};

}  // namespace

TMessageForm::TMessageForm(TComponent* owner, const ShortString& text) : TForm(owner), text_(text) {
  SetCaption(ProgramFileName());
  SetPosition(TPosition::poScreenCenter);
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetBorderIcons(1u << biSystemMenu);
  SetColor(clBtnFace);
  // Laid out at the forms' scale by itself, so that its text is drawn sharp; its lines broken
  // where the screen ends (a frame's width left for the window manager on each side) where its
  // size is known, and a scale lower when it is too tall even so.
  SetOwnScale(true);
  int screenWidth = 0, screenHeight = 0, k = FormsScale();
  if (backend::ScreenSize(screenWidth, screenHeight)) {
    screenWidth *= ScreenScale(), screenHeight *= ScreenScale();
  }
  std::vector<ShortString> lines;
  int lineHeight = 0, width = 0, height = 0;
  TSize size;
  for (;; --k) {
    lines = Lines(text);
    // Where the window system keeps the screen's size to itself (Wayland), the lines as
    // written (a room of 0).
    const int room = screenWidth ? std::max(screenWidth - 4 * kMargin * k, 1) : 0;
    size = Measure(lines, k, room, lineHeight);
    width = std::max(kMinWidth * k, size.cx + 2 * kMargin * k);
    height = (kMargin + kGap + kButtonHeight + kMargin) * k + size.cy;
    if (k == 1 || !screenHeight || height + 2 * kMargin * k <= screenHeight) break;
  }
  SetBounds(0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
  auto* label = new TMessageText(this, text, std::move(lines), lineHeight, k);
  label->SetBounds(static_cast<std::int16_t>((width - size.cx) / 2),
                   static_cast<std::int16_t>(kMargin * k), static_cast<std::int16_t>(size.cx),
                   static_cast<std::int16_t>(size.cy));
  label->SetParent(this);
  auto* ok = new TOkButton(this, k);
  ok->SetBounds(static_cast<std::int16_t>((width - kButtonWidth * k) / 2),
                static_cast<std::int16_t>((kMargin + kGap) * k + size.cy),
                static_cast<std::int16_t>(kButtonWidth * k),
                static_cast<std::int16_t>(kButtonHeight * k));
  ok->SetParent(this);
  // Its one button has the focus from the start, with its mark: Enter and Space press it.
  FocusControl(*ok, true);
}

void TMessageForm::KeyDown(std::uint16_t key, TShiftState shift) {
  if (key == VK_ESCAPE)
    SetModalResult(mrCancel);
  else
    TForm::KeyDown(key, shift);
}
