/*
 * Publishes the program's forms and controls as AT-SPI objects on the accessibility bus, and sends
 * signals when they change. The constructor registers the tables and starts a chain of answers,
 * OnBusId, then Embed, then OnEmbedded; until that has succeeded, Emit and KeyOffered do nothing.
 * Incoming calls on nodes go through Calls::Find, which turns a path into a Node, to a handler
 * that reads AccessibleTree. News from the controls enters by Changed. Code that may run a nested
 * loop holds a copy of alive_, since the server can be deleted meanwhile.
 */
#include "platform/accessibility/AtspiServer.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/accessibility/BusLink.h"
#include "platform/accessibility/BusNames.h"
#include "platform/forms/TForm.h"
#include "platform/late/Systemd.h"
#include "platform/messages/InputEvent.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"

namespace accessibility {

using late::Sd;
using Node = AtspiServer::Node;

namespace {

constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
constexpr const char* kEventFocus = "org.a11y.atspi.Event.Focus";
// Posted by DoAction to the server's own window and answered by RunClick; it carries no data,
// since the target waits in click_.
constexpr std::uint16_t kClickMessage = WM_USER + 1;
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;
// AT-SPI's text boundaries and granularities that are told apart here.
constexpr std::uint32_t kBoundaryChar = 0, kBoundaryLineStart = 5, kBoundaryLineEnd = 6;
constexpr std::uint32_t kGranularityChar = 0, kGranularityLine = 3, kGranularityParagraph = 4;

bool Quiet(const sd_bus_error* e) {
  // No answer is not a refusal: the registry may be busy, or gone.
  return Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY) ||
         Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_TIMEOUT) ||
         Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_DISCONNECTED);
}

// Where toolkits offer their keys before acting on them, and how long a key waits for the answer
// (a screen reader that hangs slows the keys, never stops them). The event travels as
// at-spi2-core's own toolkit bridge sends it, hardware code and modifiers 16-bit: the registry
// reads that form, and hands it on to its listeners in theirs.
constexpr const char* kDeviceEventPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kDeviceEventInterface = "org.a11y.atspi.DeviceEventController";
constexpr int kKeyAnswerMs = 800;
constexpr std::uint32_t kKeyPressed = 0, kKeyReleased = 1;  // AtspiEventType
// X11's modifier bits, as AT-SPI's key events carry them.
constexpr std::uint32_t kXShift = 1, kXControl = 4, kXMod1 = 8;

// The key's text as a key event carries it: the character it types, else the keysym's name for
// the keys a screen reader's commands use, else nothing.
std::string KeyText(std::uint32_t keysym) {
  char32_t cp = 0;
  // Keysyms in these two ranges equal their Latin-1 code points, so 0xE9 is é as it stands.
  // Unicode keysyms carry the code point above 0x01000000: 0x010020AC less that base is 0x20AC,
  // the euro sign.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    cp = keysym;
  else if (keysym >= 0x01000020 && keysym <= 0x0110FFFF)
    cp = keysym - 0x01000000;
  std::string out;
  if (cp) {
    AppendUtf8(out, cp);
    return out;
  }
  static const struct {
    std::uint32_t Keysym;
    const char* Name;
  } names[] = {
      {0xFF08, "BackSpace"},   {0xFF09, "Tab"},       {0xFF0D, "Return"},      {0xFF1B, "Escape"},
      {0xFF50, "Home"},        {0xFF51, "Left"},      {0xFF52, "Up"},          {0xFF53, "Right"},
      {0xFF54, "Down"},        {0xFF55, "Prior"},     {0xFF56, "Next"},        {0xFF57, "End"},
      {0xFF63, "Insert"},      {0xFF7F, "Num_Lock"},  {0xFF8D, "KP_Enter"},    {0xFF95, "KP_Home"},
      {0xFF96, "KP_Left"},     {0xFF97, "KP_Up"},     {0xFF98, "KP_Right"},    {0xFF99, "KP_Down"},
      {0xFF9A, "KP_Prior"},    {0xFF9B, "KP_Next"},   {0xFF9C, "KP_End"},      {0xFF9D, "KP_Begin"},
      {0xFF9E, "KP_Insert"},   {0xFF9F, "KP_Delete"}, {0xFFAA, "KP_Multiply"}, {0xFFAB, "KP_Add"},
      {0xFFAD, "KP_Subtract"}, {0xFFAF, "KP_Divide"}, {0xFFE1, "Shift_L"},     {0xFFE2, "Shift_R"},
      {0xFFE3, "Control_L"},   {0xFFE4, "Control_R"}, {0xFFE5, "Caps_Lock"},   {0xFFE9, "Alt_L"},
      {0xFFEA, "Alt_R"},       {0xFFEB, "Super_L"},   {0xFFEC, "Super_R"},     {0xFFFF, "Delete"},
  };
  for (const auto& n : names)
    if (n.Keysym == keysym) return n.Name;
  // The function keys are numbered in a row: 0xFFBE gives F1 and 0xFFC9, eleven further, gives
  // F12. A key found nowhere leaves the text empty, and KeyOffered then sends 0 in the event's
  // last field.
  if (keysym >= 0xFFBE && keysym <= 0xFFC9) return "F" + std::to_string(keysym - 0xFFBE + 1);
  return out;
}

// What a node claims to support, worked out at each call. Find tests against the same list through
// Has, so a node answers just what it names here. A control whose text becomes empty loses the
// text interface until it has some again.
std::vector<const char*> Interfaces(const TControl* c) {
  if (!c) return {kAccessibleInterface, kApplicationInterface};
  std::vector<const char*> out{kAccessibleInterface, kComponentInterface};
  if (AccessibleTree::Role(c) == role::kPushButton) out.push_back(kActionInterface);
  if (!AccessibleTree::Text(c).empty()) out.push_back(kTextInterface);
  return out;
}

// Compared by content, because the name that sd-bus hands to Find need not be the same pointer as
// the constant.
bool Has(const TControl* c, const char* iface) {
  for (const char* i : Interfaces(c))
    if (std::strcmp(i, iface) == 0) return true;
  return false;
}

const char* RoleName(std::uint32_t r) {
  switch (r) {
    case role::kAlert:
      return "alert";
    case role::kFrame:
      return "frame";
    case role::kLabel:
      return "label";
    case role::kPushButton:
      return "push button";
    case role::kApplication:
      return "application";
    default:
      return "unknown";
  }
}

// The text's characters are its Windows-1252 bytes, one each: offsets count them.
std::string TextBytes(const TControl* c) {
  // The raw bytes, not the UTF-8 of AccessibleTree::Text: an é takes two bytes there, and offsets
  // would drift.
  auto* d = dynamic_cast<const TAccessibleControl*>(c);
  return d ? std::string(d->AccessibleText().View()) : std::string();
}

std::string Utf8(std::string_view cp1252) {
  return ShortString(cp1252).ToUtf8();
}

