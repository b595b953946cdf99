#include "platform/accessibility/AtspiServer.h"

#include "platform/dde/SdBus.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/accessibility/BusLink.h"
#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"

namespace accessibility {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kEventWindow = "org.a11y.atspi.Event.Window";
constexpr const char* kEventFocus = "org.a11y.atspi.Event.Focus";
constexpr std::uint16_t kClickMessage = WM_USER + 1;
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;
// AT-SPI's text boundaries and granularities that are told apart here.
constexpr std::uint32_t kBoundaryChar = 0, kBoundaryLineStart = 5, kBoundaryLineEnd = 6;
constexpr std::uint32_t kGranularityChar = 0, kGranularityLine = 3, kGranularityParagraph = 4;

bool Quiet(const sd_bus_error* e) {
  // No answer is not a refusal: the registry may be busy, or gone.
  return sdbus::Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_NO_REPLY) ||
         sdbus::Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_TIMEOUT) ||
         sdbus::Sd().sd_bus_error_has_name(e, SD_BUS_ERROR_DISCONNECTED);
}

int Check(int r) {
  return r < 0 ? r : 0;
}

std::vector<const char*> Interfaces(const TControl* c) {
  if (!c) return {kAccessible, kApplication};
  std::vector<const char*> out{kAccessible, kComponent};
  const std::uint32_t r = AccessibleTree::Role(c);
  if (r == role::kPushButton) out.push_back(kAction);
  if (!AccessibleTree::Text(c).empty()) out.push_back(kText);
  return out;
}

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
  auto* d = dynamic_cast<const TAccessibleControl*>(c);
  return d ? std::string(d->AccessibleText().View()) : std::string();
}

std::string Utf8(std::string_view cp1252) {
  return ShortString(cp1252).ToUtf8();
}

void Clamp(const std::string& t, int& start, int& end) {
  const int n = static_cast<int>(t.size());
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  if (end < start) end = start;
}

// The line around offset: [start, end) including its closing newline.
void LineAt(const std::string& t, int offset, int& start, int& end) {
  const int n = static_cast<int>(t.size());
  offset = std::clamp(offset, 0, n);
  start = offset;
  while (start > 0 && t[static_cast<std::size_t>(start - 1)] != '\n') --start;
  end = offset;
  while (end < n && t[static_cast<std::size_t>(end)] != '\n') ++end;
  if (end < n) ++end;
}

}  // namespace

