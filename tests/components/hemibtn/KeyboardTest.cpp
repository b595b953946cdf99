// Enter and Space press the focused button just as the left mouse button does; the focus mark
// lies on the face, stands out against both looks and goes away with any repaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ButtonFixture.h"
#include "platform/controls/TKeyboardFocus.h"

using namespace hemitest;
using Bevel = THemisphereBevel;

namespace {

struct TOutcome {
  std::string events;
  bool held = false;            // the target's Down while the press is held
  std::vector<bool> downAfter;  // every button's Down afterwards
  friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

std::ostream& operator<<(std::ostream& o, const TOutcome& r) {
  o << "[" << r.events << "] held " << r.held << " after";
  for (bool d : r.downAfter) o << " " << d;
  return o;
}

// Three buttons in a row; the middle one is pressed, by the mouse at its centre or by key.
TOutcome Press(bool byKey, std::uint16_t key, int group, bool allowAllUp, bool targetDown,
               bool otherDown) {
  TTestParent parent(nullptr, 400, 60);
  std::vector<THemisphereButton*> b;
  for (int i = 0; i < 3; ++i) {
    b.push_back(MakeButton(&parent, 110, 30));
    b.back()->SetParent(&parent);
    b.back()->SetBounds(static_cast<std::int16_t>(120 * i), 10, 110, 30);
    b.back()->SetGroupIndex(static_cast<std::int16_t>(group));
  }
  b[1]->SetAllowAllUp(allowAllUp);
  b[0]->SetDown(otherDown);
  b[1]->SetDown(targetDown);
  TEventLog log;
  log.Attach(*b[1]);
  TOutcome r;
  TKeyboardFocus focus(parent);
  if (byKey) {
    focus.KeyDown(VK_TAB, 0);
    focus.KeyDown(VK_TAB, 0);
    focus.KeyDown(key, 0);
    r.held = b[1]->Down();
    focus.KeyUp(key);
  } else {
    parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 175, 25);
    r.held = b[1]->Down();
    parent.RouteMouseUp(TMouseButton::mbLeft, 0, 175, 25);
  }
  r.events = log.text;
  for (auto* x : b) r.downAfter.push_back(x->Down());
  return r;
}

}  // namespace