// The line around offset (within the text): [start, end) including its closing newline.
void LineAt(const std::string& t, int offset, int& start, int& end) {
  // In "ab\ncd", offset 1 gives 0 to 3, the newline included, and so does offset 2, the newline
  // itself; offset 4 gives 3 to 5. Right after a closing newline at the end of the text, the line
  // is empty.
  const int n = static_cast<int>(t.size());
  start = offset;
  while (start > 0 && t[static_cast<std::size_t>(start - 1)] != '\n') --start;
  end = offset;
  while (end < n && t[static_cast<std::size_t>(end)] != '\n') ++end;
  if (end < n) ++end;
}

// Every node: the application (null) first, each parent before its children.
std::vector<const TControl*> AllNodes() {
  // The list doubles as the queue of a breadth-first walk: children are appended behind the node
  // being read until no new ones come. It goes by index, since push_back may move the elements.
  std::vector<const TControl*> all{nullptr};
  for (std::size_t i = 0; i < all.size(); ++i)
    for (TControl* c : AccessibleTree::Children(all[i])) all.push_back(c);
  return all;
}

// Null gives false, so RunClick can pass on what Find returned for a control that has been freed.
bool Actionable(const TControl* c) {
  TForm* form = c ? AccessibleTree::FormOf(c) : nullptr;
  return form && form->Visible() && c->Visible() && c->Enabled();
}

// The userdata must be what Find stored for the path. The cache handler and the answers to the
// server's own calls get the AtspiServer itself, and must not come through here.
Node& NodeOf(void* userdata) {
  return *static_cast<Node*>(userdata);
}

// A message being written: the first failure is kept, and what follows it is not written.
class Writer {
 public:
  explicit Writer(sd_bus_message* m) : m_(m) {}
  template <class... A>
  Writer& Put(const char* types, A... values) {
    // Passed on as C variadic arguments, so nothing checks the values against the type string, and
    // a mismatch is undefined behaviour. sd-bus copies strings, so their pointers need to live
    // just for the call.
    if (r_ >= 0) r_ = Sd().sd_bus_message_append(m_, types, values...);
    return *this;
  }
  Writer& Open(char type, const char* contents) {
    if (r_ >= 0) r_ = Sd().sd_bus_message_open_container(m_, type, contents);
    return *this;
  }
  Writer& Close() {
    if (r_ >= 0) r_ = Sd().sd_bus_message_close_container(m_);
    return *this;
  }
  Writer& NullRef() { return Put("(so)", "", kNullPath); }
  // sd-bus reports some successes as positive numbers; these become 0, so that a property getter
  // hands back 0 or the error.
  int Result() const { return r_ < 0 ? r_ : 0; }

 protected:
  sd_bus_message* m_;
  int r_ = 0;
};

// The answer to a method call, sent by Send.
class Reply : public Writer {
 public:
  explicit Reply(sd_bus_message* call) : Writer(nullptr) {
    // The base starts with null because the message is made here. If that fails, r_ is negative,
    // the later writes are skipped, and Send returns the error for the handler to pass on to
    // sd-bus.
    r_ = Sd().sd_bus_message_new_method_return(call, &m_);
  }
  ~Reply() { Sd().sd_bus_message_unref(m_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  int Send() {
    if (r_ >= 0) r_ = Sd().sd_bus_send(nullptr, m_, nullptr);
    return r_;
  }
};

// For answers of one value. An array type takes its element count here, so 0 with a{ss} is an
// empty dictionary. Type b needs an int, which is why the handlers cast their bools.
template <class T>
int Return(sd_bus_message* m, const char* types, T value) {
  return Sd().sd_bus_reply_method_return(m, types, value);
}

}  // namespace

// The handlers of the vtables: each takes the node that Find found for its path.
struct Calls {
  // A reference is the pair of our unique bus name and the node's path. PathOf numbers an exposed
  // control on first sight, so a path handed out here can be found again by NodeAt.
  static Writer& Ref(Writer& w, AtspiServer& s, const TControl* to) {
    const std::string path = s.PathOf(to);
    return w.Put("(so)", s.unique_.c_str(), path.c_str());
  }
  // The chain upwards is control, form, application, then the registry's desktop. That last one is
  // known once OnEmbedded has run; before that, the null path is written.
  static Writer& ParentRef(Writer& w, const Node& n) {
    if (!n.Control)
      return w.Put("(so)", n.Server->desktopBus_.c_str(),
                   n.Server->embedded_ ? n.Server->desktopPath_.c_str() : kNullPath);
    const TControl* c = n.Control;
    return Ref(w, *n.Server, AccessibleTree::FormOf(c) == c ? nullptr : c->Parent());
  }
  static int Interfaces(Writer& w, const TControl* c) {
    w.Open('a', "s");
    for (const char* i : accessibility::Interfaces(c)) w.Put("s", i);
    return w.Close().Result();
  }

