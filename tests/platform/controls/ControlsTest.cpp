/*
 * Checks how child controls are ordered, painted, clipped, sent mouse input, aligned and published
 * as properties. The painting and mouse tests put probes on a parent that draws into a plain pixel
 * array, drive that parent through Update or the RouteMouse calls, and then read back pixels or
 * the log of what reached the probes. That log is one vector shared by the whole file, so the
 * fixture empties it before each test. The probes are mostly locals without an owner, which means
 * parent and child must let go of each other in whatever order they are destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/TypInfo.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/controls/TWinControl.h"

namespace {

// A parent whose surface is a plain pixel array.
class TSurfaceParent : public TWinControl {
 public:
  // The array gets its size once, here. A later SetBounds changes Width() and Height(), and with
  // them the row length, but not the array, so a resized parent must still fit in the first w * h
  // pixels. Pixels start at 0, which is none of the colours used below, so 0 means never painted.
  explicit TSurfaceParent(int w, int h) : TWinControl(nullptr), pixels(w * h, 0) {
    SetBounds(0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
  }
  TSurface ClientSurface() override { return {pixels.data(), Width(), Height(), Width()}; }
  TColor BackgroundColor() const override { return clWhite; }
  // Rows follow one another without padding: in a 40 wide parent, At(15, 5) is element 5 * 40 + 15
  // = 215.
  std::uint32_t At(int x, int y) const { return pixels[y * Width() + x]; }
  std::vector<std::uint32_t> pixels;
};

std::vector<std::string> events;

// Fills its area (or, with half, its left half) and records what reaches it.
class TProbe : public TGraphicControl {
 public:
  TProbe(TComponent* owner, const char* name, TColor color)
      : TGraphicControl(owner), color_(color) {
    SetName(ShortString(name));
  }
  // Set between two paints, this leaves the right half to show whether the background was erased
  // in the meantime.
  bool half = false;
  void Paint() override {
    events.push_back("paint " + Name().Str());
    Canvas().Brush().Color = color_;
    // Deliberately larger than the control: the canvas must clip.
    Canvas().FillRect(Rect(-5, -5, half ? Width() / 2 : Width() + 5, Height() + 5));
  }
  void MouseDown(TMouseButton, TShiftState s, std::int16_t x, std::int16_t y) override {
    events.push_back("down " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y) +
                     ((s & ssDouble) ? " dbl" : ""));
  }
  void MouseMove(TShiftState, std::int16_t x, std::int16_t y) override {
    events.push_back("move " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton, TShiftState, std::int16_t x, std::int16_t y) override {
    events.push_back("up " + Name().Str() + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { events.push_back("click " + Name().Str()); }

 private:
  TColor color_;
};

// Pixel values as the surface holds them, with red in the highest of the three colour bytes.
constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { events.clear(); }
};

// a is constructed before b but parented after it, so the order checked here can only come from
// creation, not from the SetParent calls.
TEST_F(ControlsTest, ChildrenKeepCreationOrderAndPaintInIt) {
  TSurfaceParent parent(40, 20);
  TProbe a(nullptr, "a", clRed), b(nullptr, "b", clBlue);
  a.SetBounds(0, 0, 20, 20);
  b.SetBounds(10, 0, 20, 20);
  b.SetParent(&parent);  // parented out of order
  a.SetParent(&parent);
  ASSERT_EQ(parent.ControlCount(), 2);
  EXPECT_EQ(parent.Controls(0), &a);
  EXPECT_EQ(parent.Controls(1), &b);
  parent.Update();
  EXPECT_EQ(events, (std::vector<std::string>{"paint a", "paint b"}));
  // b's fill starts at -5 of its own, which is x 5 of the parent. Red here shows that it was cut
  // off at b's left edge, x 10.
  EXPECT_EQ(parent.At(5, 5), kRed);
  EXPECT_EQ(parent.At(15, 5), kBlue);  // the later control lies on top
  EXPECT_EQ(parent.At(35, 5), 0u);     // untouched: the clip kept b's oversized fill inside b
}

TEST_F(ControlsTest, CanvasIsPlacedAndClippedToTheControl) {
  TSurfaceParent parent(30, 30);
  TProbe a(nullptr, "a", clRed);
  a.SetBounds(10, 10, 5, 5);
  a.SetParent(&parent);
  TCanvas& c = a.Canvas();
  EXPECT_EQ(c.Origin().X, 10);
  EXPECT_EQ(c.Origin().Y, 10);
  // The clip is in the parent's coordinates: origin 10 plus size 5 gives 15, with the right and
  // bottom edges excluded.
  EXPECT_EQ(c.ClipRect(), Rect(10, 10, 15, 15));
  TProbe orphan(nullptr, "o", clRed);
  orphan.Canvas().FillRect(Rect(0, 0, 5, 5));  // no parent: draws nowhere, does not fail
}

// The second paint covers only x 0 to 9. At x 15 an opaque control therefore still shows its first
// red, since nothing was erased under it, while the other shows the parent's white background.
TEST_F(ControlsTest, InvalidateErasesOnlyUnderControlsThatAreNotOpaque) {
  struct Case {
    bool opaque;
    std::uint32_t rightHalf;
  };
  for (Case c : {Case{true, kRed}, Case{false, kWhite}}) {
    TSurfaceParent parent(20, 10);
    TProbe a(nullptr, "a", clRed);
    a.SetBounds(0, 0, 20, 10);
    // Or-ing the flag in keeps the control's other style bits.
    if (c.opaque) a.SetControlStyle(a.ControlStyle() | csOpaque);
    a.SetParent(&parent);
    parent.Update();
    a.half = true;
    a.Invalidate();
    EXPECT_TRUE(parent.HasPendingPaint());
    parent.Update();
    EXPECT_FALSE(parent.HasPendingPaint());
    EXPECT_EQ(parent.At(2, 2), kRed);
    EXPECT_EQ(parent.At(15, 2), c.rightHalf) << "opaque " << c.opaque;
  }
}

// x 6 lies in both a and b, which spans x 5 to 9. Once b is hidden, the next Update has to paint a
// there again.
TEST_F(ControlsTest, HidingUncoversWhatLiesBeneath) {
  TSurfaceParent parent(20, 10);
  TProbe a(nullptr, "a", clRed), b(nullptr, "b", clBlue);
  a.SetBounds(0, 0, 20, 10);
  b.SetBounds(5, 0, 5, 10);
  a.SetParent(&parent);
  b.SetParent(&parent);
  parent.Update();
  EXPECT_EQ(parent.At(6, 5), kBlue);
  b.Hide();
  parent.Update();
  EXPECT_EQ(parent.At(6, 5), kRed);
}

TEST_F(ControlsTest, MouseGoesToTheTopmostEnabledVisibleChildAndStaysAfterALeftPress) {
  TSurfaceParent parent(100, 100);
  TProbe low(nullptr, "low", clRed), top(nullptr, "top", clBlue);
  low.SetBounds(0, 0, 50, 50);
  top.SetBounds(20, 20, 20, 20);
  low.SetParent(&parent);
  top.SetParent(&parent);
  // top starts at 20,20, so 25,25 reaches it as 5,5. The press captures the mouse, and the move
  // and release at 90,90 still go to top, as 70,70. That release is outside it and gives no click;
  // the second one, inside, gives a click just before the up.
  parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 25, 25);
  parent.RouteMouseMove(ssLeft, 90, 90);
  parent.RouteMouseUp(TMouseButton::mbLeft, 0, 90, 90);
  parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, 30, 30);
  parent.RouteMouseUp(TMouseButton::mbLeft, 0, 30, 30);
  EXPECT_EQ(events, (std::vector<std::string>{"down top 5,5", "move top 70,70", "up top 70,70",
                                              "down top 10,10 dbl", "click top", "up top 10,10"}));
  EXPECT_EQ(parent.CaptureControl(), nullptr);

  // With top disabled or hidden, the same point falls through to low. The press at 80,80 hits no
  // child, so it logs nothing.
  for (bool disable : {true, false}) {
    events.clear();
    if (disable)
      top.SetEnabled(false);
    else
      top.SetVisible(false);
    parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 25, 25);
    parent.RouteMouseUp(TMouseButton::mbLeft, 0, 25, 25);
    parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 80, 80);  // over nothing
    EXPECT_EQ(events, (std::vector<std::string>{"down low 25,25", "click low", "up low 25,25"}));
    // Both are restored whichever was changed, so that the second pass tests visibility alone.
    top.SetEnabled(true);
    top.SetVisible(true);
  }
}

TEST_F(ControlsTest, RightReleaseWhileLeftHeldKeepsTheCapture) {
  TSurfaceParent parent(100, 100);
  TProbe a(nullptr, "a", clRed);
  a.SetBounds(0, 0, 10, 10);
  a.SetParent(&parent);
  parent.RouteMouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
  // The shift state still contains ssLeft, so the left button is down and a keeps the capture.
  // Both releases lie outside the 10 by 10 control, hence no click in the log.
  parent.RouteMouseUp(TMouseButton::mbRight, ssLeft, 50, 50);
  EXPECT_EQ(parent.CaptureControl(), &a);
  parent.RouteMouseUp(TMouseButton::mbLeft, 0, 60, 60);
  EXPECT_EQ(events, (std::vector<std::string>{"down a 5,5", "up a 50,50", "up a 60,60"}));
}

TEST_F(ControlsTest, AlignClientFollowsTheParentsSize) {
  TSurfaceParent parent(40, 30);
  TProbe a(nullptr, "a", clRed);
  a.SetBounds(3, 4, 5, 6);
  a.SetParent(&parent);
  // SetAlign must move the control at once, without waiting for the parent's next resize.
  a.SetAlign(TAlign::alClient);
  EXPECT_EQ(a.BoundsRect(), Rect(0, 0, 40, 30));
  parent.SetBounds(0, 0, 50, 20);
  EXPECT_EQ(a.BoundsRect(), Rect(0, 0, 50, 20));
}

// b goes out of scope first and must take itself off the parent's list. The parent is on the heap
// so that it can be deleted while a still lives; a is a local, so the parent must only unlink it,
// not delete it.
TEST_F(ControlsTest, FreeingEitherSideLeavesNoDanglingLink) {
  auto* parent = new TSurfaceParent(10, 10);
  TProbe a(nullptr, "a", clRed);
  {
    TProbe b(nullptr, "b", clRed);
    b.SetParent(parent);
    a.SetParent(parent);
  }
  EXPECT_EQ(parent->ControlCount(), 1);
  delete parent;
  EXPECT_EQ(a.Parent(), nullptr);
}

TEST_F(ControlsTest, ControlPublishesItsBoundsAsAlwaysStored16BitIntegers) {
  const TClassInfo& info = TControl::StaticClassInfo();
  TProbe a(nullptr, "a", clRed);
  std::vector<std::string> names;
  for (const TPropInfo& p : info.Props) {
    names.push_back(p.Name);
    EXPECT_EQ(p.Kind, TTypeKind::Integer);
    EXPECT_EQ(p.Size, 2);
    // a never had its bounds set by the test.
    EXPECT_TRUE(p.IsStored(a)) << p.Name;  // also at 0
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Left", "Top", "Width", "Height"}));
  // Writing through the property record must reach the control itself, as the getter then shows.
  info.FindProp("Width")->SetOrd(a, 77);
  EXPECT_EQ(a.Width(), 77);
  EXPECT_EQ(TAlignType.TypeName, "TAlign");
  EXPECT_EQ(TAlignType.Ordinal("alClient"), 5);
}

}  // namespace