AtspiServer::AtspiServer(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sdbus::Sd().sd_bus_new(&bus);
  if (r >= 0) r = sdbus::Sd().sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sdbus::Sd().sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sdbus::Sd().sd_bus_start(bus);
  if (r < 0) {
    SayRefused("cannot connect to the accessibility bus: " + std::string(std::strerror(-r)));
    sdbus::Sd().sd_bus_unref(bus);
    return;
  }
  link_ = std::make_unique<BusLink>(bus, [this] {
    embedded_ = false;
    link_.reset();
  });
  sdbus::Sd().sd_bus_add_fallback(
      bus, &objects_, kPrefix, reinterpret_cast<sd_bus_message_handler_t>(&AtspiServer::OnMessage),
      this);
  sdbus::Sd().sd_bus_add_object(bus, &cache_, kCachePath,
                                reinterpret_cast<sd_bus_message_handler_t>(&AtspiServer::OnCache),
                                this);
  // The name the registry must be told comes with the bus's answer to our first call.
  sdbus::Sd().sd_bus_call_method_async(
      bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetId", reinterpret_cast<sd_bus_message_handler_t>(&AtspiServer::OnBusId), this, "");
  clickWindow_ = AllocateWindowHandle([this](const MSG& m) {
    if (m.message == kClickMessage) RunClicks();
    return 0;
  });
  for (TForm* f : TForm::Forms()) forms_.insert(f);
  accessible::SetSink(this);
}

AtspiServer::~AtspiServer() {
  *alive_ = false;
  if (accessible::Sink() == this) accessible::SetSink(nullptr);
  if (clickWindow_) ReleaseWindowHandle(clickWindow_);
  sdbus::Sd().sd_bus_slot_unref(objects_);
  sdbus::Sd().sd_bus_slot_unref(cache_);
  link_.reset();
}

int AtspiServer::OnBusId(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<AtspiServer*>(self);
  if (sdbus::Sd().sd_bus_message_is_method_error(m, nullptr)) return 0;
  sd_bus* bus = sdbus::Sd().sd_bus_message_get_bus(m);
  const char* unique = nullptr;
  if (sdbus::Sd().sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return 0;
  s->unique_ = unique;
  sdbus::Sd().sd_bus_call_method_async(
      bus, nullptr, kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed",
      reinterpret_cast<sd_bus_message_handler_t>(&AtspiServer::OnEmbedded), s, "(so)", unique,
      kRootPath);
  return 0;
}

int AtspiServer::OnEmbedded(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<AtspiServer*>(self);
  if (const sd_bus_error* e = sdbus::Sd().sd_bus_message_get_error(m)) {
    if (!Quiet(e))
      SayRefused(std::string("the registry refused the application: ") +
                 (e->message ? e->message : e->name));
    return 0;
  }
  const char *bus = nullptr, *path = nullptr;
  if (sdbus::Sd().sd_bus_message_read(m, "(so)", &bus, &path) < 0) return 0;
  s->desktopBus_ = bus, s->desktopPath_ = path;
  s->embedded_ = true;
  return 0;
}

std::string AtspiServer::PathOf(const TControl* c) {
  if (!c) return kRootPath;
  NodeId id = tree_.Id(const_cast<TControl*>(c));
  return id ? std::string(kPrefix) + "/" + std::to_string(id) : std::string(kNullPath);
}

int AtspiServer::OnCache(sd_bus_message* m, void* self, void*) {
  auto* s = static_cast<AtspiServer*>(self);
  if (!sdbus::Sd().sd_bus_message_is_method_call(m, kCache, "GetItems")) return 0;
  sd_bus_message* reply = nullptr;
  int r = sdbus::Sd().sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  r = sdbus::Sd().sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
  // Every node, the application first, each parent before its children.
  std::vector<const TControl*> all{nullptr};
  for (std::size_t i = 0; i < all.size(); ++i)
    for (TControl* c : AccessibleTree::Children(all[i])) all.push_back(c);
  for (const TControl* c : all) {
    if (r < 0) break;
    const TControl* parent = !c ? nullptr : AccessibleTree::FormOf(c) == c ? nullptr : c->Parent();
    const std::string path = s->PathOf(c), parentPath = c ? s->PathOf(parent) : "";
    r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'r', "(so)(so)(so)iiassusau"));
    if (r >= 0)
      r = Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", s->unique_.c_str(), path.c_str()));
    if (r >= 0)
      r = Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", s->unique_.c_str(), kRootPath));
    if (r >= 0)
      r = c ? Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", s->unique_.c_str(),
                                                      parentPath.c_str()))
            : Check(sdbus::Sd().sd_bus_message_append(
                  reply, "(so)", s->desktopBus_.c_str(),
                  s->embedded_ ? s->desktopPath_.c_str() : kNullPath));
    if (r >= 0)
      r = Check(
          sdbus::Sd().sd_bus_message_append(reply, "ii", c ? AccessibleTree::IndexInParent(c) : -1,
                                            static_cast<int>(AccessibleTree::Children(c).size())));
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'a', "s"));
    for (const char* i : Interfaces(c))
      if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_append(reply, "s", i));
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
    const std::string name = c ? AccessibleTree::Name(c) : ProgramName();
    const std::uint64_t st = AccessibleTree::States(c);
    if (r >= 0)
      r = Check(sdbus::Sd().sd_bus_message_append(
          reply, "susau", name.c_str(), AccessibleTree::Role(c), "", 2,
          static_cast<std::uint32_t>(st), static_cast<std::uint32_t>(st >> 32)));
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
  }
  if (r >= 0) r = sdbus::Sd().sd_bus_message_close_container(reply);
  if (r >= 0) r = sdbus::Sd().sd_bus_send(nullptr, reply, nullptr);
  sdbus::Sd().sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