  // The objects of the accessibility bus, and the answers to the server's own calls.
  static int Find(sd_bus*, const char* path, const char* iface, void* self, void** found,
                  sd_bus_error*) {
    // Returning 0 tells sd-bus that this path has no such interface; 1 makes the node the userdata
    // of the handler that is called next.
    Node* n = static_cast<AtspiServer*>(self)->NodeAt(path);
    if (!n || !Has(n->Control, iface)) return 0;
    *found = n;
    return 1;
  }
  static int Enumerate(sd_bus*, const char*, void* self, char*** nodes, sd_bus_error*) {
    auto* s = static_cast<AtspiServer*>(self);
    std::vector<std::string> paths;
    for (const TControl* c : AllNodes()) paths.push_back(s->PathOf(c));
    // sd-bus frees the list and its strings with free().
    auto** out = static_cast<char**>(std::calloc(paths.size() + 1, sizeof(char*)));
    if (!out) return -ENOMEM;
    // calloc left the extra last slot null, which ends the list. When a copy fails, those made so
    // far are freed here, since sd-bus takes over the list just on success.
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (!(out[i] = strdup(paths[i].c_str()))) {
        for (std::size_t k = 0; k < i; ++k) std::free(out[k]);
        std::free(out);
        return -ENOMEM;
      }
    *nodes = out;
    return 0;
  }
  static int OnBusId(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<AtspiServer*>(self);
    if (Sd().sd_bus_message_is_method_error(m, nullptr)) return 0;
    sd_bus* bus = Sd().sd_bus_message_get_bus(m);
    const char* unique = nullptr;
    // The answer's content is not read. A reply shows that the connection is up, so the bus has
    // given us our unique name by then.
    if (Sd().sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return 0;
    s->unique_ = unique;
    // unique_ is stored before this call, because the registry may ask for our objects as soon as
    // it has the reference, and Ref writes that name into the answers.
    Sd().sd_bus_call_method_async(bus, nullptr, kRegistryName, kRootPath, kSocketInterface, "Embed",
                                  &Calls::OnEmbedded, s, "(so)", unique, kRootPath);
    return 0;
  }
  static int OnEmbedded(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<AtspiServer*>(self);
    if (const sd_bus_error* e = Sd().sd_bus_message_get_error(m)) {
      if (!Quiet(e))
        SayRefused(std::string("the registry refused the application: ") +
                   (e->message ? e->message : e->name));
      return 0;
    }
    const char *bus = nullptr, *path = nullptr;
    if (Sd().sd_bus_message_read(m, "(so)", &bus, &path) < 0) return 0;
    // Copied, because the strings belong to the message. They are set before embedded_, which
    // tells ParentRef that it can use them.
    s->desktopBus_ = bus, s->desktopPath_ = path;
    // Emit sends nothing until this is set, so it has to come before the activations below.
    s->embedded_ = true;
    // What a reader reads from now on starts from the focus as it stands.
    for (TForm* f : TForm::Forms())
      if (TControl* c = f->FocusedControl(); c && AccessibleTree::Exposed(c))
        s->focus_.emplace_back(f, c);
    // A window that got the keys before the reader came is announced as it would have been.
    for (TForm* f : TForm::Forms())
      if (f->HasInputFocus() && AccessibleTree::Exposed(f)) s->EmitActivation(f);
    return 0;
  }

  // org.a11y.atspi.Accessible
  static int GetChildAtIndex(sd_bus_message* m, void* u, sd_bus_error*) {
    Node& n = NodeOf(u);
    int index = 0;
    if (int r = Sd().sd_bus_message_read(m, "i", &index); r < 0) return r;
    // The list is made afresh at each call, so an index can point elsewhere once a control is
    // shown or hidden. One outside the list, negative included, gets the null reference rather
    // than an error.
    const auto kids = AccessibleTree::Children(n.Control);
    Reply reply(m);
    if (index >= 0 && index < static_cast<int>(kids.size()))
      Ref(reply, *n.Server, kids[static_cast<std::size_t>(index)]);
    else
      reply.NullRef();
    return reply.Send();
  }
  static int GetChildren(sd_bus_message* m, void* u, sd_bus_error*) {
    Node& n = NodeOf(u);
    Reply reply(m);
    reply.Open('a', "(so)");
    for (TControl* kid : AccessibleTree::Children(n.Control)) Ref(reply, *n.Server, kid);
    reply.Close();
    return reply.Send();
  }
  static int GetIndexInParent(sd_bus_message* m, void* u, sd_bus_error*) {
    const TControl* c = NodeOf(u).Control;
    return Return(m, "i", c ? AccessibleTree::IndexInParent(c) : -1);
  }
  static int GetRelationSet(sd_bus_message* m, void*, sd_bus_error*) {
    return Return(m, "a(ua(so))", 0);
  }
  static int GetRole(sd_bus_message* m, void* u, sd_bus_error*) {
    return Return(m, "u", AccessibleTree::Role(NodeOf(u).Control));
  }
  static int GetRoleName(sd_bus_message* m, void* u, sd_bus_error*) {
    return Return(m, "s", RoleName(AccessibleTree::Role(NodeOf(u).Control)));
  }
  static int GetState(sd_bus_message* m, void* u, sd_bus_error*) {
    const std::uint64_t st = AccessibleTree::States(NodeOf(u).Control);
    // The leading 2 is the array's length; the low word goes before the high one. The states used
    // here have numbers under 32 (visible is bit 30), so the second word is 0.
    return Sd().sd_bus_reply_method_return(m, "au", 2, static_cast<std::uint32_t>(st),
                                           static_cast<std::uint32_t>(st >> 32));
  }
  static int GetAttributes(sd_bus_message* m, void*, sd_bus_error*) {
    return Sd().sd_bus_reply_method_return(m, "a{ss}", 1, "toolkit", "TZV11");
  }
  static int GetApplication(sd_bus_message* m, void* u, sd_bus_error*) {
    Reply reply(m);
    Ref(reply, *NodeOf(u).Server, nullptr);
    return reply.Send();
  }
  static int GetInterfaces(sd_bus_message* m, void* u, sd_bus_error*) {
    Reply reply(m);
    Interfaces(reply, NodeOf(u).Control);
    return reply.Send();
  }
  static int Name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                  sd_bus_error*) {
    const TControl* c = NodeOf(u).Control;
    return Writer(reply).Put("s", (c ? AccessibleTree::Name(c) : ProgramName()).c_str()).Result();
  }
  static int Parent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                    sd_bus_error*) {
    Writer w(reply);
    return ParentRef(w, NodeOf(u)).Result();
  }
  static int ChildCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* u, sd_bus_error*) {
    return Sd().sd_bus_message_append(
        reply, "i", static_cast<int>(AccessibleTree::Children(NodeOf(u).Control).size()));
  }
  static int AccessibleId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void* u, sd_bus_error*) {
    const TControl* c = NodeOf(u).Control;
    return Sd().sd_bus_message_append(reply, "s", c ? c->Name().ToUtf8().c_str() : "");
  }
  static int Empty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "s", "");
  }
  static int Locale(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "s", "fr");
  }

  // org.a11y.atspi.Application
  static int GetLocale(sd_bus_message* m, void*, sd_bus_error*) { return Return(m, "s", "fr"); }
  static int GetApplicationBusAddress(sd_bus_message* m, void*, sd_bus_error*) {
    return Return(m, "s", "");
  }
  static int ToolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void*, sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "s", "TZV11");
  }
  static int Version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "s", TZV_VERSION);
  }
  static int AtspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void*, sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "s", "2.1");
  }
  static int GetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                   sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "i", NodeOf(u).Server->id_);
  }
  // The registry numbers the application when it embeds it.
  static int SetId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* u,
                   sd_bus_error*) {
    return Sd().sd_bus_message_read(value, "i", &NodeOf(u).Server->id_);
  }

  // org.a11y.atspi.Component
  static Extents Place(const Node& n, std::uint32_t coords) {
    // Stays at zeros when AccessibleTree::Place fails, so a node that is not on the screen reports
    // a box of 0 by 0 at the origin and not an error.
    Extents e;
    AccessibleTree::Place(n.Control, coords, e);
    return e;
  }
  static bool Inside(const TControl* t, int x, int y, std::uint32_t coords) {
    Extents e;
    // The right and bottom edges are outside: with X 10 and Width 5, 14 hits and 15 misses. The
    // sums are made in 64 bits so that a place near the int limit cannot overflow.
    return AccessibleTree::Place(t, coords, e) && x >= e.X && y >= e.Y &&
           std::int64_t{x} < std::int64_t{e.X} + e.Width &&
           std::int64_t{y} < std::int64_t{e.Y} + e.Height;
  }
  static int Contains(sd_bus_message* m, void* u, sd_bus_error*) {
    int x = 0, y = 0;
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "iiu", &x, &y, &coords); r < 0) return r;
    return Return(m, "b", static_cast<int>(Inside(NodeOf(u).Control, x, y, coords)));
  }
  static int GetAccessibleAtPoint(sd_bus_message* m, void* u, sd_bus_error*) {
    Node& n = NodeOf(u);
    int x = 0, y = 0;
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "iiu", &x, &y, &coords); r < 0) return r;
    const TControl* hit = nullptr;
    // Looks one level down: on a form it can find a control, on a control nothing.
    for (TControl* kid : AccessibleTree::Children(n.Control))
      if (Inside(kid, x, y, coords)) hit = kid;  // the last painted is on top
    Reply reply(m);
    if (hit)
      Ref(reply, *n.Server, hit);
    else
      reply.NullRef();
    return reply.Send();
  }
  static int GetExtents(sd_bus_message* m, void* u, sd_bus_error*) {
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "u", &coords); r < 0) return r;
    const Extents e = Place(NodeOf(u), coords);
    Reply reply(m);
    reply.Put("(iiii)", e.X, e.Y, e.Width, e.Height);
    return reply.Send();
  }
  static int GetPosition(sd_bus_message* m, void* u, sd_bus_error*) {
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "u", &coords); r < 0) return r;
    const Extents e = Place(NodeOf(u), coords);
    return Sd().sd_bus_reply_method_return(m, "ii", e.X, e.Y);
  }
  static int GetSize(sd_bus_message* m, void* u, sd_bus_error*) {
    const Extents e = Place(NodeOf(u), kCoordScreen);
    return Sd().sd_bus_reply_method_return(m, "ii", e.Width, e.Height);
  }
  static int GetLayer(sd_bus_message* m, void* u, sd_bus_error*) {
    const TControl* c = NodeOf(u).Control;
    return Return(m, "u", AccessibleTree::FormOf(c) == c ? kLayerWindow : kLayerWidget);
  }
  static int GetMDIZOrder(sd_bus_message* m, void*, sd_bus_error*) {
    return Return(m, "n", std::int16_t{0});
  }
  static int False(sd_bus_message* m, void*, sd_bus_error*) { return Return(m, "b", 0); }
  // A button takes the keyboard focus of its form, as a key would move it there (the mark as it
  // stands); a form says whether it has the keys, which only the window system gives.
  static int GrabFocus(sd_bus_message* m, void* u, sd_bus_error*) {
    // A control's request is refused with false while another form is modal, and when the control
    // is hidden or disabled.
    TControl* c = NodeOf(u).Control;
    TForm* form = c ? AccessibleTree::FormOf(c) : nullptr;
    bool done = false;
    // form is tested as well, since a null c and a null form compare equal.
    if (form == c && form)
      done = form->HasInputFocus();
    else if (Actionable(c) && (!TForm::ModalForm() || TForm::ModalForm() == form))
      done = form->FocusControl(*c, false);
    return Return(m, "b", done ? 1 : 0);
  }
  static int GetAlpha(sd_bus_message* m, void*, sd_bus_error*) { return Return(m, "d", 1.0); }

  // org.a11y.atspi.Action: one, the click.
  static int NActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "i", 1);
  }
  static int ActionName(sd_bus_message* m, void*, sd_bus_error*) {
    int index = -1;
    if (int r = Sd().sd_bus_message_read(m, "i", &index); r < 0) return r;
    return Return(m, "s", index == 0 ? "click" : "");
  }
  static int ActionNothing(sd_bus_message* m, void*, sd_bus_error*) {
    int index = -1;
    if (int r = Sd().sd_bus_message_read(m, "i", &index); r < 0) return r;
    return Return(m, "s", "");
  }
  static int GetActions(sd_bus_message* m, void*, sd_bus_error*) {
    return Sd().sd_bus_reply_method_return(m, "a(sss)", 1, "click", "", "");
  }
  static int DoAction(sd_bus_message* m, void* u, sd_bus_error*) {
    Node& n = NodeOf(u);
    AtspiServer& s = *n.Server;
    int index = -1;
    if (int r = Sd().sd_bus_message_read(m, "i", &index); r < 0) return r;
    // Only what a person could click now, and one click at a time: while one is on its way or
    // running (its program hides the menu), the next is refused, as the mouse cannot give it.
    const bool can = index == 0 && !s.click_ && Actionable(n.Control);
    // click_ holds the target's number and is also the busy mark, nonzero from here until RunClick
    // has finished. A number is kept and not a pointer, because the control may be freed before
    // the message arrives.
    if (can) {
      // After the answer, from the loop, as the mouse's own click: what it starts may run
      // a loop of its own for as long as the program runs.
      s.click_ = s.tree_.Id(n.Control);
      PostMessage(s.clickWindow_, kClickMessage, 0, 0);
    }
    // True means that the click was accepted, not that it has happened.
    return Return(m, "b", static_cast<int>(can));
  }

  // org.a11y.atspi.Text: the characters are the text's bytes in the Windows-1252 code page.
  static std::string TextOf(void* u) { return TextBytes(NodeOf(u).Control); }
  static int CharacterCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                            void* u, sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "i", static_cast<int>(TextOf(u).size()));
  }
  static int CaretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void*, sd_bus_error*) {
    return Sd().sd_bus_message_append(reply, "i", 0);
  }
  static int GetText(sd_bus_message* m, void* u, sd_bus_error*) {
    int start = 0, end = -1;
    if (int r = Sd().sd_bus_message_read(m, "ii", &start, &end); r < 0) return r;
    const std::string text = TextOf(u);
    const int n = static_cast<int>(text.size());
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    end = std::max(end, start);
    const std::string out = Utf8(std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return Return(m, "s", out.c_str());
  }
  static int GetCharacterAtOffset(sd_bus_message* m, void* u, sd_bus_error*) {
    int offset = 0;
    if (int r = Sd().sd_bus_message_read(m, "i", &offset); r < 0) return r;
    const std::string text = TextOf(u);
    // 0 is the answer for an offset outside the text. Inside, the byte goes through an unsigned
    // type first, as char may be signed: byte 0x80 must be looked up as 128, which gives U+20AC,
    // the euro sign.
    int cp = 0;
    if (offset >= 0 && offset < static_cast<int>(text.size()))
      cp = static_cast<int>(
          Cp1252ToCodePoint(static_cast<std::uint8_t>(text[static_cast<std::size_t>(offset)])));
    return Return(m, "i", cp);
  }
  // The unit (a character, a line, or the whole text) at offset + shift, counted without
  // overflow: an offset that falls outside the text has no unit, and the answer is empty there.
  static int TextUnit(sd_bus_message* m, void* u, int shift, bool granular) {
    int offset = 0;
    std::uint32_t kind = 0;
    if (int r = Sd().sd_bus_message_read(m, "iu", &offset, &kind); r < 0) return r;
    const std::string text = TextOf(u);
    const int n = static_cast<int>(text.size());
    // The same number means different things in the two enumerations, so granular picks the one to
    // read kind by: a line's start is 5 as a boundary, while a line is 3 as a granularity. A kind
    // not named here gets the whole text.
    const bool byChar = granular ? kind == kGranularityChar : kind == kBoundaryChar;
    const bool byLine = granular ? kind == kGranularityLine || kind == kGranularityParagraph
                                 : kind == kBoundaryLineStart || kind == kBoundaryLineEnd;
    // Wide, because the offset comes from the caller: 2147483647 plus 1 would overflow an int.
    const std::int64_t at = std::int64_t{offset} + shift;
    int start = 0, end = n;
    // n itself is allowed for a line or the whole text, as the place after the last character, but
    // no character starts there. In abc, the character at 1 is 1 to 2, the one after offset 2 is
    // empty at 3, and the one before offset 0 is empty at 0.
    if (at < 0 || at > n || (byChar && at == n)) {
      start = end = static_cast<int>(std::clamp<std::int64_t>(at, 0, n));
    } else if (byChar) {
      start = static_cast<int>(at), end = start + 1;
    } else if (byLine) {
      LineAt(text, static_cast<int>(at), start, end);
    }
    const std::string out = Utf8(std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return Sd().sd_bus_reply_method_return(m, "sii", out.c_str(), start, end);
  }
  static int GetTextBeforeOffset(sd_bus_message* m, void* u, sd_bus_error*) {
    return TextUnit(m, u, -1, false);
  }
  static int GetTextAtOffset(sd_bus_message* m, void* u, sd_bus_error*) {
    return TextUnit(m, u, 0, false);
  }
  static int GetTextAfterOffset(sd_bus_message* m, void* u, sd_bus_error*) {
    return TextUnit(m, u, 1, false);
  }
  static int GetStringAtOffset(sd_bus_message* m, void* u, sd_bus_error*) {
    return TextUnit(m, u, 0, true);
  }
  static int GetNSelections(sd_bus_message* m, void*, sd_bus_error*) { return Return(m, "i", 0); }
  static int GetSelection(sd_bus_message* m, void*, sd_bus_error*) {
    return Sd().sd_bus_reply_method_return(m, "ii", 0, 0);
  }
  static int GetDefaultAttributes(sd_bus_message* m, void*, sd_bus_error*) {
    return Return(m, "a{ss}", 0);
  }
  static int GetTextAttributes(sd_bus_message* m, void* u, sd_bus_error*) {
    // No attributes, and one run that spans the text: the first 0 is the dictionary's length, the
    // next two values are the run's start and end.
    return Sd().sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, static_cast<int>(TextOf(u).size()));
  }
  // Each character's own place is not kept: the whole text's is given.
  static int GetCharacterExtents(sd_bus_message* m, void* u, sd_bus_error*) {
    // Read because it comes before coords in the message; it does not change the answer.
    int offset = 0;
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "iu", &offset, &coords); r < 0) return r;
    const Extents e = Place(NodeOf(u), coords);
    return Sd().sd_bus_reply_method_return(m, "iiii", e.X, e.Y, e.Width, e.Height);
  }
  static int GetRangeExtents(sd_bus_message* m, void* u, sd_bus_error*) {
    int start = 0, end = 0;
    std::uint32_t coords = kCoordScreen;
    if (int r = Sd().sd_bus_message_read(m, "iiu", &start, &end, &coords); r < 0) return r;
    const Extents e = Place(NodeOf(u), coords);
    return Sd().sd_bus_reply_method_return(m, "iiii", e.X, e.Y, e.Width, e.Height);
  }
  static int GetOffsetAtPoint(sd_bus_message* m, void*, sd_bus_error*) {
    return Return(m, "i", -1);
  }

  // org.a11y.atspi.Cache: every node.
  static int GetItems(sd_bus_message* m, void* self, sd_bus_error*) {
    AtspiServer& s = *static_cast<AtspiServer*>(self);
    const char* me = s.unique_.c_str();
    Reply reply(m);
    // A record is the node, the application, the parent, the index and child count, the
    // interfaces, name, role, an empty description and the states. The order of the writes below
    // must follow this signature; a failure leaves the rest unwritten, and Send returns it.
    reply.Open('a', "((so)(so)(so)iiassusau)");
    for (const TControl* c : AllNodes()) {
      const Node n{&s, const_cast<TControl*>(c)};
      const std::string path = s.PathOf(c);
      // sd-bus wants a struct's contents without the outer parentheses, though the array's type
      // above has them.
      reply.Open('r', "(so)(so)(so)iiassusau").Put("(so)", me, path.c_str());
      reply.Put("(so)", me, kRootPath);
      ParentRef(reply, n);
      reply.Put("ii", c ? AccessibleTree::IndexInParent(c) : -1,
                static_cast<int>(AccessibleTree::Children(c).size()));
      Interfaces(reply, c);
      const std::string name = c ? AccessibleTree::Name(c) : ProgramName();
      const std::uint64_t st = AccessibleTree::States(c);
      reply.Put("susau", name.c_str(), AccessibleTree::Role(c), "", 2,
                static_cast<std::uint32_t>(st), static_cast<std::uint32_t>(st >> 32));
      reply.Close();
    }
    reply.Close();
    return reply.Send();
  }
};

