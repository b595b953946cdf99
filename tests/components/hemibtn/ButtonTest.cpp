// The button as code and the mouse meet it: hit test, presses, groups, property setters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ButtonFixture.h"

using namespace hemitest;
using Bevel = THemisphereBevel;

TEST(HitTest, InsideTheBevelledEllipse) {
  struct TCase {
    int w, h;
    Bevel outer, inner;
    int x, y;
    bool inside;
  };
  // With the bevel width at 2, the leftmost inside point of the centre row is x = 3 for one bevel
  // and x = 5 for two; without a bevel x = 0 still counts, so the edge belongs to the inside. The
  // corner (1, 1) of a 110 x 30 button lies 54/55 and 14/15 of the half sizes from the centre, and
  // the squares add up to about 1.84, more than 1.
  const TCase cases[] = {
      {201, 49, Bevel::hbLowered, Bevel::hbNone, 3, 24, true},
      {201, 49, Bevel::hbLowered, Bevel::hbNone, 100, 3, true},
      {201, 49, Bevel::hbLowered, Bevel::hbNone, 2, 24, false},
      {201, 49, Bevel::hbLowered, Bevel::hbNone, 100, 2, false},
      {201, 49, Bevel::hbLowered, Bevel::hbRaised, 5, 24, true},
      {201, 49, Bevel::hbLowered, Bevel::hbRaised, 4, 24, false},
      {110, 30, Bevel::hbNone, Bevel::hbNone, 55, 0, true},  // exactly on the ellipse
      {110, 30, Bevel::hbNone, Bevel::hbNone, 0, 15, true},
      {110, 30, Bevel::hbNone, Bevel::hbNone, 1, 1, false},  // a corner
      {110, 30, Bevel::hbNone, Bevel::hbNone, 55, 15, true},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TTestButton> b(MakeButton(nullptr, c.w, c.h));
    b->SetBevelOuter(c.outer);
    b->SetBevelInner(c.inner);
    EXPECT_EQ(b->IsInside(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)), c.inside)
        << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(HitTest, DegenerateFaceHasNoInside) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 10, 10));
  b->SetBevelOuter(Bevel::hbLowered);
  // 5 pixels on each side use up the whole 10, so no face is left and even the centre is outside.
  b->SetBevelWidth(5);
  EXPECT_FALSE(b->IsInside(5, 5));
}