int AtspiServer::OnMessage(sd_bus_message* m, void* self, void*) {
  return static_cast<AtspiServer*>(self)->Dispatch(m);
}

int AtspiServer::Dispatch(sd_bus_message* m) {
  if (!sdbus::Sd().sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  const std::string_view path = sdbus::Sd().sd_bus_message_get_path(m);
  const char* iface = sdbus::Sd().sd_bus_message_get_interface(m);
  const std::string_view member = sdbus::Sd().sd_bus_message_get_member(m);
  const TControl* c = nullptr;
  if (path != kRootPath) {
    const std::string_view tail = path.substr(std::min(path.size(), std::strlen(kPrefix) + 1));
    NodeId id = 0;
    for (char ch : tail) id = ch >= '0' && ch <= '9' ? id * 10 + NodeId(ch - '0') : 0;
    c = tree_.Find(id);
    if (!c || tail.empty())
      return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                                    "no such object");
  }
  const char* me = unique_.c_str();
  sd_bus_message* reply = nullptr;
  int r = 0;
  auto begin = [&] { return Check(sdbus::Sd().sd_bus_message_new_method_return(m, &reply)); };
  auto ref = [&](const TControl* to) {
    const std::string p = PathOf(to);
    return Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", me, p.c_str()));
  };
  auto parentRef = [&] {
    if (!c)
      return Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", desktopBus_.c_str(),
                                                     embedded_ ? desktopPath_.c_str() : kNullPath));
    return ref(AccessibleTree::FormOf(c) == c ? nullptr : c->Parent());
  };
  auto send = [&] {
    if (r >= 0) r = sdbus::Sd().sd_bus_send(nullptr, reply, nullptr);
    sdbus::Sd().sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  };
  auto extents = [&](std::uint32_t coords) {
    Extents e;
    if (c) AccessibleTree::Place(c, coords, e);
    return e;
  };
  const std::string text = c ? TextBytes(c) : std::string();
  auto is = [&](const char* i, const char* name) {
    return iface && std::strcmp(iface, i) == 0 && member == name;
  };

  // Properties of every interface.
  if (iface && std::strcmp(iface, kProperties) == 0) {
    const char *which = nullptr, *prop = nullptr;
    const bool getAll = member == "GetAll";
    if (member == "Set") return sdbus::Sd().sd_bus_reply_method_return(m, "");  // the registry's Id
    if (getAll ? sdbus::Sd().sd_bus_message_read(m, "s", &which) < 0
               : sdbus::Sd().sd_bus_message_read(m, "ss", &which, &prop) < 0)
      return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
    if (!Has(c, which))
      return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                                                    "no interface %s", which);
    r = begin();
    if (getAll && r >= 0) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'a', "{sv}"));
    bool found = false;
    auto put = [&](const char* name, const char* sig, auto write) {
      if (r < 0 || (!getAll && std::strcmp(prop, name) != 0)) return;
      found = true;
      if (getAll) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'e', "sv"));
      if (getAll && r >= 0) r = Check(sdbus::Sd().sd_bus_message_append(reply, "s", name));
      if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'v', sig));
      if (r >= 0) r = write();
      if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
      if (getAll && r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
    };
    auto str = [&](const std::string& v) {
      return [&, v] { return Check(sdbus::Sd().sd_bus_message_append(reply, "s", v.c_str())); };
    };
    auto num = [&](int v) {
      return [&, v] { return Check(sdbus::Sd().sd_bus_message_append(reply, "i", v)); };
    };
    if (std::strcmp(which, kAccessible) == 0) {
      put("Name", "s", str(c ? AccessibleTree::Name(c) : ProgramName()));
      put("Description", "s", str(""));
      put("Parent", "(so)", parentRef);
      put("ChildCount", "i", num(static_cast<int>(AccessibleTree::Children(c).size())));
      put("Locale", "s", str("fr"));
      put("AccessibleId", "s", str(c ? c->Name().ToUtf8() : ""));
      put("HelpText", "s", str(""));
    } else if (std::strcmp(which, kApplication) == 0) {
      put("ToolkitName", "s", str("TZV11"));
      put("Version", "s", str(TZV_VERSION));
      put("AtspiVersion", "s", str("2.1"));
      put("Id", "i", num(0));
    } else if (std::strcmp(which, kAction) == 0) {
      put("NActions", "i", num(1));
    } else if (std::strcmp(which, kText) == 0) {
      put("CharacterCount", "i", num(static_cast<int>(text.size())));
      put("CaretOffset", "i", num(0));
    }
    if (getAll && r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
    if (!getAll && !found) {
      sdbus::Sd().sd_bus_message_unref(reply);
      return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_PROPERTY,
                                                    "no property %s", prop);
    }
    return send();
  }
  if (iface && !Has(c, iface))
    return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                                                  "no interface %s", iface);

  // Accessible
  if (is(kAccessible, "GetRole"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "u", AccessibleTree::Role(c));
  if (is(kAccessible, "GetRoleName") || is(kAccessible, "GetLocalizedRoleName"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "s", RoleName(AccessibleTree::Role(c)));
  if (is(kAccessible, "GetState")) {
    const std::uint64_t st = AccessibleTree::States(c);
    r = begin();
    if (r >= 0)
      r = Check(sdbus::Sd().sd_bus_message_append(reply, "au", 2, static_cast<std::uint32_t>(st),
                                                  static_cast<std::uint32_t>(st >> 32)));
    return send();
  }
  if (is(kAccessible, "GetChildAtIndex")) {
    int index = -1;
    if (sdbus::Sd().sd_bus_message_read(m, "i", &index) < 0) index = -1;
    const auto kids = AccessibleTree::Children(c);
    r = begin();
    if (r >= 0) {
      if (index >= 0 && index < static_cast<int>(kids.size()))
        r = ref(kids[static_cast<std::size_t>(index)]);
      else
        r = Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", "", kNullPath));
    }
    return send();
  }
  if (is(kAccessible, "GetChildren")) {
    r = begin();
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'a', "(so)"));
    for (TControl* kid : AccessibleTree::Children(c))
      if (r >= 0) r = ref(kid);
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
    return send();
  }
  if (is(kAccessible, "GetIndexInParent"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "i",
                                                  c ? AccessibleTree::IndexInParent(c) : -1);
  if (is(kAccessible, "GetRelationSet")) {
    r = begin();
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_append(reply, "a(ua(so))", 0));
    return send();
  }
  if (is(kAccessible, "GetAttributes"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "a{ss}", 1, "toolkit", "TZV11");
  if (is(kAccessible, "GetApplication")) {
    r = begin();
    if (r >= 0) r = ref(nullptr);
    return send();
  }
  if (is(kAccessible, "GetInterfaces")) {
    r = begin();
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_open_container(reply, 'a', "s"));
    for (const char* i : Interfaces(c))
      if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_append(reply, "s", i));
    if (r >= 0) r = Check(sdbus::Sd().sd_bus_message_close_container(reply));
    return send();
  }

  // Application
  if (is(kApplication, "GetLocale")) return sdbus::Sd().sd_bus_reply_method_return(m, "s", "fr");
  if (is(kApplication, "GetApplicationBusAddress"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "s", "");

  // Component
  if (is(kComponent, "GetExtents")) {
    std::uint32_t coords = kCoordScreen;
    sdbus::Sd().sd_bus_message_read(m, "u", &coords);
    const Extents e = extents(coords);
    r = begin();
    if (r >= 0)
      r = Check(sdbus::Sd().sd_bus_message_append(reply, "(iiii)", e.X, e.Y, e.Width, e.Height));
    return send();
  }
  if (is(kComponent, "GetPosition")) {
    std::uint32_t coords = kCoordScreen;
    sdbus::Sd().sd_bus_message_read(m, "u", &coords);
    const Extents e = extents(coords);
    return sdbus::Sd().sd_bus_reply_method_return(m, "ii", e.X, e.Y);
  }
  if (is(kComponent, "GetSize")) {
    const Extents e = extents(kCoordScreen);
    return sdbus::Sd().sd_bus_reply_method_return(m, "ii", e.Width, e.Height);
  }
  if (is(kComponent, "Contains") || is(kComponent, "GetAccessibleAtPoint")) {
    int x = 0, y = 0;
    std::uint32_t coords = kCoordScreen;
    sdbus::Sd().sd_bus_message_read(m, "iiu", &x, &y, &coords);
    auto inside = [&](const TControl* t) {
      Extents e;
      return AccessibleTree::Place(t, coords, e) && x >= e.X && y >= e.Y && x < e.X + e.Width &&
             y < e.Y + e.Height;
    };
    if (member == "Contains") return sdbus::Sd().sd_bus_reply_method_return(m, "b", inside(c));
    const TControl* hit = nullptr;
    for (TControl* kid : AccessibleTree::Children(c))
      if (inside(kid)) hit = kid;  // the last painted is on top
    r = begin();
    if (r >= 0)
      r = hit ? ref(hit) : Check(sdbus::Sd().sd_bus_message_append(reply, "(so)", "", kNullPath));
    return send();
  }
  if (is(kComponent, "GetLayer"))
    return sdbus::Sd().sd_bus_reply_method_return(
        m, "u", AccessibleTree::FormOf(c) == c ? kLayerWindow : kLayerWidget);
  if (is(kComponent, "GetMDIZOrder")) return sdbus::Sd().sd_bus_reply_method_return(m, "n", 0);
  if (is(kComponent, "GrabFocus")) return sdbus::Sd().sd_bus_reply_method_return(m, "b", 0);
  if (is(kComponent, "GetAlpha")) return sdbus::Sd().sd_bus_reply_method_return(m, "d", 1.0);

  // Action: one, the click.
  if (iface && std::strcmp(iface, kAction) == 0) {
    int index = -1;
    if (member == "GetActions")
      return sdbus::Sd().sd_bus_reply_method_return(m, "a(sss)", 1, "click", "", "");
    if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" &&
        member != "GetKeyBinding" && member != "DoAction")
      return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "no method");
    sdbus::Sd().sd_bus_message_read(m, "i", &index);
    if (member == "DoAction") {
      TForm* form = AccessibleTree::FormOf(c);
      const bool can = index == 0 && form && c->Visible() && c->Enabled() && form->Visible();
      if (can) {
        // After the answer, from the loop, as the mouse's own click: what it starts may run
        // a loop of its own for as long as the program runs.
        clicks_.push_back(tree_.Id(const_cast<TControl*>(c)));
        PostMessage(clickWindow_, kClickMessage, 0, 0);
      }
      return sdbus::Sd().sd_bus_reply_method_return(m, "b", can);
    }
    const bool named = index == 0 && (member == "GetName" || member == "GetLocalizedName");
    return sdbus::Sd().sd_bus_reply_method_return(m, "s", named ? "click" : "");
  }

  // Text: the characters are the text's bytes in the Windows-1252 code page.
  if (is(kText, "GetText")) {
    int start = 0, end = -1;
    sdbus::Sd().sd_bus_message_read(m, "ii", &start, &end);
    Clamp(text, start, end);
    const std::string out = Utf8(std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return sdbus::Sd().sd_bus_reply_method_return(m, "s", out.c_str());
  }
  if (is(kText, "GetCharacterAtOffset")) {
    int offset = 0;
    sdbus::Sd().sd_bus_message_read(m, "i", &offset);
    int cp = 0;
    if (offset >= 0 && offset < static_cast<int>(text.size()))
      cp = static_cast<int>(
          Cp1252ToCodePoint(static_cast<std::uint8_t>(text[static_cast<std::size_t>(offset)])));
    return sdbus::Sd().sd_bus_reply_method_return(m, "i", cp);
  }
  if (is(kText, "GetStringAtOffset") || is(kText, "GetTextAtOffset") ||
      is(kText, "GetTextBeforeOffset") || is(kText, "GetTextAfterOffset")) {
    int offset = 0;
    std::uint32_t kind = 0;
    sdbus::Sd().sd_bus_message_read(m, "iu", &offset, &kind);
    const bool granular = member == "GetStringAtOffset";
    const bool byChar = granular ? kind == kGranularityChar : kind == kBoundaryChar;
    const bool byLine = granular ? kind == kGranularityLine || kind == kGranularityParagraph
                                 : kind == kBoundaryLineStart || kind == kBoundaryLineEnd;
    if (member == "GetTextBeforeOffset") offset -= 1;
    if (member == "GetTextAfterOffset") offset += 1;
    int start = 0, end = static_cast<int>(text.size());
    if (byChar) {
      start = std::clamp(offset, 0, end);
      end = std::min(start + 1, end);
    } else if (byLine) {
      LineAt(text, offset, start, end);
    }
    const std::string out = Utf8(std::string_view(text).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return sdbus::Sd().sd_bus_reply_method_return(m, "sii", out.c_str(), start, end);
  }
  if (is(kText, "GetNSelections")) return sdbus::Sd().sd_bus_reply_method_return(m, "i", 0);
  if (is(kText, "GetSelection")) return sdbus::Sd().sd_bus_reply_method_return(m, "ii", 0, 0);
  if (is(kText, "GetDefaultAttributes") || is(kText, "GetDefaultAttributeSet"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "a{ss}", 0);
  if (is(kText, "GetAttributes") || is(kText, "GetAttributeRun")) {
    r = begin();
    if (r >= 0)
      r = Check(
          sdbus::Sd().sd_bus_message_append(reply, "a{ss}ii", 0, 0, static_cast<int>(text.size())));
    return send();
  }
  if (is(kText, "GetCharacterExtents") || is(kText, "GetRangeExtents")) {
    // Each character's own place is not kept: the whole text's is given.
    int a = 0, b = 0;
    std::uint32_t coords = kCoordScreen;
    if (member == "GetRangeExtents")
      sdbus::Sd().sd_bus_message_read(m, "iiu", &a, &b, &coords);
    else
      sdbus::Sd().sd_bus_message_read(m, "iu", &a, &coords);
    const Extents e = extents(coords);
    return sdbus::Sd().sd_bus_reply_method_return(m, "iiii", e.X, e.Y, e.Width, e.Height);
  }
  if (is(kText, "GetOffsetAtPoint")) return sdbus::Sd().sd_bus_reply_method_return(m, "i", -1);
  if (is(kText, "SetCaretOffset") || is(kText, "AddSelection") || is(kText, "RemoveSelection") ||
      is(kText, "SetSelection"))
    return sdbus::Sd().sd_bus_reply_method_return(m, "b", 0);
  return sdbus::Sd().sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                                std::string(member).c_str());
}

void AtspiServer::RunClicks() {
  std::vector<NodeId> now;
  now.swap(clicks_);
  const std::shared_ptr<bool> alive = alive_;
  for (NodeId id : now) {
    // Looked up again: the control may have gone since the action was asked for.
    TControl* c = tree_.Find(id);
    if (TForm* form = c ? AccessibleTree::FormOf(c) : nullptr) form->ClickControl(*c);
    if (!*alive) return;
  }
}

void AtspiServer::Emit(const TControl* source, const char* iface, const char* member,
                       const std::string& detail, int detail1, int detail2, const char* value) {
  if (!link_ || !embedded_) return;
  const std::string path = PathOf(source);
  sd_bus_message* m = nullptr;
  int r = sdbus::Sd().sd_bus_message_new_signal(link_->Bus(), &m, path.c_str(), iface, member);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_append(m, "sii", detail.c_str(), detail1, detail2);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_open_container(m, 'v', value ? "s" : "i");
  if (r >= 0)
    r = value ? sdbus::Sd().sd_bus_message_append(m, "s", value)
              : sdbus::Sd().sd_bus_message_append(m, "i", 0);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_close_container(m);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) sdbus::Sd().sd_bus_send(nullptr, m, nullptr);
  sdbus::Sd().sd_bus_message_unref(m);
}

