#include "platform/forms/WindowEvents.h"

#include <cstdlib>
#include <map>

#include "platform/backend/Backend.h"
#include "platform/rtl/Diag.h"

namespace windowevents {

namespace {

constexpr std::uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

struct Target {
  HWND Hwnd = 0;
  std::vector<TRect> Exposed;
};

struct WindowMap {
  std::map<int, Target> Targets;  // window id -> its form
  int Source = 0;
  struct Press {
    HWND Hwnd = 0;
    int Button = -1, X = 0, Y = 0;
    std::uint32_t Time = 0;
    bool WasDouble = false;
  } Last;
};

WindowMap& Windows() {
  static WindowMap* map = new WindowMap;
  return *map;
}

// The keysyms (xkbcommon-keysyms.h's names) of the keys the forms use.
constexpr std::uint32_t kKeyBackSpace = 0xff08, kKeyTab = 0xff09, kKeyReturn = 0xff0d,
                        kKeyEscape = 0xff1b, kKeyLeft = 0xff51, kKeyUp = 0xff52, kKeyRight = 0xff53,
                        kKeyDown = 0xff54, kKeyKpEnter = 0xff8d, kKeyIsoLeftTab = 0xfe20,
                        kKeySpace = 0x20;

void Translate(const backend::Event& e) {
  auto it = Windows().Targets.find(e.Window);
  if (it == Windows().Targets.end()) return;
  HWND h = it->second.Hwnd;
  backend::Event out = e;
  if (e.Kind == backend::EventKind::MouseDown) {
    auto& p = Windows().Last;
    // A second press of the same button, soon and near the first, is a double click; a third
    // starts over.
    out.Double = p.Hwnd == h && p.Button == e.Button && !p.WasDouble &&
                 e.Time - p.Time <= kDoubleClickMs && std::abs(e.X - p.X) <= kDoubleClickDistance &&
                 std::abs(e.Y - p.Y) <= kDoubleClickDistance;
    p = {h, e.Button, e.X, e.Y, e.Time, out.Double};
  } else if (e.Kind == backend::EventKind::KeyDown || e.Kind == backend::EventKind::KeyUp) {
    // A key with no virtual key still reaches the form, which offers every key to a screen
    // reader (Insert, its own modifier, among them).
    out.Key = VirtualKey(e.Keysym);
  } else if (e.Kind == backend::EventKind::Expose) {
    // One Expose in the queue takes all that came before it is handled.
    auto& exposed = it->second.Exposed;
    bool first = exposed.empty();
    exposed.push_back(Rect(e.X, e.Y, e.X + e.Width, e.Y + e.Height));
    if (!first) return;
  }
  PostInput(h, out);
}

void Poll() {
  backend::PollEvents(Translate);
  // Without its display the program can show nothing more: it ends like any X client. The
  // connection's descriptor leaves the sleep, which would otherwise wake on it for ever.
  if (Windows().Source && backend::DisplayLost()) {
    RemoveMessageSource(Windows().Source);
    Windows().Source = 0;
    Diag("the connection to the display was lost");
    PostQuitMessage(1);
  }
}

}  // namespace

void Attach(int window, HWND hwnd) {
  Windows().Targets[window] = Target{hwnd, {}};
  if (!Windows().Source && backend::ConnectionFd() >= 0)
    Windows().Source = AddMessageSource(Poll, backend::ConnectionFd());
}

void Detach(int window) {
  Windows().Targets.erase(window);
}

std::vector<TRect> TakeExposed(int window) {
  auto it = Windows().Targets.find(window);
  if (it == Windows().Targets.end()) return {};
  std::vector<TRect> out;
  out.swap(it->second.Exposed);
  return out;
}

int VirtualKey(std::uint32_t keysym) {
  switch (keysym) {
    case kKeyReturn:
    case kKeyKpEnter:
      return 0x0D;
    case kKeyEscape:
      return 0x1B;
    case kKeySpace:
      return 0x20;
    case kKeyTab:
    case kKeyIsoLeftTab:  // Tab with Shift, where the keymap gives it
      return 0x09;
    case kKeyBackSpace:
      return 0x08;
    case kKeyLeft:
      return 0x25;
    case kKeyUp:
      return 0x26;
    case kKeyRight:
      return 0x27;
    case kKeyDown:
      return 0x28;
    default:
      break;
  }
  if (keysym >= 'a' && keysym <= 'z') return static_cast<int>('A' + (keysym - 'a'));
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<int>(keysym);
  if (keysym >= '0' && keysym <= '9') return static_cast<int>(keysym);
  return 0;
}

}  // namespace windowevents