TEST(Press, StateTable) {
  // Actions: L/R press, l/r release, m move; 'i' inside (55, 15), 'o' outside (1, 1).
  struct TCase {
    const char* name;
    int group;
    bool allowAllUp, startDown;
    std::vector<std::string> actions;
    const char* events;
    bool down;
  };
  // A click needs a release inside while a press is tracked, whichever mouse button is released:
  // in Li Ri ri li the right release clicks and ends the tracking, and li then gives only up. A
  // release outside raises up without a click and leaves the state of the last move, which is up
  // after mo but down after mo, mi. In a group a click leaves the button down, unless it was down
  // before and AllowAllUp is set.
  const TCase cases[] = {
      {"click", 0, false, false, {"Li", "li"}, "down click up", false},
      {"held shows pressed", 0, false, false, {"Li"}, "down", true},
      {"drag out", 0, false, false, {"Li", "mo"}, "down move", false},
      {"drag out and back", 0, false, false, {"Li", "mo", "mi"}, "down move move", true},
      {"release outside", 0, false, false, {"Li", "mo", "lo"}, "down move up", false},
      {"release outside after back",
       0,
       false,
       false,
       {"Li", "mo", "mi", "lo"},
       "down move move up",
       true},
      {"press outside", 0, false, false, {"Lo", "lo"}, "up", false},
      {"move untracked", 0, false, false, {"mi"}, "move", false},
      {"right button", 0, false, false, {"Ri", "ri"}, "rdown up", false},
      {"right release ends left",
       0,
       false,
       false,
       {"Li", "Ri", "ri", "li"},
       "down rdown click up up",
       false},
      {"down, no group", 0, false, true, {"Li", "mo", "li"}, "down move click up", false},
      {"group from up", 1, false, false, {"Li", "li"}, "down click up", true},
      {"group from down", 1, false, true, {"Li", "li"}, "down click up", true},
      {"group from down, all up", 1, true, true, {"Li", "li"}, "down click up", false},
      {"tracking from down: no feedback", 1, false, true, {"Li", "mo"}, "down move", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
    b->SetGroupIndex(static_cast<std::int16_t>(c.group));
    b->SetAllowAllUp(c.allowAllUp);
    b->SetDown(c.startDown);
    // Attached after the setup, so the log holds only what the actions raise.
    TEventLog log;
    log.Attach(*b);
    for (const std::string& a : c.actions) {
      const std::int16_t x = a[1] == 'i' ? 55 : 1, y = a[1] == 'i' ? 15 : 1;
      switch (a[0]) {
        case 'L':
          b->MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
          break;
        case 'R':
          b->MouseDown(TMouseButton::mbRight, ssRight, x, y);
          break;
        case 'l':
          b->MouseUp(TMouseButton::mbLeft, 0, x, y);
          break;
        case 'r':
          // ssLeft tells the button that the left one is still held, as it is in Li Ri ri li.
          b->MouseUp(TMouseButton::mbRight, ssLeft, x, y);
          break;
        case 'm':
          b->MouseMove(ssLeft, x, y);
          break;
      }
    }
    EXPECT_EQ(log.text, c.events);
    EXPECT_EQ(b->Down(), c.down);
  }
}

TEST(Press, DoubleClickOrder) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  TEventLog log;
  log.Attach(*b);
  b->MouseDown(TMouseButton::mbLeft, ssLeft, 50, 15);
  b->MouseUp(TMouseButton::mbLeft, 0, 50, 15);
  // The second press carries ssDouble and raises OnDblClick after its OnMouseDown; its release
  // still clicks, so a double click runs OnClick twice.
  b->MouseDown(TMouseButton::mbLeft, ssLeft | ssDouble, 50, 15);
  b->MouseUp(TMouseButton::mbLeft, 0, 50, 15);
  EXPECT_EQ(log.text, "down click up down dbl click up");
}

TEST(Press, DisabledIgnoresPresses) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  TEventLog log;
  log.Attach(*b);
  b->SetEnabled(false);
  b->MouseDown(TMouseButton::mbLeft, ssLeft, 55, 15);
  b->MouseUp(TMouseButton::mbLeft, 0, 55, 15);
  // The press is dropped, so the release finds nothing to click, yet OnMouseUp is raised all the
  // same.
  EXPECT_EQ(log.text, "up");
  EXPECT_FALSE(b->Down());
}

TEST(Press, OnClickRunsBeforeTheRelease) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  // Reads Down() from inside OnClick: an ungrouped button is still down while the handler runs and
  // goes up only afterwards.
  struct TProbe : TObject {
    THemisphereButton* button = nullptr;
    bool downDuringClick = false;
    void Click(TObject*) { downDuringClick = button->Down(); }
  } probe;
  probe.button = b.get();
  b->SetOnClick(TNotifyEvent::Of<&TProbe::Click>(&probe));
  b->MouseDown(TMouseButton::mbLeft, ssLeft, 55, 15);
  b->MouseUp(TMouseButton::mbLeft, 0, 55, 15);
  EXPECT_TRUE(probe.downDuringClick);
  EXPECT_FALSE(b->Down());
}