TEST(KeyPress, DoesWhatALeftClickAtTheCentreDoes) {
  const struct {
    const char* name;
    int group;
    bool allowAllUp, targetDown, otherDown;
    std::vector<bool> after;
  } cases[] = {
      {"plain", 0, false, false, false, {false, false, false}},
      {"plain, down", 0, false, true, true, {true, false, false}},
      {"group, up", 1, false, false, true, {false, true, false}},
      {"group, down", 1, false, true, false, {false, true, false}},
      {"group, down, all up", 1, true, true, false, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TOutcome mouse = Press(false, 0, c.group, c.allowAllUp, c.targetDown, c.otherDown);
    EXPECT_EQ(mouse.events, "down click up");
    EXPECT_TRUE(mouse.held);
    EXPECT_EQ(mouse.downAfter, c.after);
    for (std::uint16_t key : {VK_RETURN, VK_SPACE})
      EXPECT_EQ(Press(true, key, c.group, c.allowAllUp, c.targetDown, c.otherDown), mouse);
  }
}

TEST(KeyPress, ADisabledButtonIsNeitherFocusedNorPressed) {
  TTestParent parent(nullptr, 400, 60);
  auto* b = MakeButton(&parent, 110, 30);
  b->SetParent(&parent);
  b->SetEnabled(false);
  TEventLog log;
  log.Attach(*b);
  TKeyboardFocus focus(parent);
  focus.KeyDown(VK_TAB, 0);
  focus.KeyDown(VK_RETURN, 0);
  focus.KeyUp(VK_RETURN);
  EXPECT_EQ(focus.Focused(), nullptr);
  EXPECT_EQ(log.text, "");
}

namespace {

void PaintBackground(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.ScanLine(y)[x] = Px(x & 0xFF, (y * 3) & 0xFF, 77);
}

// A button of the given shape on parent, at left, top.
TTestButton* Placed(TTestParent& parent, int left, int top, int w, int h, Bevel outer, Bevel inner,
                    bool border) {
  auto* b = MakeButton(&parent, w, h);
  b->SetParent(&parent);
  b->SetBounds(static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
               static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
  b->SetBevelOuter(outer);
  b->SetBevelInner(inner);
  b->SetBorderStyle(border ? TBorderStyle::bsSingle : TBorderStyle::bsNone);
  return b;
}

std::vector<std::uint32_t> Pixels(const TBitmap& b) {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) p.push_back(At(b, x, y));
  return p;
}

// The button painted in one look over the background, with no mark: its pixels.
std::vector<std::uint32_t> Unmarked(TTestParent& parent, TTestButton& b, bool down) {
  PaintBackground(parent.surface);
  b.SetDown(down);
  b.Paint();
  return Pixels(parent.surface);
}

}  // namespace

TEST(FocusMark, OnTheFaceInsideTheBorderAndGoneWithARepaint) {
  const struct {
    const char* name;
    int w, h;
    Bevel outer, inner;
    bool border;
  } cases[] = {
      {"menu button", 110, 30, Bevel::hbNone, Bevel::hbNone, true},
      {"lowered", 129, 38, Bevel::hbLowered, Bevel::hbNone, false},
      {"two bevels", 201, 49, Bevel::hbLowered, Bevel::hbRaised, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestParent parent(nullptr, 260, 80);
    auto* b = Placed(parent, 20, 10, c.w, c.h, c.outer, c.inner, c.border);
    b->SetBorderColor(clYellow);
    TKeyboardFocus focus(parent);
    for (bool down : {false, true}) {
      SCOPED_TRACE(down ? "pressed" : "released");
      const std::vector<std::uint32_t> clean = Unmarked(parent, *b, down);
      if (!down) {
        // Nothing before the first navigation key.
        EXPECT_TRUE(focus.DrawMark(parent.surface.Surface(), {Rect(0, 0, 260, 80)}).IsEmpty());
        focus.KeyDown(VK_TAB, 0);
      }
      EXPECT_EQ(focus.DrawMark(parent.surface.Surface(), {Rect(0, 0, 260, 80)}), b->BoundsRect());
      const std::vector<std::uint32_t> marked = Pixels(parent.surface);
      int changed = 0;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 260; ++x) {
          if (marked[y * 260 + x] == clean[y * 260 + x]) continue;
          ++changed;
          const int bx = x - 20, by = y - 10;
          ASSERT_TRUE(b->BoundsRect().Contains(x, y)) << x << "," << y;
          EXPECT_EQ(At(b->ImageMask(), bx, by), 0u) << bx << "," << by;
          // On the face, inside the border line and the bevels.
          EXPECT_TRUE(b->IsInside(static_cast<std::int16_t>(bx), static_cast<std::int16_t>(by)));
          EXPECT_NE(At(down ? b->ImageIn() : b->ImageOut(), bx, by), Px(255, 255, 0));
        }
      EXPECT_GT(changed, c.w * 3 / 4);  // about half the outline
      // Whichever way the button repaints, the mark goes with it.
      b->Paint();
      EXPECT_EQ(Pixels(parent.surface), clean);
      focus.DrawMark(parent.surface.Surface(), {Rect(0, 0, 260, 80)});
      b->SetDown(!down);
      b->SetDown(down);
      EXPECT_EQ(Pixels(parent.surface), clean);
    }
  }
}

TEST(FocusMark, StandsOutAgainstBothLooks) {
  // The forms' beige, grey, and colours a school may give in its INI file.
  for (TColor face : {TColor(10930928), TColor(0x808080), clBlack, clWhite, RGB(0, 128, 255), clRed,
                      clYellow, clLime, clNavy}) {
    SCOPED_TRACE(face);
    std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
    b->SetFaceColor(face);
    b->SetBorderStyle(TBorderStyle::bsSingle);
    b->SetBorderColor(face);
    std::vector<TPoint> dots;
    TColor colour = 0;
    b->FocusMark(dots, colour);
    ASSERT_GT(dots.size(), 100u);
    const std::uint32_t mark = ColorToPixel(colour);
    for (const TPoint& p : dots)
      for (const TBitmap* look : {&b->ImageOut(), &b->ImageIn()}) {
        const std::uint32_t under = At(*look, p.X, p.Y);
        int apart = 0;
        for (int shift : {16, 8, 0})
          apart = std::max(apart, std::abs(static_cast<int>((mark >> shift) & 0xFF) -
                                           static_cast<int>((under >> shift) & 0xFF)));
        // At least one channel half the range away from the face under every dot.
        ASSERT_GE(apart, 128) << p.X << "," << p.Y;
      }
  }
}

TEST(FocusMark, ARingTwoPixelsThickAtLeastThreeToOneAgainstWhatItCovers) {
  // The menus' buttons (toolmenu's, enfant's with a bevel, one with two), on faces from the
  // forms' beige to the darkest and lightest a school may set, shaded (highlights and shadows)
  // or flat.
  const struct {
    int w, h;
    Bevel outer, inner;
  } shapes[] = {{110, 30, Bevel::hbNone, Bevel::hbNone},
                {245, 42, Bevel::hbLowered, Bevel::hbNone},
                {129, 38, Bevel::hbLowered, Bevel::hbRaised}};
  for (const auto& s : shapes)
    for (TColor face : {TColor(10930928), clBlack, clWhite, clNavy, clYellow, TColor(0x808080)})
      for (bool shaded : {true, false}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " face " +
                     std::to_string(face) + (shaded ? " shaded" : " flat"));
        TTestParent parent(nullptr, 300, 60);
        auto* b = Placed(parent, 10, 5, s.w, s.h, s.outer, s.inner, true);
        b->SetFaceColor(face);
        b->SetFaceShaded(shaded);
        TKeyboardFocus focus(parent);
        focus.KeyDown(VK_TAB, 0);
        for (bool down : {false, true}) {
          SCOPED_TRACE(down ? "pressed" : "released");
          const std::vector<std::uint32_t> clean = Unmarked(parent, *b, down);
          focus.DrawMark(parent.surface.Surface(), {Rect(0, 0, 300, 60)});
          const std::vector<std::uint32_t> marked = Pixels(parent.surface);
          std::vector<bool> mark(clean.size());
          int area = 0;
          for (std::size_t i = 0; i < clean.size(); ++i) {
            if (marked[i] == clean[i]) continue;
            mark[i] = true, ++area;
            ASSERT_GE(ContrastRatio(marked[i] & 0xFFFFFF, clean[i] & 0xFFFFFF), 3.0) << i;
          }
          auto at = [&](int x, int y) { return mark[static_cast<std::size_t>(y * 300 + x)]; };
          // As large as a line two pixels wide round the whole button (its ellipse's length).
          const double a = s.w / 2.0, c = s.h / 2.0;
          const double perimeter =
              3.14159265 * (3 * (a + c) - std::sqrt((3 * a + c) * (a + 3 * c)));
          EXPECT_GE(area, 2 * perimeter);
          // And at least two pixels thick where it crosses the button's middle lines, and on
          // the diagonals from the centre.
          const int cx = 10 + s.w / 2, cy = 5 + s.h / 2;
          for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}}) {
            int longest = 0, run = 0;
            for (int x = cx, y = cy; x >= 10 && y >= 5 && x < 10 + s.w && y < 5 + s.h;
                 x += dx * (dy ? std::max(1, s.w / s.h) : 1), y += dy) {
              run = at(x, y) ? run + 1 : 0;
              longest = std::max(longest, run);
            }
            EXPECT_GE(longest, 2) << dx << "," << dy;
          }
        }
      }
}
