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
  HWND hwnd = 0;
  std::vector<TRect> exposed;
};

struct WindowMap {
  std::map<int, Target> targets;  // window id -> its form
  int source = 0;
  struct Press {
    HWND hwnd = 0;
    int button = -1, x = 0, y = 0;
    std::uint32_t time = 0;
    bool wasDouble = false;
  } last;
};

WindowMap& Windows() {
  static WindowMap* map = new WindowMap;
  return *map;
}

std::int32_t PackPoint(int x, int y) {
  return static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
      static_cast<std::uint16_t>(x));
}

std::uint16_t KeyState(const backend::Event& e) {
  std::uint16_t w = 0;
  if (e.Held & backend::kHeldLeft) w |= MK_LBUTTON;
  if (e.Held & backend::kHeldRight) w |= MK_RBUTTON;
  if (e.Held & backend::kHeldMiddle) w |= MK_MBUTTON;
  if (e.Mods & backend::kModShift) w |= MK_SHIFT;
  if (e.Mods & backend::kModCtrl) w |= MK_CONTROL;
  return w;
}

void Translate(const backend::Event& e) {
  auto it = Windows().targets.find(e.Window);
  if (it == Windows().targets.end()) return;
  HWND h = it->second.hwnd;
  std::int32_t lp = PackPoint(e.X, e.Y);
  static constexpr std::uint16_t down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr std::uint16_t up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  switch (e.Kind) {
    case backend::EventKind::MouseDown: {
      auto& p = Windows().last;
      // A second press of the same button, soon and near the first, is a double click; a third
      // starts over.
      bool dbl = p.hwnd == h && p.button == e.Button && !p.wasDouble &&
                 e.Time - p.time <= kDoubleClickMs && std::abs(e.X - p.x) <= kDoubleClickDistance &&
                 std::abs(e.Y - p.y) <= kDoubleClickDistance;
      p = {h, e.Button, e.X, e.Y, e.Time, dbl};
      PostMessage(h, static_cast<std::uint16_t>(down[e.Button] + (dbl ? 2 : 0)), KeyState(e), lp);
      break;
    }
    case backend::EventKind::MouseUp:
      PostMessage(h, up[e.Button], KeyState(e), lp);
      break;
    case backend::EventKind::MouseMove:
      PostMessage(h, WM_MOUSEMOVE, KeyState(e), lp);
      break;
    // Key messages carry the modifiers as of the event in lParam (MK_SHIFT, MK_CONTROL).
    case backend::EventKind::KeyDown:
      PostMessage(h, WM_KEYDOWN, static_cast<std::uint16_t>(e.Key), KeyState(e));
      break;
    case backend::EventKind::KeyUp:
      PostMessage(h, WM_KEYUP, static_cast<std::uint16_t>(e.Key), KeyState(e));
      break;
    case backend::EventKind::Close:
      PostMessage(h, WM_CLOSE, 0, 0);
      break;
    case backend::EventKind::Expose: {
      auto& exposed = it->second.exposed;
      if (exposed.empty()) PostMessage(h, WM_PAINT, 0, 0);
      exposed.push_back(Rect(e.X, e.Y, e.X + e.Width, e.Y + e.Height));
      break;
    }
  }
}

void Poll() {
  backend::PollEvents(Translate);
  // Without its display the program can show nothing more: it ends like any X client. The
  // connection's descriptor leaves the sleep, which would otherwise wake on it for ever.
  if (Windows().source && backend::DisplayLost()) {
    RemoveMessageSource(Windows().source);
    Windows().source = 0;
    Diag("the connection to the display was lost");
    PostQuitMessage(1);
  }
}

}  // namespace

void Attach(int window, HWND hwnd) {
  Windows().targets[window] = Target{hwnd, {}};
  if (!Windows().source && backend::ConnectionFd() >= 0)
    Windows().source = AddMessageSource(Poll, backend::ConnectionFd());
}

void Detach(int window) {
  Windows().targets.erase(window);
}

std::vector<TRect> TakeExposed(int window) {
  auto it = Windows().targets.find(window);
  if (it == Windows().targets.end()) return {};
  std::vector<TRect> out;
  out.swap(it->second.exposed);
  return out;
}

}  // namespace windowevents