namespace {
// Four buttons under one owner, with other created between b and c so that the members of group 1
// are not all neighbours. The owner must stay the first member: members are initialised in
// declaration order, and each button is constructed with its address.
struct TGroupForm {
  TComponent owner{nullptr};
  TTestButton* a = MakeButton(&owner, 110, 30);
  TTestButton* b = MakeButton(&owner, 110, 30);
  TTestButton* other = MakeButton(&owner, 110, 30);  // another group
  TTestButton* c = MakeButton(&owner, 110, 30);
  TGroupForm() {
    for (TTestButton* x : {a, b, c}) x->SetGroupIndex(1);
    other->SetGroupIndex(2);
  }
  void Click(TTestButton* x) {
    x->MouseDown(TMouseButton::mbLeft, ssLeft, 55, 15);
    x->MouseUp(TMouseButton::mbLeft, 0, 55, 15);
  }
  // One letter per button in the order a, b, other, c: DuDu means that a and other are down.
  std::string Downs() const {
    std::string s;
    for (TTestButton* x : {a, b, other, c}) s += x->Down() ? 'D' : 'u';
    return s;
  }
};
}  // namespace

TEST(Group, ClickedMemberStaysDownAndReleasesTheOthers) {
  TGroupForm f;
  f.other->SetDown(true);
  f.Click(f.a);
  EXPECT_EQ(f.Downs(), "DuDu");
  f.Click(f.c);
  EXPECT_EQ(f.Downs(), "uuDD");
  f.Click(f.c);  // again: stays down
  EXPECT_EQ(f.Downs(), "uuDD");
  f.c->SetAllowAllUp(true);
  f.Click(f.c);  // with AllowAllUp it goes up
  EXPECT_EQ(f.Downs(), "uuDu");
}

TEST(Group, AllowAllUpSpreadsToMembersOnly) {
  TGroupForm f;
  // Creating and grouping the buttons may already have asked for repaints, so the counters start
  // again from 0.
  f.a->invalidates = f.c->invalidates = 0;
  f.b->SetAllowAllUp(true);
  EXPECT_TRUE(f.a->AllowAllUp());
  EXPECT_TRUE(f.b->AllowAllUp());
  EXPECT_TRUE(f.c->AllowAllUp());
  EXPECT_FALSE(f.other->AllowAllUp());
  // No repaint for the others: their fields are written directly.
  EXPECT_EQ(f.a->invalidates + f.c->invalidates, 0);

  TComponent owner(nullptr);
  auto* solo = MakeButton(&owner, 110, 30);
  auto* peer = MakeButton(&owner, 110, 30);
  solo->SetAllowAllUp(true);  // group index 0: only itself
  EXPECT_TRUE(solo->AllowAllUp());
  EXPECT_FALSE(peer->AllowAllUp());
}

TEST(Group, DownFromCodePaintsAtOnceAndLeavesTheGroup) {
  TTestParent parent;
  auto* a = MakeButton(&parent, 110, 30);
  auto* b = MakeButton(&parent, 110, 30);
  for (TTestButton* x : {a, b}) {
    x->SetParent(&parent);
    x->SetGroupIndex(1);
  }
  // Moved clear of a, which covers x 0 to 109 and y 0 to 29, so that the pixels of each can be
  // read from the parent's 320 x 120 surface. The centre of b lands at (205, 55).
  b->SetBounds(150, 40, 110, 30);
  a->SetDown(true);
  b->SetDown(true);
  // Nothing repainted the parent: the pressed looks were drawn straight away.
  EXPECT_EQ(At(parent.surface, 55, 15), At(a->ImageIn(), 55, 15));
  EXPECT_EQ(At(parent.surface, 150 + 55, 40 + 15), At(b->ImageIn(), 55, 15));
  // Without this difference the two checks above would also pass for a button drawn in its
  // released look.
  EXPECT_NE(At(a->ImageIn(), 55, 15), At(a->ImageOut(), 55, 15));
  // The first button stays down after b went down, and was painted once only, for its own SetDown:
  // setting Down from code does not release the other members as a click does.
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->paints, 1);
}

