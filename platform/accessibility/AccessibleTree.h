#pragma once
// The program as a screen reader sees it: the application, one frame (or alert) per form,
// and in each the visible controls that describe themselves, with roles, names, states and
// places on the screen as AT-SPI numbers them. No bus here: the server asks, this answers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TControl;
class TForm;

namespace accessibility {

// AT-SPI's role numbers (AtspiRole).
namespace role {
constexpr std::uint32_t kAlert = 2, kFrame = 23, kLabel = 29, kPushButton = 43, kApplication = 75;
}
// AT-SPI's state numbers (AtspiStateType): bits of a state set.
namespace state {
constexpr int kActive = 1, kArmed = 2, kEnabled = 8, kFocusable = 11, kFocused = 12, kModal = 16,
              kPressed = 20, kSensitive = 24, kShowing = 25, kVisible = 30;
}
// AT-SPI's coordinate types.
constexpr std::uint32_t kCoordScreen = 0, kCoordWindow = 1, kCoordParent = 2;

struct Extents {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// A node's number: 0 is the application; a control keeps the one it was given until it is
// freed, and no number is given twice.
using NodeId = std::uint32_t;

class AccessibleTree {
 public:
  // The control's number, given on first sight; 0 for null or a control not shown to a
  // screen reader.
  NodeId Id(TControl* control);
  // Its number if it has one, without giving one (a control being freed still has it).
  NodeId Known(const TControl* control) const;
  // The control of a number, or null (the application, a freed control, an unknown number).
  TControl* Find(NodeId id) const;
  // A control is being freed: its number is dropped. Returns it (0 when it had none).
  NodeId Forget(TControl* control);

  // The nodes a screen reader sees: a control that describes itself (TAccessibleControl), in
  // a form, visible; or a form.
  static bool Exposed(const TControl* control);
  static TForm* FormOf(const TControl* control);
  // The application's children are the forms; a form's, its visible exposed controls.
  static std::vector<TControl*> Children(const TControl* parentOrNull);
  static int IndexInParent(const TControl* control);

  static std::uint32_t Role(const TControl* controlOrNull);
  static std::string Name(const TControl* controlOrNull);
  static std::string Text(const TControl* control);
  // The states as AT-SPI's two 32-bit words.
  static std::uint64_t States(const TControl* controlOrNull);
  // Where it is: kCoordScreen (screen pixels), kCoordWindow (from its window's corner) or
  // kCoordParent; false when its form is not on the screen.
  static bool Place(const TControl* control, std::uint32_t coords, Extents& out);

 private:
  std::map<TControl*, NodeId> ids_;
  std::map<NodeId, TControl*> controls_;
  NodeId next_ = 1;
};

}  // namespace accessibility
