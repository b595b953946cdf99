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
  auto it = Windows().Targets.find(e.Window);
  if (it == Windows().Targets.end()) return;
  HWND h = it->second.Hwnd;
  std::int32_t lp = PackPoint(e.X, e.Y);
  static constexpr std::uint16_t down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr std::uint16_t up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  switch (e.Kind) {
    case backend::EventKind::MouseDown: {
      auto& p = Windows().Last;
      // A second press of the same button, soon and near the first, is a double click; a third
      // starts over.
      bool dbl = p.Hwnd == h && p.Button == e.Button && !p.WasDouble &&
                 e.Time - p.Time <= kDoubleClickMs && std::abs(e.X - p.X) <= kDoubleClickDistance &&
                 std::abs(e.Y - p.Y) <= kDoubleClickDistance;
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
      auto& exposed = it->second.Exposed;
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

}  // namespace windowevents
