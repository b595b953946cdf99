#pragma once
// The program on the accessibility bus: its root embedded in the registry's desktop, the
// objects a screen reader asks about (Accessible, Application, Component, Action, Text, and
// the Cache of the whole tree), and the events that tell it what changed.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility/AccessibleTree.h"
#include "platform/controls/TAccessible.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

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

 private:
  static int OnMessage(sd_bus_message* m, void* self, void* error);
  static int OnCache(sd_bus_message* m, void* self, void* error);
  static int OnBusId(sd_bus_message* m, void* self, void* error);
  static int OnEmbedded(sd_bus_message* m, void* self, void* error);
  int Dispatch(sd_bus_message* m);
  void RunClicks();
  std::string PathOf(const TControl* controlOrNull);
  void Emit(const TControl* source, const char* iface, const char* member,
            const std::string& detail, int detail1, int detail2, const char* value = nullptr);
  void EmitChild(const TControl* parent, bool added, const TControl* child, int index);
  void EmitState(const TControl* source, const char* state, bool on);

  std::unique_ptr<BusLink> link_;
  sd_bus_slot* objects_ = nullptr;
  sd_bus_slot* cache_ = nullptr;
  AccessibleTree tree_;
  std::string unique_, desktopBus_, desktopPath_;
  bool embedded_ = false;
  std::vector<NodeId> clicks_;       // DoAction's, carried out after the reply has gone
  std::set<const TControl*> forms_;  // the forms the registry has been told of
  std::vector<std::pair<const TControl*, const TControl*>> focus_;  // form, focused control
  std::uint16_t clickWindow_ = 0;  // the clicks' messages come here
  // Cleared when the server goes: what a click does may turn the screen reader off.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace accessibility
