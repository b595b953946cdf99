// The window's keyboard focus: the order of its buttons, Tab and the arrows, the press by key,
// and the mark drawn over the focused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/controls/TGraphicControl.h"
#include "platform/controls/TKeyboardFocus.h"
#include "platform/controls/TWinControl.h"

namespace {

class TWindow : public TWinControl {
 public:
  TWindow() : TWinControl(nullptr), pixels(400 * 300, 0) { SetBounds(0, 0, 400, 300); }
  TSurface ClientSurface() override { return {pixels.data(), 400, 300, 400}; }
  std::vector<std::uint32_t> pixels;
};

std::vector<std::string> events;

// A button that records the mouse calls it gets; its mark is its four corners.
class TKey : public TGraphicControl, public TFocusable {
 public:
  TKey(TWindow& w, const char* name, int l, int t, int wd = 40, int h = 20) : TGraphicControl(&w) {
    SetName(ShortString(name));
    SetBounds(static_cast<std::int16_t>(l), static_cast<std::int16_t>(t),
              static_cast<std::int16_t>(wd), static_cast<std::int16_t>(h));
    SetParent(&w);
  }
  TPoint KeyPressPoint() const override { return {7, 5}; }
  void FocusMark(std::vector<TPoint>& dots, TColor& colour) const override {
    const auto r = static_cast<std::int16_t>(Width() - 1),
               b = static_cast<std::int16_t>(Height() - 1);
    dots = {{0, 0}, {r, 0}, {0, b}, {r, b}};
    colour = clRed;
  }
  void MouseDown(TMouseButton, TShiftState s, std::int16_t x, std::int16_t y) override {
    events.push_back("down " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y) +
                     ((s & ssLeft) ? " left" : ""));
  }
  void MouseUp(TMouseButton, TShiftState s, std::int16_t x, std::int16_t y) override {
    events.push_back("up " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y) +
                     ((s & ssLeft) ? " left" : ""));
  }
};

// A button that records its clicks as well.
class TClickKey : public TKey {
 public:
  using TKey::TKey;
  void Click() override { events.push_back("click " + Name().Str()); }
};

// Not a button: never focused.
class TPlain : public TGraphicControl {
 public:
  explicit TPlain(TWindow& w) : TGraphicControl(&w) {
    SetBounds(0, 0, 400, 300);
    SetParent(&w);
  }
};

std::string Name(const TControl* c) {
  return c ? c->Name().Str() : "-";
}

std::string Names(const std::vector<TControl*>& cs) {
  std::string s;
  for (const TControl* c : cs) s += (s.empty() ? "" : " ") + Name(c);
  return s;
}

// Keys by name: "tab", "back" (Shift+Tab), "left", "up", "right", "down"; the focus after each,
// as names joined by blanks.
std::string WalkWith(TKeyboardFocus& focus, std::initializer_list<const char*> keys) {
  std::string s;
  for (std::string k : keys) {
    if (k == "tab" || k == "back")
      focus.KeyDown(VK_TAB, k == "back" ? ssShift : 0);
    else
      focus.KeyDown(k == "left"    ? VK_LEFT
                    : k == "up"    ? VK_UP
                    : k == "right" ? VK_RIGHT
                                   : VK_DOWN,
                    0);
    s += (s.empty() ? "" : " ") + Name(focus.Focused());
  }
  return s;
}

class KeyboardFocusTest : public ::testing::Test {
 protected:
  void SetUp() override { events.clear(); }
  std::string Walk(std::initializer_list<const char*> keys) { return WalkWith(focus, keys); }
  TWindow window;
  TKeyboardFocus focus{window};
};

TEST_F(KeyboardFocusTest, OrderIsRowsFromTheTopEachFromTheLeft) {
  new TPlain(window);
  new TKey(window, "right", 300, 10);
  new TKey(window, "left", 10, 14);  // lower, but in the same row: its centre is within "right"
  new TKey(window, "below", 10, 31);
  new TKey(window, "hidden", 10, 60);
  new TKey(window, "disabled", 60, 60);
  new TKey(window, "wide", 100, 60, 200, 40);
  new TKey(window, "under", 0, 100);  // its centre lies below "wide"'s bottom: a row of its own
  static_cast<TControl*>(window.FindComponent("hidden"))->SetVisible(false);
  static_cast<TControl*>(window.FindComponent("disabled"))->SetEnabled(false);
  EXPECT_EQ(Names(focus.Order()), "left right below wide under");
}

