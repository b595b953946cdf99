/*
 * Splits a message into lines, measures them in the scaled font, and sizes a form around the text
 * with an OK button centred below. Measuring and painting go through the same ScaleFont, which
 * keeps the computed bounds true to what is drawn. The button and the keyboard both finish by
 * setting the form's modal result, which is what ends a ShowModal loop.
 */
#include "platform/forms/TMessageForm.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/TGraphicControl.h"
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

// Returns the widest line by the summed line heights; lineHeight is handed back because painting
// must step by the same amount.
TSize Measure(const std::vector<ShortString>& lines, int scale, int& lineHeight) {
  TBitmap probe;
  probe.SetSize(1, 1);
  ScaleFont(probe.Canvas(), scale);
  TSize total;
  lineHeight = probe.Canvas().TextHeight(ShortString("Ag"));
  for (const ShortString& l : lines) total.cx = std::max(total.cx, probe.Canvas().TextWidth(l));
  total.cy = lineHeight * static_cast<int>(lines.size());
  return total;
}

ShortString Joined(const std::vector<ShortString>& lines) {
  std::string out;
  for (const ShortString& l : lines) out += (out.empty() ? "" : "\n") + std::string(l.View());
  return ShortString(out);
}

// Draws lines that are already split, one every lineHeight pixels; the height must have been
// measured at the same scale. Assistive technology gets them joined by newlines as both name and
// text.
class TMessageText : public TGraphicControl, public TAccessibleControl {
 public:
  TMessageText(TComponent* owner, std::vector<ShortString> lines, int lineHeight, int scale)
      : TGraphicControl(owner), lines_(std::move(lines)), lineHeight_(lineHeight), scale_(scale) {}
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::Label; }
  ShortString AccessibleName() const override { return Joined(lines_); }
  ShortString AccessibleText() const override { return Joined(lines_); }
  void Paint() override {
    TCanvas& c = Canvas();
    ScaleFont(c, scale_);
    c.Brush().Style = TBrushStyle::bsClear;
    c.Font().SetColor(clBlack);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      c.TextOut(0, static_cast<int>(i) * lineHeight_, lines_[i]);
  }

 private:
  std::vector<ShortString> lines_;
  int lineHeight_, scale_;
};

// A push button that acts on release: pressing only changes its look, and letting go inside its
// bounds sets mrOk.
class TOkButton : public TGraphicControl, public TAccessibleControl {
 public:
  TOkButton(TForm* form, int scale) : TGraphicControl(form), form_(form), scale_(scale) {}
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::PushButton; }
  ShortString AccessibleName() const override { return ShortString("OK"); }
  bool AccessiblePressed() const override { return pressed_; }
  void Paint() override {
    TCanvas& c = Canvas();
    c.Pen().Color = clBlack;
    c.Pen().Style = TPenStyle::psSolid;
    c.Brush().Style = TBrushStyle::bsSolid;
    c.Brush().Color = pressed_ ? clSilver : clWhite;
    c.Rectangle(0, 0, Width(), Height());
    c.Brush().Style = TBrushStyle::bsClear;
    // At scale 3 this adds outlines inset by 1 and 2 to the first, giving a border 3 pixels thick;
    // at scale 1 it adds none.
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
    // Only while this button holds the capture, so plain hovering does not press it; dragging off
    // shows it released and dragging back shows it pressed again.
    if (Parent() && Parent()->CaptureControl() == this) SetPressed(ClientRect().Contains(x, y));
  }
  void MouseUp(TMouseButton b, TShiftState, std::int16_t x, std::int16_t y) override {
    if (b != TMouseButton::mbLeft) return;
    SetPressed(false);
    // Releasing outside leaves the modal result alone, so a press can be abandoned by dragging
    // away.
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
  // Laid out at the screen's scale by itself, so that its text is drawn sharp.
  const int k = ScreenScale();
  SetOwnScale(true);
  std::vector<ShortString> lines = Lines(text);
  int lineHeight = 0;
  TSize size = Measure(lines, k, lineHeight);
  // At scale 1, text 100 wide needs 132, so the minimum of 160 wins and the label starts at 30.
  int width = std::max(kMinWidth * k, size.cx + 2 * kMargin * k);
  // At scale 1, text 26 high gives 71 + 26 = 97; the button then spans 56 to 81, leaving the 16
  // margin below.
  int height = (kMargin + kGap + kButtonHeight + kMargin) * k + size.cy;
  SetBounds(0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
  // The lines are moved away here, so they must be measured before this point.
  auto* label = new TMessageText(this, std::move(lines), lineHeight, k);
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
}

// Enter accepts and Escape cancels. The base handler is not called, so its keyboard focus handling
// does not run in this form.
void TMessageForm::KeyDown(std::uint16_t key, TShiftState) {
  if (key == 0x0D) SetModalResult(mrOk);
  if (key == 0x1B) SetModalResult(mrCancel);
}
