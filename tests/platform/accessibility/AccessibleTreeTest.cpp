// What a screen reader is told about a form and its controls, before any bus: which controls
// it sees and in what order, their roles, names and states; and what the controls and forms
// say when something of that changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/AccessibleTree.h"
#include "platform/controls/TAccessible.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/forms/TForm.h"

using namespace accessibility;

namespace {

// A button as the menus have them: focusable, named by its caption, pressed while held.
class TKey : public TGraphicControl, public TFocusable, public TAccessibleControl {
 public:
  TKey(TForm& f, const char* caption, int left, int top) : TGraphicControl(&f), caption_(caption) {
    SetBounds(static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), 60, 20);
    SetParent(&f);
  }
  TPoint KeyPressPoint() const override { return {30, 10}; }
  void FocusMark(std::vector<TPoint>& dots, TColor& colour) const override {
    dots.clear(), colour = clBlack;
  }
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::PushButton; }
  ShortString AccessibleName() const override { return caption_; }
  bool AccessiblePressed() const override { return down_; }
  void MouseDown(TMouseButton, TShiftState, std::int16_t, std::int16_t) override { down_ = true; }
  void MouseUp(TMouseButton, TShiftState, std::int16_t, std::int16_t) override {
    down_ = false;
    ++clicks;
  }
  int clicks = 0;

 private:
  ShortString caption_;
  bool down_ = false;
};

// A control that does not describe itself (the tiled background).
class TPlain : public TGraphicControl {
 public:
  explicit TPlain(TForm& f) : TGraphicControl(&f) { SetParent(&f); }
};

std::vector<std::string> Names(const std::vector<TControl*>& cs) {
  std::vector<std::string> out;
  for (TControl* c : cs) out.push_back(AccessibleTree::Name(c));
  return out;
}

bool Has(const TControl* c, int s) {
  return (AccessibleTree::States(c) >> s) & 1;
}

struct TRecorder : TAccessibleSink {
  // Controls by address: the last change is said by a control being freed.
  std::vector<std::pair<std::uintptr_t, TAccessibleChange>> seen;
  void Changed(TControl& c, TAccessibleChange what) override {
    seen.emplace_back(reinterpret_cast<std::uintptr_t>(&c), what);
  }
};

}  // namespace

TEST(AccessibleTree, TheFormsAndTheirVisibleSelfDescribingControlsInOrder) {
  TForm form(nullptr);
  form.SetCaption(ShortString::FromUtf8("TZV11-les enfants"));
  new TPlain(form);
  auto* a = new TKey(form, "Quitter", 4, 100);
  auto* b = new TKey(form, "Emprunter", 4, 4);
  auto* c = new TKey(form, "Chercher un livre", 4, 50);
  c->Hide();
  EXPECT_EQ(Names(AccessibleTree::Children(&form)),
            (std::vector<std::string>{"Quitter", "Emprunter"}));
  const auto forms = AccessibleTree::Children(nullptr);
  EXPECT_NE(std::find(forms.begin(), forms.end(), &form), forms.end());
  EXPECT_EQ(AccessibleTree::Name(&form), "TZV11-les enfants");
  // A hidden control keeps its place: its removal is announced at the index it had.
  EXPECT_EQ(AccessibleTree::IndexInParent(a), 0);
  EXPECT_EQ(AccessibleTree::IndexInParent(b), 1);
  EXPECT_EQ(AccessibleTree::IndexInParent(c), 2);
  c->Show();
  EXPECT_EQ(Names(AccessibleTree::Children(&form)),
            (std::vector<std::string>{"Quitter", "Emprunter", "Chercher un livre"}));
  EXPECT_EQ(AccessibleTree::Role(&form), role::kFrame);
  EXPECT_EQ(AccessibleTree::Role(a), role::kPushButton);
  EXPECT_EQ(AccessibleTree::Role(nullptr), role::kApplication);
}

TEST(AccessibleTree, NamesAsDrawnInUtf8) {
  TForm form(nullptr);
  auto* k = new TKey(form, "G\xE9rer la TZV", 0, 0);  // the form stream's code page
  EXPECT_EQ(AccessibleTree::Name(k), "G\xC3\xA9rer la TZV");
}