TEST_F(KeyboardFocusTest, TabWalksTheOrderRoundAndShiftTabBack) {
  new TKey(window, "a", 10, 10);
  new TKey(window, "c", 10, 70);
  new TKey(window, "b", 10, 40);
  EXPECT_EQ(focus.Focused(), nullptr);
  EXPECT_EQ(Walk({"tab", "tab", "tab", "tab", "back", "back", "back"}), "a b c a c b a");
  TKeyboardFocus other{window};
  EXPECT_EQ(Name(other.Focused()), "-");
  other.KeyDown(VK_TAB, ssShift);  // the first Shift+Tab goes to the last
  EXPECT_EQ(Name(other.Focused()), "c");
}

TEST_F(KeyboardFocusTest, AHiddenFocusedButtonLosesTheFocusAndIsSkipped) {
  auto* a = new TKey(window, "a", 10, 10);
  new TKey(window, "b", 10, 40);
  new TKey(window, "c", 10, 70);
  Walk({"tab", "tab"});
  static_cast<TControl*>(window.FindComponent("b"))->SetVisible(false);
  EXPECT_EQ(focus.Focused(), nullptr);
  EXPECT_EQ(Walk({"tab", "tab"}), "a c");
  delete a;
  EXPECT_EQ(Walk({"tab", "tab"}), "c c");
}

TEST_F(KeyboardFocusTest, ArrowsGoToTheNearestButtonThatWay) {
  // a b .
  // c d e      (e a little lower)
  // f ------   (f wide, under c and d)
  new TKey(window, "a", 10, 10);
  new TKey(window, "b", 100, 10);
  new TKey(window, "c", 10, 60);
  new TKey(window, "d", 100, 60);
  new TKey(window, "e", 300, 70);
  new TKey(window, "f", 10, 120, 200, 20);
  const struct {
    std::initializer_list<const char*> keys;
    const char* path;
  } cases[] = {
      {{"right"}, "a"},  // nothing focused yet: the first
      {{"down", "down", "right", "right", "right"}, "a c d e e"},
      {{"down", "down", "down", "down"}, "a c f f"},
      {{"right", "right", "down", "up", "left", "up"}, "a b d b a a"},
      // Nothing level that way: the nearest beyond.
      {{"right", "right", "down", "right", "down", "up"}, "a b d e f d"},
      // f lies under c: c is above it, not to its left.
      {{"down", "down", "down", "left"}, "a c f f"},
      {{"down", "down", "down", "up", "right"}, "a c f d e"},
      {{"left", "up"}, "a a"},
  };
  for (const auto& c : cases) {
    TKeyboardFocus fresh{window};
    EXPECT_EQ(WalkWith(fresh, c.keys), c.path);
  }
}

TEST_F(KeyboardFocusTest, AColumnNeverMovesSideways) {
  // enfant's column: the buttons a little offset and of two widths.
  TWindow column;
  new TKey(column, "borrow", 8, 4, 245, 42);
  new TKey(column, "book", 4, 64, 245, 42);
  new TKey(column, "document", 4, 124, 245, 42);
  new TKey(column, "quit", 4, 190, 129, 38);
  // toolmenu's: its Quitter at the foot of the right side, level with the column's last button.
  TWindow menu;
  new TKey(menu, "copy", 4, 76, 110, 30);
  new TKey(menu, "sheet", 4, 112, 110, 30);
  new TKey(menu, "quit", 388, 113, 110, 30);
  const struct {
    TWindow& window;
    std::initializer_list<const char*> keys;
    const char* path;
  } cases[] = {
      {column, {"down", "down", "down", "right", "left"}, "borrow book document document document"},
      {column, {"down", "right", "down", "left", "up"}, "borrow borrow book book borrow"},
      {column,
       {"down", "down", "down", "down", "down", "up"},
       "borrow book document quit quit document"},
      // Along its row to the left; up to the nearest above, none being over it; and back by the
      // nearest to the right, none being level.
      {menu, {"tab", "tab", "tab", "left"}, "copy sheet quit sheet"},
      {menu, {"tab", "tab", "tab", "up", "right"}, "copy sheet quit copy quit"},
      {menu, {"tab", "tab", "tab", "down"}, "copy sheet quit quit"},
  };
  for (const auto& c : cases) {
    TKeyboardFocus fresh{c.window};
    EXPECT_EQ(WalkWith(fresh, c.keys), c.path);
  }
}