TEST(Setters, EqualValuesDoNothingNewValuesRebuildOnce) {
  struct TCase {
    const char* name;
    void (*same)(THemisphereButton&);
    void (*differ)(THemisphereButton&);
  };
  // In each entry same sets the value that the constructor or MakeButton has left, and differ sets
  // another one. A changed default in the component therefore needs its entry here changed as
  // well.
  const TCase cases[] = {
      {"AttenControl", [](THemisphereButton& b) { b.SetAttenControl(1.0); },
       [](THemisphereButton& b) { b.SetAttenControl(0.5); }},
      {"BevelInner", [](THemisphereButton& b) { b.SetBevelInner(Bevel::hbNone); },
       [](THemisphereButton& b) { b.SetBevelInner(Bevel::hbRaised); }},
      {"BevelOuter", [](THemisphereButton& b) { b.SetBevelOuter(Bevel::hbNone); },
       [](THemisphereButton& b) { b.SetBevelOuter(Bevel::hbLowered); }},
      {"BevelWidth", [](THemisphereButton& b) { b.SetBevelWidth(2); },
       [](THemisphereButton& b) { b.SetBevelWidth(3); }},
      {"BorderColor", [](THemisphereButton& b) { b.SetBorderColor(clGray); },
       [](THemisphereButton& b) { b.SetBorderColor(clYellow); }},
      {"BorderStyle", [](THemisphereButton& b) { b.SetBorderStyle(TBorderStyle::bsNone); },
       [](THemisphereButton& b) { b.SetBorderStyle(TBorderStyle::bsSingle); }},
      {"Caption", [](THemisphereButton& b) { b.SetCaption(ShortString()); },
       [](THemisphereButton& b) { b.SetCaption(ShortString("Ok")); }},
      {"FaceColor", [](THemisphereButton& b) { b.SetFaceColor(10930928); },
       [](THemisphereButton& b) { b.SetFaceColor(clTeal); }},
      {"FaceShaded", [](THemisphereButton& b) { b.SetFaceShaded(true); },
       [](THemisphereButton& b) { b.SetFaceShaded(false); }},
      {"FaceTransparent", [](THemisphereButton& b) { b.SetFaceTransparent(false); },
       [](THemisphereButton& b) { b.SetFaceTransparent(true); }},
      {"GlyphShaded", [](THemisphereButton& b) { b.SetGlyphShaded(true); },
       [](THemisphereButton& b) { b.SetGlyphShaded(false); }},
      {"GlyphMapped", [](THemisphereButton& b) { b.SetGlyphMapped(false); },
       [](THemisphereButton& b) { b.SetGlyphMapped(true); }},
      {"GlyphTransparent", [](THemisphereButton& b) { b.SetGlyphTransparent(true); },
       [](THemisphereButton& b) { b.SetGlyphTransparent(false); }},
      {"NumGlyphs", [](THemisphereButton& b) { b.SetNumGlyphs(1); },
       [](THemisphereButton& b) { b.SetNumGlyphs(2); }},
      {"GlyphIndex", [](THemisphereButton& b) { b.SetGlyphIndex(1); },
       [](THemisphereButton& b) {
         // NumGlyphs goes first, because an index above it is refused. Two setters run in this
         // case, so the checks below compare counts instead of expecting a single rebuild.
         b.SetNumGlyphs(2);
         b.SetGlyphIndex(2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
    // MakeButton has already built the images through its SetBounds, so only the growth from here
    // counts.
    const unsigned builds = b->RebuildCount();
    const int invalidates = b->invalidates;
    c.same(*b);
    EXPECT_EQ(b->RebuildCount(), builds);
    EXPECT_EQ(b->invalidates, invalidates);
    c.differ(*b);
    EXPECT_GT(b->RebuildCount(), builds);
    // One repaint request goes with each rebuild, so both counters grow by the same amount.
    EXPECT_EQ(b->invalidates - invalidates, static_cast<int>(b->RebuildCount() - builds));
  }
}

TEST(Setters, FontAlwaysRebuildsButChangesInsideItDoNot) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  const unsigned builds = b->RebuildCount();
  TFont same;
  same.Assign(b->Font());
  b->SetFont(same);
  EXPECT_EQ(b->RebuildCount(), builds + 1);
  // A change made through Font() builds nothing, so the images keep the old letters until
  // something else rebuilds them.
  b->Font().SetHeight(-20);
  EXPECT_EQ(b->RebuildCount(), builds + 1);
  EXPECT_EQ(b->Font().Height(), -20);
  same.SetName(ShortString("Arial"));
  // The copy was taken before the height became -20, so SetFont brings the earlier height back
  // along with the new name.
  b->SetFont(same);
  EXPECT_EQ(b->Font().Name(), ShortString("Arial"));
  EXPECT_EQ(b->Font().Height(), same.Height());  // a copy of every attribute
}

TEST(Setters, OutOfRangeValuesAreIgnored) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  const unsigned builds = b->RebuildCount();
  b->SetBevelWidth(0);
  b->SetBevelWidth(-1);
  EXPECT_EQ(b->BevelWidth(), 2);
  b->SetNumGlyphs(2);
  b->SetGlyphIndex(0);
  b->SetGlyphIndex(3);  // above NumGlyphs outside loading
  EXPECT_EQ(b->GlyphIndex(), 1);
  EXPECT_EQ(b->RebuildCount(), builds + 1);  // NumGlyphs only

  b->SetLoading(true);
  b->SetGlyphIndex(3);  // accepted while loading, and nothing is built
  // 0 is refused even while loading, so 3 remains, and the end of loading neither checks it
  // against the 2 glyphs nor builds the images.
  b->SetGlyphIndex(0);
  b->SetLoading(false);
  EXPECT_EQ(b->GlyphIndex(), 3);
  EXPECT_EQ(b->RebuildCount(), builds + 1);
}

TEST(Setters, CaptionIsCutTo255) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  // 300 characters, of which 255 stay: 250 a and 5 b, which shows that the cut takes the end.
  const std::string text = std::string(250, 'a') + std::string(50, 'b');
  b->SetCaption(ShortString(text));
  EXPECT_EQ(b->Caption().Length(), 255u);
  EXPECT_EQ(b->Caption().Str(), text.substr(0, 255));
  const unsigned builds = b->RebuildCount();
  b->SetCaption(ShortString(text.substr(0, 255) + "zzz"));  // the same once cut
  EXPECT_EQ(b->RebuildCount(), builds);
}