namespace {

// An sd-bus vtable made by code when a server first starts: as data, its pointers would be
// relocated at every start of a program that nobody reads. Each entry is zeroed whole first, as
// sd-bus asks of a table that is not static data.
class Vtable {
 public:
  Vtable() {
    // This entry must come first: it tells sd-bus the size of an entry and that methods carry a
    // field for parameter names.
    Add(_SD_BUS_VTABLE_START, 0).x.start = {sizeof(sd_bus_vtable), _SD_BUS_VTABLE_PARAM_NAMES,
                                            Sd().sd_bus_object_vtable_format};
  }
  Vtable& Method(const char* member, const char* in, const char* out,
                 sd_bus_message_handler_t handler) {
    // The 0 is an offset added to the userdata, so the handler gets the pointer unchanged. The
    // empty string stands for no parameter names. The flag lets callers without special rights use
    // the method.
    Add(_SD_BUS_VTABLE_METHOD, SD_BUS_VTABLE_UNPRIVILEGED).x.method = {member,  in, out,
                                                                       handler, 0,  ""};
    return *this;
  }
  // Read-only unless set is given.
  Vtable& Property(const char* member, const char* type, sd_bus_property_get_t get,
                   sd_bus_property_set_t set = nullptr) {
    Add(set ? _SD_BUS_VTABLE_WRITABLE_PROPERTY : _SD_BUS_VTABLE_PROPERTY,
        set ? std::uint64_t{SD_BUS_VTABLE_UNPRIVILEGED} : std::uint64_t{0})
        .x.property = {member, type, get, set, 0};
    return *this;
  }
  // The table, kept for the rest of the run.
  const sd_bus_vtable* End() {
    Add(_SD_BUS_VTABLE_END, 0);
    // Copied out, because entries_ dies with the builder while sd-bus keeps pointing at the table.
    auto* out = new sd_bus_vtable[entries_.size()];
    std::memcpy(out, entries_.data(), entries_.size() * sizeof(sd_bus_vtable));
    return out;
  }