TEST_F(KeyboardFocusTest, EnterOrSpacePressesOnKeyDownAndReleasesOnItsKeyUp) {
  new TKey(window, "a", 10, 10);
  new TKey(window, "b", 10, 40);
  EXPECT_FALSE(focus.KeyDown(VK_RETURN, 0));  // no focus yet: nothing to press
  EXPECT_FALSE(focus.KeyUp(VK_RETURN));
  EXPECT_TRUE(events.empty());
  Walk({"tab"});
  for (std::uint16_t key : {VK_RETURN, VK_SPACE}) {
    events.clear();
    EXPECT_TRUE(focus.KeyDown(key, 0));
    EXPECT_TRUE(focus.Pressing());
    focus.KeyDown(key, 0);                                      // auto-repeat
    focus.KeyDown(key == VK_RETURN ? VK_SPACE : VK_RETURN, 0);  // the other key meanwhile
    focus.KeyDown(VK_TAB, 0);                                   // the held button keeps the focus
    EXPECT_EQ(Name(focus.Focused()), "a");
    EXPECT_FALSE(focus.KeyUp(key == VK_RETURN ? VK_SPACE : VK_RETURN));
    EXPECT_TRUE(focus.KeyUp(key));
    EXPECT_FALSE(focus.Pressing());
    EXPECT_EQ(events, (std::vector<std::string>{"down a 7,5 left", "up a 7,5"}));
  }
  EXPECT_FALSE(focus.KeyDown(VK_ESCAPE, 0));
  EXPECT_FALSE(focus.KeyDown('A', 0));
}

TEST_F(KeyboardFocusTest, NoPressWhileTheMouseHoldsAButton) {
  auto* a = new TKey(window, "a", 10, 10);
  Walk({"tab"});
  window.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 20, 20);
  events.clear();
  focus.KeyDown(VK_RETURN, 0);
  focus.KeyUp(VK_RETURN);
  EXPECT_TRUE(events.empty());
  window.RouteMouseUp(TMouseButton::mbLeft, 0, 20, 20);
  (void)a;
}

TEST_F(KeyboardFocusTest, AButtonFreedWhileHeldIsNotReleased) {
  auto* a = new TKey(window, "a", 10, 10);
  Walk({"tab"});
  focus.KeyDown(VK_SPACE, 0);
  delete a;
  events.clear();
  EXPECT_TRUE(focus.KeyUp(VK_SPACE));
  EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardFocusTest, TheMarkIsDrawnOnlyOverAChangedFocusedButton) {
  new TKey(window, "a", 10, 10);
  new TKey(window, "b", 100, 50);
  TSurface s = window.ClientSurface();
  auto red = [&] {
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        if (window.pixels[y * 400 + x] == 0xFF0000) at.emplace_back(x, y);
    return at;
  };
  EXPECT_TRUE(focus.DrawMark(s, {window.ClientRect()}).IsEmpty());  // nothing focused
  Walk({"tab", "tab"});
  EXPECT_TRUE(focus.DrawMark(s, {Rect(0, 0, 100, 50)}).IsEmpty());  // touches a only
  EXPECT_TRUE(red().empty());
  EXPECT_EQ(focus.DrawMark(s, {Rect(0, 0, 101, 51)}), Rect(100, 50, 140, 70));
  EXPECT_EQ(red(), (std::vector<std::pair<int, int>>{{100, 50}, {139, 50}, {100, 69}, {139, 69}}));
}

// The key and the mouse share the window's one press: while either holds it the other presses
// nothing, and the key's release clicks exactly as a mouse release at the key point does.
TEST_F(KeyboardFocusTest, TheKeyAndTheMouseShareOnePressAndOneRelease) {
  auto* a = new TClickKey(window, "a", 10, 10);
  new TClickKey(window, "b", 10, 40);
  Walk({"tab"});
  const std::vector<std::string> click{"down a 7,5 left", "click a", "up a 7,5"};
  events.clear();
  ASSERT_TRUE(focus.KeyDown(VK_SPACE, 0));
  EXPECT_EQ(window.CaptureControl(), a);
  window.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 20, 50);  // on b
  window.RouteMouseMove(ssLeft, 20, 50);
  window.RouteMouseUp(TMouseButton::mbLeft, 0, 20, 50);
  EXPECT_EQ(window.CaptureControl(), a);
  EXPECT_TRUE(focus.KeyUp(VK_SPACE));
  EXPECT_EQ(events, click);
  EXPECT_EQ(window.CaptureControl(), nullptr);
  EXPECT_FALSE(window.PressedByKey());

  events.clear();
  window.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 17, 15);
  window.RouteMouseUp(TMouseButton::mbLeft, 0, 17, 15);
  EXPECT_EQ(events, click);
}

}  // namespace