TEST(AccessibleTree, StatesFollowTheControls) {
  TForm form(nullptr);
  auto* a = new TKey(form, "a", 0, 0);
  auto* b = new TKey(form, "b", 100, 0);
  const struct {
    const char* what;
    void (*change)(TForm&, TKey&, TKey&);
    std::vector<int> on, off;  // states of a afterwards
  } cases[] = {
      // The form is not on the screen: nothing of it is visible or showing, and its window,
      // which does not have the keys, has no focused control.
      {"as loaded",
       [](TForm&, TKey&, TKey&) {},
       {state::kEnabled, state::kSensitive, state::kFocusable},
       {state::kVisible, state::kShowing, state::kFocused, state::kPressed, state::kArmed}},
      {"Tab gives it the form's focus",
       [](TForm& f, TKey& k, TKey&) {
         f.KeyDown(VK_TAB, 0);
         EXPECT_EQ(f.FocusedControl(), &k);
       },
       {state::kFocusable},
       {state::kFocused}},
      {"Tab again moves on",
       [](TForm& f, TKey&, TKey& other) {
         f.KeyDown(VK_TAB, 0);
         EXPECT_EQ(f.FocusedControl(), &other);
       },
       {state::kFocusable},
       {state::kFocused}},
      // Held down off the screen: not pressed as far as anyone can see.
      {"held down",
       [](TForm&, TKey& k, TKey&) { k.MouseDown(TMouseButton::mbLeft, ssLeft, 1, 1); },
       {},
       {state::kPressed, state::kArmed}},
      {"disabled",
       [](TForm&, TKey& k, TKey&) { k.SetEnabled(false); },
       {state::kFocusable},
       {state::kEnabled, state::kSensitive}},
      {"hidden", [](TForm&, TKey& k, TKey&) { k.Hide(); }, {}, {state::kVisible}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(form, *a, *b);
    for (int s : c.on) EXPECT_TRUE(Has(a, s)) << s;
    for (int s : c.off) EXPECT_FALSE(Has(a, s)) << s;
  }
  EXPECT_FALSE(Has(b, state::kFocused));
  // A form not on the screen has no place there.
  Extents e;
  EXPECT_FALSE(AccessibleTree::Place(a, kCoordScreen, e));
}

TEST(AccessibleTree, NumbersAreKeptUntilFreedAndNeverGivenTwice) {
  TForm form(nullptr);
  AccessibleTree tree;
  auto* a = new TKey(form, "a", 0, 0);
  auto* plain = new TPlain(form);
  const NodeId first = tree.Id(a);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(tree.Id(a), first);
  EXPECT_EQ(tree.Find(first), a);
  EXPECT_EQ(tree.Id(plain), 0u);  // not shown to a screen reader
  EXPECT_EQ(tree.Forget(a), first);
  delete a;
  EXPECT_EQ(tree.Find(first), nullptr);
  auto* again = new TKey(form, "again", 0, 0);
  EXPECT_NE(tree.Id(again), first);
}

TEST(AccessibleSink, ControlsAndFormsSayWhatChanged) {
  TRecorder rec;
  accessible::SetSink(&rec);
  {
    TForm form(nullptr);
    auto* a = new TKey(form, "a", 0, 0);
    const auto was = reinterpret_cast<std::uintptr_t>(a),
               shown = reinterpret_cast<std::uintptr_t>(&form);
    rec.seen.clear();
    a->Hide();
    a->Show();
    a->SetEnabled(false);
    a->SetEnabled(true);
    form.SetCaption(ShortString("Menu"));
    form.KeyDown(VK_TAB, 0);
    form.KeyDown(VK_TAB, 0);  // the only button: the focus stays, nothing is said
    delete a;
    using C = TAccessibleChange;
    const std::vector<std::pair<std::uintptr_t, C>> want{
        {was, C::Hidden},  {was, C::Shown},   {was, C::Enabled},  {was, C::Enabled},
        {shown, C::Named}, {was, C::Focused}, {was, C::Destroyed}};
    EXPECT_EQ(rec.seen, want);
  }
  accessible::SetSink(nullptr);
}

TEST(AccessibleTree, ClickControlPressesAsTheMouseDoes) {
  TForm form(nullptr);
  auto* a = new TKey(form, "a", 10, 10);
  EXPECT_TRUE(form.ClickControl(*a));
  EXPECT_EQ(a->clicks, 1);
  a->SetEnabled(false);
  EXPECT_FALSE(form.ClickControl(*a));
  a->SetEnabled(true);
  a->Hide();
  EXPECT_FALSE(form.ClickControl(*a));
  TForm other(nullptr);
  auto* b = new TKey(other, "b", 0, 0);
  EXPECT_FALSE(form.ClickControl(*b));  // not this form's
  EXPECT_EQ(a->clicks + b->clicks, 1);
}