void AtspiServer::EmitState(const TControl* source, const char* state, bool on) {
  Emit(source, kEventObject, "StateChanged", state, on ? 1 : 0, 0);
}

void AtspiServer::EmitChild(const TControl* parent, bool added, const TControl* child, int index) {
  if (!link_ || !embedded_) return;
  const std::string path = PathOf(parent), childPath = PathOf(child);
  sd_bus_message* m = nullptr;
  int r = sdbus::Sd().sd_bus_message_new_signal(link_->Bus(), &m, path.c_str(), kEventObject,
                                                "ChildrenChanged");
  if (r >= 0) r = sdbus::Sd().sd_bus_message_append(m, "sii", added ? "add" : "remove", index, 0);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_open_container(m, 'v', "(so)");
  if (r >= 0) r = sdbus::Sd().sd_bus_message_append(m, "(so)", unique_.c_str(), childPath.c_str());
  if (r >= 0) r = sdbus::Sd().sd_bus_message_close_container(m);
  if (r >= 0) r = sdbus::Sd().sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) sdbus::Sd().sd_bus_send(nullptr, m, nullptr);
  sdbus::Sd().sd_bus_message_unref(m);
}

void AtspiServer::Changed(TControl& control, TAccessibleChange change) {
  if (change == TAccessibleChange::Destroyed) {
    TControl* parent = control.Parent();
    const bool form = forms_.erase(&control) > 0;
    std::erase_if(focus_,
                  [&](const auto& f) { return f.first == &control || f.second == &control; });
    if (!tree_.Known(&control)) return;
    if (form)
      EmitChild(nullptr, false, &control, -1);
    else if (parent && control.Visible() && AccessibleTree::Exposed(parent))
      EmitChild(parent, false, &control, AccessibleTree::IndexInParent(&control));
    tree_.Forget(&control);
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
        if (shown && forms_.insert(form).second)
          EmitChild(nullptr, true, form, AccessibleTree::IndexInParent(form));
        EmitState(form, "visible", shown);
        EmitState(form, "showing", shown);
        Emit(form, kEventWindow, shown ? "Activate" : "Deactivate", "", 0, 0);
        EmitState(form, "active", shown);
        if (shown && form->AccessibleRole() == TAccessibleRole::Alert)
          Emit(form, kEventWindow, "Create", "", 0, 0);
        if (shown)
          if (TControl* f = form->FocusedControl()) Emit(f, kEventFocus, "Focus", "", 0, 0);
      } else {
        EmitChild(form, shown, &control, AccessibleTree::IndexInParent(&control));
        EmitState(&control, "visible", shown);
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
      auto it = std::find_if(focus_.begin(), focus_.end(),
                             [&](const auto& f) { return f.first == form; });
      if (it != focus_.end()) {
        if (it->second != &control) EmitState(it->second, "focused", false);
        it->second = &control;
      } else {
        focus_.emplace_back(form, &control);
      }
      EmitState(&control, "focused", true);
      Emit(&control, kEventFocus, "Focus", "", 0, 0);
      break;
    }
    case TAccessibleChange::Pressed: {
      auto* d = dynamic_cast<const TAccessibleControl*>(&control);
      const bool down = d && d->AccessiblePressed();
      EmitState(&control, "pressed", down);
      EmitState(&control, "armed", down);
      break;
    }
    case TAccessibleChange::Activated:
      if (isForm) EmitState(form, "active", form->HasInputFocus());
      break;
    case TAccessibleChange::Destroyed:
      break;
  }
}

}  // namespace accessibility