 private:
  sd_bus_vtable& Add(std::uint8_t type, std::uint64_t flags) {
    sd_bus_vtable& e = entries_.emplace_back();
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.flags = flags;
    return e;
  }
  std::vector<sd_bus_vtable> entries_;
};

// The strings bind the handlers: what one reads and writes must match the in and out signatures
// given here. The table is built on the first call, made while a server starts, and later servers
// share it.
const sd_bus_vtable* AccessibleTable() {
  static const sd_bus_vtable* table =
      Vtable()
          .Method("GetChildAtIndex", "i", "(so)", &Calls::GetChildAtIndex)
          .Method("GetChildren", "", "a(so)", &Calls::GetChildren)
          .Method("GetIndexInParent", "", "i", &Calls::GetIndexInParent)
          .Method("GetRelationSet", "", "a(ua(so))", &Calls::GetRelationSet)
          .Method("GetRole", "", "u", &Calls::GetRole)
          .Method("GetRoleName", "", "s", &Calls::GetRoleName)
          .Method("GetLocalizedRoleName", "", "s", &Calls::GetRoleName)
          .Method("GetState", "", "au", &Calls::GetState)
          .Method("GetAttributes", "", "a{ss}", &Calls::GetAttributes)
          .Method("GetApplication", "", "(so)", &Calls::GetApplication)
          .Method("GetInterfaces", "", "as", &Calls::GetInterfaces)
          .Property("Name", "s", &Calls::Name)
          .Property("Description", "s", &Calls::Empty)
          .Property("Parent", "(so)", &Calls::Parent)
          .Property("ChildCount", "i", &Calls::ChildCount)
          .Property("Locale", "s", &Calls::Locale)
          .Property("AccessibleId", "s", &Calls::AccessibleId)
          .Property("HelpText", "s", &Calls::Empty)
          .End();
  return table;
}

// For the root node alone, as Interfaces names this one just for the null control. GetLocale
// declares a u that its handler does not read.
const sd_bus_vtable* ApplicationTable() {
  static const sd_bus_vtable* table =
      Vtable()
          .Method("GetLocale", "u", "s", &Calls::GetLocale)
          .Method("GetApplicationBusAddress", "", "s", &Calls::GetApplicationBusAddress)
          .Property("ToolkitName", "s", &Calls::ToolkitName)
          .Property("Version", "s", &Calls::Version)
          .Property("AtspiVersion", "s", &Calls::AtspiVersion)
          .Property("Id", "i", &Calls::GetId, &Calls::SetId)
          .End();
  return table;
}

const sd_bus_vtable* ComponentTable() {
  static const sd_bus_vtable* table =
      Vtable()
          .Method("Contains", "iiu", "b", &Calls::Contains)
          .Method("GetAccessibleAtPoint", "iiu", "(so)", &Calls::GetAccessibleAtPoint)
          .Method("GetExtents", "u", "(iiii)", &Calls::GetExtents)
          .Method("GetPosition", "u", "ii", &Calls::GetPosition)
          .Method("GetSize", "", "ii", &Calls::GetSize)
          .Method("GetLayer", "", "u", &Calls::GetLayer)
          .Method("GetMDIZOrder", "", "n", &Calls::GetMDIZOrder)
          .Method("GrabFocus", "", "b", &Calls::GrabFocus)
          .Method("GetAlpha", "", "d", &Calls::GetAlpha)
          .End();
  return table;
}

const sd_bus_vtable* ActionTable() {
  static const sd_bus_vtable* table = Vtable()
                                          .Method("GetDescription", "i", "s", &Calls::ActionNothing)
                                          .Method("GetName", "i", "s", &Calls::ActionName)
                                          .Method("GetLocalizedName", "i", "s", &Calls::ActionName)
                                          .Method("GetKeyBinding", "i", "s", &Calls::ActionNothing)
                                          .Method("GetActions", "", "a(sss)", &Calls::GetActions)
                                          .Method("DoAction", "i", "b", &Calls::DoAction)
                                          .Property("NActions", "i", &Calls::NActions)
                                          .End();
  return table;
}

// For controls that have a text. The calls that would move the caret or change the selection are
// answered by False, and GetAttributeRun shares the handler of GetAttributes, whose run is the
// whole text.
const sd_bus_vtable* TextTable() {
  static const sd_bus_vtable* table =
      Vtable()
          .Method("GetText", "ii", "s", &Calls::GetText)
          .Method("SetCaretOffset", "i", "b", &Calls::False)
          .Method("GetTextBeforeOffset", "iu", "sii", &Calls::GetTextBeforeOffset)
          .Method("GetTextAtOffset", "iu", "sii", &Calls::GetTextAtOffset)
          .Method("GetTextAfterOffset", "iu", "sii", &Calls::GetTextAfterOffset)
          .Method("GetCharacterAtOffset", "i", "i", &Calls::GetCharacterAtOffset)
          .Method("GetStringAtOffset", "iu", "sii", &Calls::GetStringAtOffset)
          .Method("GetAttributes", "i", "a{ss}ii", &Calls::GetTextAttributes)
          .Method("GetAttributeRun", "ib", "a{ss}ii", &Calls::GetTextAttributes)
          .Method("GetDefaultAttributes", "", "a{ss}", &Calls::GetDefaultAttributes)
          .Method("GetDefaultAttributeSet", "", "a{ss}", &Calls::GetDefaultAttributes)
          .Method("GetCharacterExtents", "iu", "iiii", &Calls::GetCharacterExtents)
          .Method("GetRangeExtents", "iiu", "iiii", &Calls::GetRangeExtents)
          .Method("GetOffsetAtPoint", "iiu", "i", &Calls::GetOffsetAtPoint)
          .Method("GetNSelections", "", "i", &Calls::GetNSelections)
          .Method("GetSelection", "i", "ii", &Calls::GetSelection)
          .Method("AddSelection", "ii", "b", &Calls::False)
          .Method("RemoveSelection", "i", "b", &Calls::False)
          .Method("SetSelection", "iii", "b", &Calls::False)
          .Property("CharacterCount", "i", &Calls::CharacterCount)
          .Property("CaretOffset", "i", &Calls::CaretOffset)
          .End();
  return table;
}

// Its handler takes the server and not a Node, so this table stays out of kInterfaces, whose
// tables go through Find.
const sd_bus_vtable* CacheTable() {
  static const sd_bus_vtable* table =
      Vtable().Method("GetItems", "", "a((so)(so)(so)iiassusau)", &Calls::GetItems).End();
  return table;
}

// Functions rather than tables, because building a table reads from libsystemd and so has to wait
// until a server starts.
const struct {
  const char* Interface;
  const sd_bus_vtable* (*Table)();
} kInterfaces[] = {{kAccessibleInterface, &AccessibleTable},
                   {kApplicationInterface, &ApplicationTable},
                   {kComponentInterface, &ComponentTable},
                   {kActionInterface, &ActionTable},
                   {kTextInterface, &TextTable}};

}  // namespace

