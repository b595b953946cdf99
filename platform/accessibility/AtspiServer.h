#pragma once
// The program on the accessibility bus: its root embedded in the registry's desktop, the
// objects a screen reader asks about (one sd-bus vtable per AT-SPI interface: Accessible,
// Application, Component, Action, Text; and the Cache of the whole tree), and the events that
// tell it what changed.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility/AccessibleTree.h"
#include "platform/controls/TAccessible.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

class TForm;

namespace accessibility {

class BusLink;

class AtspiServer : public TAccessibleSink {
 public:
  // Starts connecting to the accessibility bus at address; answers from then on. Says once on
  // stderr when the bus refuses; a bus that does not answer is waited for without a word.
  explicit AtspiServer(const std::string& address);
  ~AtspiServer() override;

  // False once the connection is gone (the bus went away): the owner frees it.
  bool Connected() const { return link_ != nullptr; }
  // True once the registry took the application in.
  bool Embedded() const { return embedded_; }

  void Changed(TControl& control, TAccessibleChange change) override;
  // Offers the key to the registry's listeners (NotifyListenersSync) and waits a moment for
  // their answer; true when one of them kept it.
  bool KeyOffered(const TAccessibleKey& key) override;

  // An object on the bus, as its handlers get it: the application (control null) or a node.
  struct Node {
    AtspiServer* Server;
    TControl* Control;
  };

 private:
  friend struct Calls;  // sd-bus's callbacks: the vtables' handlers and the replies
  // The object at exactly path, or null: no leading zeros, nothing after the number.
  Node* NodeAt(const char* path);
  std::string PathOf(const TControl* controlOrNull);
  void RunClick();

  // Events: each is a signal from the source's object, in AT-SPI's event form.
  void Emit(const TControl* source, const char* iface, const char* member,
            const std::string& detail, int detail1, int detail2, const char* value = nullptr);
  void EmitChild(const TControl* parent, bool added, const TControl* child, int index);
  void EmitState(const TControl* source, const char* state, bool on);
  // window:activate or deactivate, the focused control's state, then the frame's.
  void EmitActivation(TForm* form);

  std::unique_ptr<BusLink> link_;
  std::vector<sd_bus_slot*> slots_;  // the vtables, the enumerator and the cache
  AccessibleTree tree_;
  Node root_{this, nullptr};
  std::map<NodeId, Node> nodes_;  // the nodes a call has reached, until their control goes
  std::string unique_, desktopBus_, desktopPath_;
  std::int32_t id_ = 0;  // the registry's number for the application
  bool embedded_ = false;
  NodeId click_ = 0;  // DoAction's, carried out after the reply has gone; one at a time
  std::set<const TControl*> forms_;  // the forms the registry has been told of
  std::vector<std::pair<const TControl*, const TControl*>> focus_;  // form, focused control
  std::uint16_t clickWindow_ = 0;  // the clicks' messages come here
  // Cleared when the server goes: what a click does may turn the screen reader off.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace accessibility
