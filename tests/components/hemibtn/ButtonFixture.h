#pragma once
// Shared helpers of the button tests: a window stand-in with a bitmap surface, a button that
// counts its repaint requests and can make its temporary bitmaps fail, and pixel access.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/hemibtn/THemisphereButton.h"
#include "platform/controls/TWinControl.h"
#include "platform/graphics/TBitmap.h"

namespace hemitest {

// The 0x00RRGGBB value of a pixel; the tests write colours as Px(r, g, b).
constexpr std::uint32_t Px(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
}
constexpr std::uint32_t Grey(int l) {
  return Px(l, l, l);
}
inline std::uint32_t At(const TBitmap& b, int x, int y) {
  return b.ScanLine(y)[x] & 0xFFFFFF;
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

// A window stand-in: its surface is a bitmap, and repaint requests are only counted.
class TTestParent : public TWinControl {
 public:
  explicit TTestParent(TComponent* owner = nullptr, int w = 320, int h = 120) : TWinControl(owner) {
    surface.SetSize(w, h);
  }
  TZV_CLASS_INFO()
  TSurface ClientSurface() override { return surface.Surface(); }
  void InvalidateRect(const TRect&, bool) override { ++invalidated; }
  TBitmap surface;
  int invalidated = 0;
};

// A bitmap that keeps count of the live ones.
class TCountedBitmap : public TBitmap {
 public:
  TCountedBitmap() { ++live; }
  ~TCountedBitmap() override { --live; }
  static inline int live = 0;
};

class TTestButton : public THemisphereButton {
 public:
  using THemisphereButton::THemisphereButton;
  void Invalidate() override {
    ++invalidates;
    THemisphereButton::Invalidate();
  }
  void Paint() override {
    ++paints;
    THemisphereButton::Paint();
  }
  int invalidates = 0, paints = 0;
  int created = 0, peak = 0;
  int failAt = 0;  // the n-th temporary bitmap throws instead (0: never)

 protected:
  std::unique_ptr<TBitmap> NewScratchBitmap() override {
    if (++created == failAt) throw std::runtime_error("no bitmap");
    auto b = std::make_unique<TCountedBitmap>();
    peak = std::max(peak, TCountedBitmap::live);
    return b;
  }
};

// Records the events a button raises, as short words.
class TEventLog : public TObject {
 public:
  void Attach(THemisphereButton& b) {
    b.SetOnClick(TNotifyEvent::Of<&TEventLog::Click>(this));
    b.SetOnDblClick(TNotifyEvent::Of<&TEventLog::DblClick>(this));
    b.SetOnMouseDown(TMouseEvent::Of<&TEventLog::Down>(this));
    b.SetOnMouseUp(TMouseEvent::Of<&TEventLog::Up>(this));
    b.SetOnMouseMove(TMouseMoveEvent::Of<&TEventLog::Move>(this));
  }
  void Click(TObject*) { Add("click"); }
  void DblClick(TObject*) { Add("dbl"); }
  void Down(TObject*, TMouseButton b, TShiftState, short, short) {
    Add(b == TMouseButton::mbLeft ? "down" : "rdown");
  }
  void Up(TObject*, TMouseButton, TShiftState, short, short) { Add("up"); }
  void Move(TObject*, TShiftState, short, short) { Add("move"); }
  void Add(const std::string& s) { text += text.empty() ? s : " " + s; }
  std::string text;
};

// A sized button: no bevel unless set afterwards, face colour of the forms.
template <class B = TTestButton>
B* MakeButton(TComponent* owner, int w, int h) {
  auto* b = new B(owner);
  b->SetBevelOuter(THemisphereBevel::hbNone);
  b->SetFaceColor(10930928);
  b->SetBounds(0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
  return b;
}

}  // namespace hemitest