AtspiServer::AtspiServer(const std::string& address) {
  std::string why;
  sd_bus* bus = OpenBus(address, why);
  // Without a bus the object stays but does nothing: link_ is null, no window is made and no sink
  // is set.
  if (!bus) {
    SayRefused("cannot connect to the accessibility bus: " + why);
    return;
  }
  link_ = std::make_unique<BusLink>(bus, [this] {
    embedded_ = false;
    link_.reset();
  });
  bool all = true;
  auto keep = [&](int r, sd_bus_slot* slot) {
    if (r >= 0) slots_.push_back(slot);
    all = all && r >= 0;
  };
  // A fallback table serves the paths below the prefix, so controls need no registration of their
  // own as they come and go: Find decides at each call.
  for (const auto& i : kInterfaces) {
    sd_bus_slot* slot = nullptr;
    keep(Sd().sd_bus_add_fallback_vtable(bus, &slot, kAccessiblePrefix, i.Interface, i.Table(),
                                         &Calls::Find, this),
         slot);
  }
  sd_bus_slot* slot = nullptr;
  keep(Sd().sd_bus_add_node_enumerator(bus, &slot, kAccessiblePrefix, &Calls::Enumerate, this),
       slot);
  keep(Sd().sd_bus_add_object_vtable(bus, &slot, kCachePath, kCacheInterface, CacheTable(), this),
       slot);
  if (!all) SayRefused("the accessibility objects cannot be published");
  // The name the registry must be told comes with the bus's answer to our first call.
  Sd().sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", &Calls::OnBusId, this, "");
  clickWindow_ = AllocateWindowHandle([this](const MSG& m) {
    if (m.message == kClickMessage) RunClick();
    return 0;
  });
  // Forms that exist already are taken as known, so their next Shown changes states without
  // announcing a new child.
  for (TForm* f : TForm::Forms()) forms_.insert(f);
  // Last, so that no change is reported to a server still being built.
  accessible::SetSink(this);
}