namespace {

// A button that records the moves it is told of as well.
class TTrackKey : public TClickKey {
 public:
  using TClickKey::TClickKey;
  void MouseMove(TShiftState, std::int16_t x, std::int16_t y) override {
    events.push_back("move " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y));
  }
};

// A press by key clicks only on its own key's release while its button is still there; whatever
// else ends it makes it come to nothing, the button told as by a mouse dragged off and let go.
TEST_F(KeyboardFocusTest, APressByKeyThatComesToNothingIsLetGoOffTheButton) {
  const std::vector<std::string> click{"down a 7,5 left", "click a", "up a 7,5"};
  const std::vector<std::string> offAndUp{"down a 7,5 left", "move a -1,-1", "up a -1,-1"};
  struct Case {
    const char* what;
    std::function<void(TWindow&, TControl&)> meanwhile;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing", [](TWindow&, TControl&) {}, click},
      {"the window cancels (it lost the keys, or was unmapped)",
       [](TWindow& w, TControl&) { w.CancelPress(); }, offAndUp},
      {"the button is hidden", [](TWindow&, TControl& a) { a.SetVisible(false); }, offAndUp},
      {"the button is disabled", [](TWindow&, TControl& a) { a.SetEnabled(false); }, offAndUp},
      {"hidden and shown again",
       [](TWindow&, TControl& a) {
         a.SetVisible(false);
         a.SetVisible(true);
       },
       offAndUp},
  };
  for (const Case& c : cases) {
    TWindow w;
    TKeyboardFocus f{w};
    auto* a = new TTrackKey(w, "a", 10, 10);
    new TTrackKey(w, "b", 10, 40);
    f.KeyDown(VK_TAB, 0);
    events.clear();
    ASSERT_TRUE(f.KeyDown(VK_RETURN, 0)) << c.what;
    c.meanwhile(w, *a);
    f.KeyUp(VK_RETURN);
    EXPECT_EQ(events, c.want) << c.what;
    EXPECT_EQ(w.CaptureControl(), nullptr) << c.what;
    EXPECT_FALSE(f.Pressing()) << c.what;
    // The next press of either key is a press again, and clicks a button that is still there.
    a->SetVisible(true);
    a->SetEnabled(true);
    events.clear();
    f.KeyDown(VK_SPACE, 0);
    f.KeyUp(VK_SPACE);
    EXPECT_EQ(events, click) << c.what;
  }
}

// A key held since before the window had the keys comes as repeats only: they move the focus as
// presses do, and press nothing; its release releases nothing, and the next press clicks.
TEST_F(KeyboardFocusTest, ARepeatPressesNothing) {
  new TTrackKey(window, "a", 10, 10);
  new TTrackKey(window, "b", 10, 40);
  EXPECT_TRUE(focus.KeyDown(VK_TAB, 0, true));
  EXPECT_EQ(Name(focus.Focused()), "a");
  EXPECT_TRUE(focus.KeyDown(VK_DOWN, 0, true));
  EXPECT_EQ(Name(focus.Focused()), "b");
  events.clear();
  for (std::uint16_t key : {VK_RETURN, VK_SPACE}) {
    focus.KeyDown(key, 0, true);
    focus.KeyDown(key, 0, true);
    EXPECT_FALSE(focus.Pressing());
    EXPECT_EQ(window.CaptureControl(), nullptr);
    EXPECT_FALSE(focus.KeyUp(key));
  }
  EXPECT_TRUE(events.empty()) << events.front();
  focus.KeyDown(VK_RETURN, 0);
  focus.KeyDown(VK_RETURN, 0, true);  // its own auto-repeat
  focus.KeyUp(VK_RETURN);
  EXPECT_EQ(events, (std::vector<std::string>{"down b 7,5 left", "click b", "up b 7,5"}));
}

}  // namespace
