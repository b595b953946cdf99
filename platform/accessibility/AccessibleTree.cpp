/*
 * Answers what a screen reader asks about the forms and their controls, reading the live objects
 * at each call. What is stored is the pairing of controls and numbers, in two maps that Id and
 * Forget change together. The other queries are static and rest on Describe, which tells whether a
 * control describes itself, and on FormOf, which finds its form.
 */
#include "platform/accessibility/AccessibleTree.h"

#include <algorithm>

#include "platform/controls/TAccessible.h"
#include "platform/forms/TForm.h"

namespace accessibility {

namespace {

const TAccessibleControl* Describe(const TControl* c) {
  return dynamic_cast<const TAccessibleControl*>(c);
}

void Set(std::uint64_t& states, int s) {
  // The 1 is widened before the shift, so that a state numbered 32 or more would land in the
  // second of AT-SPI's two words.
  states |= std::uint64_t{1} << s;
}

}  // namespace

NodeId AccessibleTree::Known(const TControl* control) const {
  auto it = ids_.find(const_cast<TControl*>(control));
  return it == ids_.end() ? 0 : it->second;
}

NodeId AccessibleTree::Id(TControl* control) {
  if (NodeId known = Known(control)) return known;
  // Exposed does not look at Visible, so a control that has just been hidden can still be numbered
  // and named in the signal about its removal.
  if (!Exposed(control)) return 0;
  NodeId id = next_++;
  ids_[control] = id;
  controls_[id] = control;
  return id;
}

TControl* AccessibleTree::Find(NodeId id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

NodeId AccessibleTree::Forget(TControl* control) {
  auto it = ids_.find(control);
  if (it == ids_.end()) return 0;
  // Read before the erase, which makes the iterator invalid. next_ is left alone, so a freed
  // number does not come back.
  NodeId id = it->second;
  controls_.erase(id);
  ids_.erase(it);
  return id;
}

bool AccessibleTree::Exposed(const TControl* control) {
  if (!control || !Describe(control)) return false;
  if (auto* f = dynamic_cast<const TForm*>(control)) {
    const auto& forms = TForm::Forms();
    // A form counts while TForm::Forms() lists it; the cast alone does not make it a node.
    return std::find(forms.begin(), forms.end(), f) != forms.end();
  }
  return FormOf(control) != nullptr;
}

TForm* AccessibleTree::FormOf(const TControl* control) {
  if (!control) return nullptr;
  if (auto* f = dynamic_cast<const TForm*>(control)) return const_cast<TForm*>(f);
  // One level up and no further: a control inside another container has no form here, and so is
  // not exposed.
  return dynamic_cast<TForm*>(control->Parent());
}

std::vector<TControl*> AccessibleTree::Children(const TControl* parent) {
  std::vector<TControl*> out;
  if (!parent) {
    // Hidden forms are listed too, unlike hidden controls below.
    for (TForm* f : TForm::Forms()) out.push_back(f);
    return out;
  }
  auto* form = dynamic_cast<const TForm*>(parent);
  if (!form) return out;
  for (int i = 0; i < form->ControlCount(); ++i) {
    TControl* c = form->Controls(i);
    if (c->Visible() && Describe(c)) out.push_back(c);
  }
  return out;
}

int AccessibleTree::IndexInParent(const TControl* control) {
  if (!control) return -1;
  const TControl* parent = dynamic_cast<const TForm*>(control) ? nullptr : control->Parent();
  if (!parent && !dynamic_cast<const TForm*>(control)) return -1;
  // A hidden control is counted where it would be, so that its removal names its old place.
  int index = 0;
  if (!parent) {
    for (TForm* f : TForm::Forms()) {
      if (f == control) return index;
      ++index;
    }
    return -1;
  }
  auto* form = static_cast<const TWinControl*>(parent);
  for (int i = 0; i < form->ControlCount(); ++i) {
    const TControl* c = form->Controls(i);
    if (c == control) return index;
    // With A visible, B hidden and C visible, B and C both get 1: B's old place is where C now
    // stands.
    if (c->Visible() && Describe(c)) ++index;
  }
  return -1;
}

std::uint32_t AccessibleTree::Role(const TControl* control) {
  if (!control) return role::kApplication;
  const TAccessibleControl* d = Describe(control);
  if (!d) return 0;
  switch (d->AccessibleRole()) {
    case TAccessibleRole::Frame:
      return role::kFrame;
    case TAccessibleRole::Alert:
      return role::kAlert;
    case TAccessibleRole::PushButton:
      return role::kPushButton;
    case TAccessibleRole::Label:
      return role::kLabel;
  }
  return 0;
}

std::string AccessibleTree::Name(const TControl* control) {
  const TAccessibleControl* d = Describe(control);
  return d ? d->AccessibleName().ToUtf8() : std::string();
}

std::string AccessibleTree::Text(const TControl* control) {
  const TAccessibleControl* d = Describe(control);
  return d ? d->AccessibleText().ToUtf8() : std::string();
}

std::uint64_t AccessibleTree::States(const TControl* control) {
  std::uint64_t s = 0;
  const TAccessibleControl* d = Describe(control);
  if (!d) return s;
  TForm* form = FormOf(control);
  const bool formShown = form && form->Visible();
  // As the screen has it: a control of a hidden form is neither visible nor showing.
  if (control->Visible() && (formShown || control == form)) Set(s, state::kVisible);
  if (control->Visible() && formShown) Set(s, state::kShowing);
  if (control->Enabled()) Set(s, state::kEnabled), Set(s, state::kSensitive);
  if (control == form) {
    if (TForm::ModalForm() == form) Set(s, state::kModal);
    if (form->HasInputFocus()) Set(s, state::kActive);
    return s;
  }
  if (d->AccessibleRole() == TAccessibleRole::PushButton) {
    Set(s, state::kFocusable);
    // Focused only while its window has the keys; held down only while it is on the screen.
    if (form->FocusedControl() == control && form->HasInputFocus()) Set(s, state::kFocused);
    // A button held down while its form is hidden loses both states here and has them again once
    // the form is shown.
    if (d->AccessiblePressed() && formShown) Set(s, state::kPressed), Set(s, state::kArmed);
  }
  return s;
}

bool AccessibleTree::Place(const TControl* control, std::uint32_t coords, Extents& out) {
  TForm* form = FormOf(control);
  TRect window, client;
  if (!form || !form->ScreenPlace(window, client)) return false;
  // From the window's corner but on the screen; where the window system keeps the windows'
  // places to itself, that corner is all the screen there is.
  const int dx = coords == kCoordScreen ? 0 : -window.Left;
  const int dy = coords == kCoordScreen ? 0 : -window.Top;
  if (control == form) {
    out = {window.Left + dx, window.Top + dy, window.Width(), window.Height()};
    return true;
  }
  // The form's pixels in the window system's: the client area's width holds the form's.
  const int units = client.Width(), pixels = form->Width() > 0 ? form->Width() : units;
  // Say the client area starts at X 104 and is 800 wide, the form is 400 pixels wide and the
  // window starts at 100. A control at Left 10 lies 10 * 800 / 400 = 20 units in: 124 on the
  // screen, 24 from the window's corner. A form without a width is taken at a scale of 1, and the
  // test keeps the division from meeting 0.
  const auto across = [&](int v) { return pixels > 0 ? v * units / pixels : v; };
  out.X = client.Left + dx + across(control->Left());
  out.Y = client.Top + dy + across(control->Top());
  out.Width = across(control->Width()), out.Height = across(control->Height());
  return true;
}

}  // namespace accessibility