// alive_ is cleared first: RunClick or KeyOffered may be further up the stack with a copy of it,
// and they test it before they touch a member again. The slots are released before the link, which
// holds the bus they were made on.
AtspiServer::~AtspiServer() {
  *alive_ = false;
  // Another server may have become the sink since, and must stay it.
  if (accessible::Sink() == this) accessible::SetSink(nullptr);
  if (clickWindow_) ReleaseWindowHandle(clickWindow_);
  for (sd_bus_slot* s : slots_) Sd().sd_bus_slot_unref(s);
  link_.reset();
}

AtspiServer::Node* AtspiServer::NodeAt(const char* path) {
  const std::string_view p(path);
  if (p == kRootPath) return &root_;
  const std::string_view prefix(kAccessiblePrefix);
  // A slash and at least one digit must follow the prefix, so the bare prefix and a longer name
  // that begins with it are turned down.
  if (p.size() <= prefix.size() + 1 || p.substr(0, prefix.size()) != prefix ||
      p[prefix.size()] != '/')
    return nullptr;
  const std::string_view digits = p.substr(prefix.size() + 1);
  // A node's number as PathOf writes it, and nothing else.
  if (digits[0] == '0' || digits.size() > std::numeric_limits<NodeId>::digits10 + 1) return nullptr;
  // At most ten digits get here, so the number stays under 10,000,000,000 and fits 64 bits; the
  // test after the loop turns down what is above 4,294,967,295. Leading zeros are refused above,
  // so one node has one path.
  std::uint64_t id = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return nullptr;
    id = id * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (id > std::numeric_limits<NodeId>::max()) return nullptr;
  TControl* c = tree_.Find(static_cast<NodeId>(id));
  if (!c) return nullptr;
  // The Node is made on the first call for the path and kept, since sd-bus holds its address while
  // a handler runs. Changed erases it when the control is freed.
  return &nodes_.try_emplace(static_cast<NodeId>(id), Node{this, c}).first->second;
}

std::string AtspiServer::PathOf(const TControl* c) {
  if (!c) return kRootPath;
  // Not a plain lookup: an exposed control without a number is given one. A control that is not
  // exposed and has none gets 0, and so the null path.
  NodeId id = tree_.Id(const_cast<TControl*>(c));
  return id ? std::string(kAccessiblePrefix) + "/" + std::to_string(id) : std::string(kNullPath);
}

void AtspiServer::RunClick() {
  // ClickControl may run a loop in which this server is deleted. The copy outlives it and tells
  // whether click_ still exists.
  const std::shared_ptr<bool> alive = alive_;
  // Looked up again: the control may have gone, or be out of reach, since it was asked for.
  TControl* c = tree_.Find(click_);
  // The number stays in click_ during the click, so that DoAction refuses another until this one
  // returns.
  if (Actionable(c)) AccessibleTree::FormOf(c)->ClickControl(*c);
  if (*alive) click_ = 0;
}

// The signal's body is detail, two numbers, a variant and an empty dictionary. The variant holds
// value as a string, or the number 0 when value is null. A failed step skips the rest, and the
// signal is dropped without a message.
void AtspiServer::Emit(const TControl* source, const char* iface, const char* member,
                       const std::string& detail, int detail1, int detail2, const char* value) {
  if (!link_ || !embedded_) return;
  const std::string path = PathOf(source);
  sd_bus_message* m = nullptr;
  int r = Sd().sd_bus_message_new_signal(link_->Bus(), &m, path.c_str(), iface, member);
  if (r >= 0) r = Sd().sd_bus_message_append(m, "sii", detail.c_str(), detail1, detail2);
  if (r >= 0) r = Sd().sd_bus_message_open_container(m, 'v', value ? "s" : "i");
  if (r >= 0)
    r = value ? Sd().sd_bus_message_append(m, "s", value) : Sd().sd_bus_message_append(m, "i", 0);
  if (r >= 0) r = Sd().sd_bus_message_close_container(m);
  if (r >= 0) r = Sd().sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) Sd().sd_bus_send(nullptr, m, nullptr);
  Sd().sd_bus_message_unref(m);
}

void AtspiServer::EmitState(const TControl* source, const char* state, bool on) {
  Emit(source, kEventObject, "StateChanged", state, on ? 1 : 0, 0);
}

// Like Emit, but the variant carries a reference to the child. Its path comes from its number, so
// on a removal this has to run before Forget.
void AtspiServer::EmitChild(const TControl* parent, bool added, const TControl* child, int index) {
  if (!link_ || !embedded_) return;
  const std::string path = PathOf(parent), childPath = PathOf(child);
  sd_bus_message* m = nullptr;
  int r = Sd().sd_bus_message_new_signal(link_->Bus(), &m, path.c_str(), kEventObject,
                                         "ChildrenChanged");
  if (r >= 0) r = Sd().sd_bus_message_append(m, "sii", added ? "add" : "remove", index, 0);
  if (r >= 0) r = Sd().sd_bus_message_open_container(m, 'v', "(so)");
  if (r >= 0) r = Sd().sd_bus_message_append(m, "(so)", unique_.c_str(), childPath.c_str());
  if (r >= 0) r = Sd().sd_bus_message_close_container(m);
  if (r >= 0) r = Sd().sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) Sd().sd_bus_send(nullptr, m, nullptr);
  Sd().sd_bus_message_unref(m);
}