TEST(Setters, MovingNeverRebuildsResizingDoes) {
  // Created directly, because MakeButton would call SetBounds and so build the images before they
  // could be checked as empty.
  auto* b = new TTestButton(nullptr);
  std::unique_ptr<TTestButton> owned(b);
  EXPECT_EQ(b->Width(), 25);
  EXPECT_TRUE(b->ImageMask().Empty());  // a new control has no images
  EXPECT_EQ(b->RebuildCount(), 0u);
  b->SetBounds(0, 0, 25, 25);  // the first sizing builds, even at the same size
  EXPECT_EQ(b->RebuildCount(), 1u);
  EXPECT_EQ(b->ImageMask().Width(), 25);
  b->SetBounds(40, 17, 25, 25);
  EXPECT_EQ(b->RebuildCount(), 1u);
  b->SetBounds(40, 17, 60, 25);
  EXPECT_EQ(b->RebuildCount(), 2u);
  EXPECT_EQ(b->ImageOut().Width(), 60);
}

TEST(Setters, FaceColorIsSplitByItsLowBytes) {
  std::unique_ptr<TTestButton> b(MakeButton(nullptr, 110, 30));
  // Unshaded, the centre shows the plain face colour. In 0x80FFEEDD the low byte 0xDD is red, 0xEE
  // green and 0xFF blue; the top byte 0x80 stays in the property but does not change the colour
  // drawn.
  b->SetFaceShaded(false);
  b->SetFaceColor(static_cast<TColor>(0x80FFEEDDu));
  EXPECT_EQ(b->FaceColor(), static_cast<TColor>(0x80FFEEDDu));
  EXPECT_EQ(At(b->ImageOut(), 55, 15), Px(0xDD, 0xEE, 0xFF));
}