// Offers one key to the registry and waits for the answer. False means that it was not consumed:
// so it is when nobody wanted it, the call failed, the time ran out or the server went away.
bool AtspiServer::KeyOffered(const TAccessibleKey& key) {
  if (!link_ || !embedded_ || !key.Keysym) return false;
  const std::string s = KeyText(key.Keysym);
  // Translated bit by bit into X11's masks: Shift with Alt becomes 1 | 8 = 9.
  const std::uint32_t mods = ((key.Mods & kModShift) ? kXShift : 0) |
                             ((key.Mods & kModCtrl) ? kXControl : 0) |
                             ((key.Mods & kModAlt) ? kXMod1 : 0);
  // Lives in this stack frame, and onReply writes to it. An error reply sets Done too, which ends
  // the wait with the key not consumed.
  struct Answer {
    bool Done = false, Consumed = false;
  } answer;
  auto onReply = [](sd_bus_message* m, void* u, sd_bus_error*) -> int {
    auto* a = static_cast<Answer*>(u);
    int consumed = 0;
    if (!Sd().sd_bus_message_is_method_error(m, nullptr) &&
        Sd().sd_bus_message_read(m, "b", &consumed) >= 0)
      a->Consumed = consumed != 0;
    a->Done = true;
    return 0;
  };
  sd_bus* bus = link_->Bus();
  sd_bus_slot* slot = nullptr;
  if (Sd().sd_bus_call_method_async(
          bus, &slot, kRegistryName, kDeviceEventPath, kDeviceEventInterface, "NotifyListenersSync",
          onReply, &answer, "(uinnisb)", key.Pressed ? kKeyPressed : kKeyReleased,
          static_cast<std::int32_t>(key.Keysym), static_cast<std::int16_t>(key.Code),
          static_cast<std::int16_t>(mods), static_cast<std::int32_t>(key.Time), s.c_str(),
          s.empty() ? 0 : 1) < 0)
    return false;
  // The screen reader may ask about the window before it answers: its calls are served
  // meanwhile, as a toolkit's nested wait serves them. Nothing else runs.
  const std::shared_ptr<bool> alive = alive_;
  // A fixed end on the steady clock: time spent on calls served meanwhile counts, and setting the
  // system time does not move it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeyAnswerMs);
  while (!answer.Done) {
    // Handles one piece of work, which may be our reply or a call from the reader. Above 0 there
    // may be more, so it runs again before sleeping; at 0 nothing is waiting.
    const int r = Sd().sd_bus_process(bus, nullptr);
    // Tested straight after the call: a handler may have led to the server's deletion, and then
    // its members and the bus must not be touched.
    if (!*alive) return false;
    if (r < 0) break;
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    // Sleeps until the bus has something or the time is up. A timeout makes one more turn, which
    // finds no time left and ends; a poll error ends the wait at once.
    pollfd p{Sd().sd_bus_get_fd(bus), static_cast<short>(Sd().sd_bus_get_events(bus)), 0};
    if (p.fd < 0 || poll(&p, 1, static_cast<int>(left)) < 0) break;
  }
  Sd().sd_bus_slot_unref(slot);  // a late answer finds no one
  return answer.Done && answer.Consumed;
}

// Used when a window gains or loses the keys, and by OnEmbedded for one that had them already. On
// a loss the control gets its focused state cleared and no Focus event.
void AtspiServer::EmitActivation(TForm* form) {
  // As GTK 3 tells it: the window, its focused control, then the frame's state.
  const bool active = form->HasInputFocus();
  Emit(form, kEventWindow, active ? "Activate" : "Deactivate", "", 0, 0);
  if (TControl* f = form->FocusedControl()) {
    EmitState(f, "focused", active);
    if (active) Emit(f, kEventFocus, "Focus", "", 0, 0);
  }
  EmitState(form, "active", active);
}

void AtspiServer::Changed(TControl& control, TAccessibleChange change) {
  // Dealt with before the Exposed test, because a control on its way out must be forgotten whether
  // or not it would still be shown.
  if (change == TAccessibleChange::Destroyed) {
    TControl* parent = control.Parent();
    // Asked of the set and not by a cast: the address is enough while the object is being taken
    // apart.
    const bool form = forms_.erase(&control) > 0;
    // focus_ holds plain pointers, so the pair goes whether the form or the focused control is
    // freed. This and the erase above are needed even for a control without a number.
    std::erase_if(focus_,
                  [&](const auto& f) { return f.first == &control || f.second == &control; });
    // No number means that no path was given out, so no reader can know of it.
    if (!tree_.Known(&control)) return;
    if (form)
      EmitChild(nullptr, false, &control, -1);
    else if (parent && control.Visible() && AccessibleTree::Exposed(parent))
      EmitChild(parent, false, &control, AccessibleTree::IndexInParent(&control));
    // After the signals, which need the number for the child's path. Forget returns it, and the
    // Node kept under it goes too.
    nodes_.erase(tree_.Forget(&control));
    return;
  }
  if (!AccessibleTree::Exposed(&control)) return;
  TForm* form = AccessibleTree::FormOf(&control);
  const bool isForm = form == &control;
  switch (change) {
    case TAccessibleChange::Shown:
    case TAccessibleChange::Hidden: {
      const bool shown = change == TAccessibleChange::Shown;
      if (isForm) {
        // insert reports true the first time a form is seen, so one that is hidden and shown again
        // changes state but is not added twice.
        if (shown && forms_.insert(form).second)
          EmitChild(nullptr, true, form, AccessibleTree::IndexInParent(form));
        EmitState(form, "visible", shown);
        EmitState(form, "showing", shown);
        if (shown && form->AccessibleRole() == TAccessibleRole::Alert)
          Emit(form, kEventWindow, "Create", "", 0, 0);
        // Its buttons come and go with it; one held down shows so only on the screen.
        for (TControl* c : AccessibleTree::Children(form)) {
          EmitState(c, "visible", shown);
          EmitState(c, "showing", shown);
          if (auto* d = dynamic_cast<const TAccessibleControl*>(c); d && d->AccessiblePressed()) {
            EmitState(c, "pressed", shown);
            EmitState(c, "armed", shown);
          }
        }
        // The window is active, and its control focused, once the window system gives it the
        // keys (Activated), as it does for any program's window.
      } else {
        // A hidden form stays among the application's children, but a hidden control leaves its
        // form's, so here showing and hiding do add and remove a child.
        EmitChild(form, shown, &control, AccessibleTree::IndexInParent(&control));
        // A control shown on a hidden form is a child already but not on the screen, as States has
        // it.
        EmitState(&control, "visible", shown && form->Visible());
        EmitState(&control, "showing", shown && form->Visible());
      }
      break;
    }
    case TAccessibleChange::Enabled:
      EmitState(&control, "enabled", control.Enabled());
      EmitState(&control, "sensitive", control.Enabled());
      break;
    case TAccessibleChange::Named:
      Emit(&control, kEventObject, "PropertyChange", "accessible-name", 0, 0,
           AccessibleTree::Name(&control).c_str());
      break;
    case TAccessibleChange::Focused: {
      // Only an active window's control is focused: a window without the keys says it when it
      // gets them.
      auto it = std::find_if(focus_.begin(), focus_.end(),
                             [&](const auto& f) { return f.first == form; });
      // Read before the entry is overwritten, so that the control losing the focus can be told of
      // below.
      const TControl* old = it != focus_.end() ? it->second : nullptr;
      if (it != focus_.end())
        it->second = &control;
      else
        focus_.emplace_back(form, &control);
      // The entry is updated by now, so a later change finds the right old control; EmitActivation
      // announces this one when the window gets the keys.
      if (!form->HasInputFocus()) break;
      if (old && old != &control) EmitState(old, "focused", false);
      EmitState(&control, "focused", true);
      Emit(&control, kEventFocus, "Focus", "", 0, 0);
      break;
    }
    case TAccessibleChange::Pressed: {
      // States gives a hidden form's button no pressed state; if it is still held when the form
      // appears, the Shown case sends it.
      if (!form->Visible()) break;
      auto* d = dynamic_cast<const TAccessibleControl*>(&control);
      const bool down = d && d->AccessiblePressed();
      EmitState(&control, "pressed", down);
      EmitState(&control, "armed", down);
      break;
    }
    case TAccessibleChange::Activated:
      if (isForm) EmitActivation(form);
      break;
    case TAccessibleChange::Destroyed:
      break;
  }
}

}  // namespace accessibility
