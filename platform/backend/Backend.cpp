#include "platform/backend/Backend.h"

#include <SDL.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/rtl/Diag.h"

namespace backend {

// DisplayConnection.cpp
int WatchDisplayConnection(SDL_Window* window);
void SetUtf8Title(SDL_Window* window, const char* utf8);

namespace {

struct State {
  bool started = false, failed = false;
  std::string appName;
  std::map<int, SDL_Window*> windows;
  std::map<Uint32, int> bySdlId;
  int nextId = 1;
  unsigned held = 0;  // buttons down, as the events told
  int displayFd = -1;  // the connection to the X server, once a window exists
  bool displayLost = false;
};

State& S() {
  // Never destroyed: forms may be freed by static destructors after everything else.
  static State* s = new State;
  return *s;
}

bool StartVideo() {
  State& s = S();
  if (s.started) return true;
  if (s.failed) return false;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A real window or none: without a display SDL would fall back to its invisible offscreen
  // driver and the program would wait for clicks that can never come.
  // Wayland only where a Wayland session runs (probing it elsewhere only warns on stderr).
  if (!std::getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "x11,wayland" : "x11");
  // Our own SIGTERM/SIGINT handling turns them into quit messages.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // While a button is held SDL keeps the mouse for the window, so moves and the release reach
  // the pressed control outside it. Capturing it by hand as well confuses SDL's pointer state
  // when the release comes outside: the next press could come for no window.
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  if (!s.appName.empty()) {
    SDL_SetHint(SDL_HINT_APP_NAME, s.appName.c_str());
    setenv("SDL_VIDEO_X11_WMCLASS", s.appName.c_str(), 1);
  }
  // SDL opens an X input method in the user's locale, and in a UTF-8 locale that parses the
  // whole Compose table (about 9 ms and 1 MB at start). Text input is switched off below, so the
  // input method is never used: open it in the C locale, then put the environment back.
  const char* lcAll = std::getenv("LC_ALL");
  const std::string savedLcAll = lcAll ? lcAll : "";
  setenv("LC_ALL", "C", 1);
  // A display that is just starting (a session's first programs) may refuse the first try.
  int initResult = SDL_InitSubSystem(SDL_INIT_VIDEO);
  for (int attempt = 1; initResult != 0 && attempt < 10; ++attempt) {
    SDL_Delay(200);
    initResult = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (lcAll)
    setenv("LC_ALL", savedLcAll.c_str(), 1);
  else
    unsetenv("LC_ALL");
  if (initResult != 0) {
    DiagF("cannot open a window: %s", SDL_GetError());
    s.failed = true;
    return false;
  }
  SDL_EventState(SDL_TEXTINPUT, SDL_DISABLE);
  SDL_EventState(SDL_TEXTEDITING, SDL_DISABLE);
  s.started = true;
  return true;
}

SDL_Window* Find(int id) {
  auto it = S().windows.find(id);
  return it == S().windows.end() ? nullptr : it->second;
}

int VirtualKey(SDL_Keycode k) {
  if (k == SDLK_RETURN || k == SDLK_KP_ENTER) return 0x0D;
  if (k == SDLK_ESCAPE) return 0x1B;
  if (k == SDLK_SPACE) return 0x20;
  if (k == SDLK_TAB) return 0x09;
  if (k == SDLK_BACKSPACE) return 0x08;
  if (k == SDLK_LEFT) return 0x25;
  if (k == SDLK_UP) return 0x26;
  if (k == SDLK_RIGHT) return 0x27;
  if (k == SDLK_DOWN) return 0x28;
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  return 0;
}

unsigned Mods(Uint16 m) {
  return ((m & KMOD_SHIFT) ? kModShift : 0) | ((m & KMOD_CTRL) ? kModCtrl : 0) |
         ((m & KMOD_ALT) ? kModAlt : 0);
}

unsigned Held(Uint32 state) {
  return ((state & SDL_BUTTON_LMASK) ? kHeldLeft : 0) |
         ((state & SDL_BUTTON_RMASK) ? kHeldRight : 0) |
         ((state & SDL_BUTTON_MMASK) ? kHeldMiddle : 0);
}

int ButtonIndex(Uint8 b) {
  return b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : 0;
}

}  // namespace

void SetAppName(const std::string& utf8) {
  S().appName = utf8;
}

int CreateWindow(const WindowDesc& desc) {
  if (!StartVideo()) return 0;
  int x = desc.Centered ? SDL_WINDOWPOS_CENTERED : desc.Left;
  int y = desc.Centered ? SDL_WINDOWPOS_CENTERED : desc.Top;
  SDL_Window* w = SDL_CreateWindow(desc.TitleUtf8.c_str(), x, y, desc.ClientWidth,
                                   desc.ClientHeight, SDL_WINDOW_HIDDEN);
  if (!w) {
    DiagF("cannot create a window: %s", SDL_GetError());
    return 0;
  }
  if (S().displayFd < 0) S().displayFd = WatchDisplayConnection(w);
  SetUtf8Title(w, desc.TitleUtf8.c_str());
  int id = S().nextId++;
  S().windows[id] = w;
  S().bySdlId[SDL_GetWindowID(w)] = id;
  return id;
}

void DestroyWindow(int id) {
  SDL_Window* w = Find(id);
  if (!w || S().displayLost) return;
  S().bySdlId.erase(SDL_GetWindowID(w));
  S().windows.erase(id);
  SDL_DestroyWindow(w);
}

void ShowWindow(int id, bool show) {
  if (SDL_Window* w = Find(id)) show ? SDL_ShowWindow(w) : SDL_HideWindow(w);
}

void SetTitle(int id, const std::string& utf8) {
  if (SDL_Window* w = Find(id)) {
    SDL_SetWindowTitle(w, utf8.c_str());
    SetUtf8Title(w, utf8.c_str());
  }
}

void MoveWindow(int id, int left, int top) {
  if (SDL_Window* w = Find(id)) SDL_SetWindowPosition(w, left, top);
}

void SetIcon(int id, const std::uint32_t* argb, int w, int h) {
  SDL_Window* win = Find(id);
  if (!win || !argb || w <= 0 || h <= 0) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), w, h, 32,
                                                      w * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(win, s);
  SDL_FreeSurface(s);
}

std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  SDL_Window* win = Find(id);
  if (!win || S().displayLost) return nullptr;
  SDL_Surface* s = SDL_GetWindowSurface(win);
  if (!s || SDL_MUSTLOCK(s) || s->w < w || s->h < h || s->pitch % 4 != 0) return nullptr;
  if (s->format->format != SDL_PIXELFORMAT_RGB888 && s->format->format != SDL_PIXELFORMAT_ARGB8888)
    return nullptr;
  stride = s->pitch / 4;
  return static_cast<std::uint32_t*>(s->pixels);
}

void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  SDL_Window* win = Find(id);
  if (!win || !pixels || count <= 0) return;
  SDL_Surface* dst = SDL_GetWindowSurface(win);
  if (!dst) return;
  if (pixels == dst->pixels) {  // drawn in place: only show it
    std::vector<SDL_Rect> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
      if (rects[i].Width() > 0 && rects[i].Height() > 0)
        out.push_back({rects[i].Left, rects[i].Top, rects[i].Width(), rects[i].Height()});
    if (!out.empty()) SDL_UpdateWindowSurfaceRects(win, out.data(), static_cast<int>(out.size()));
    return;
  }
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), w, h,
                                                        32, stride * 4, SDL_PIXELFORMAT_RGB888);
  if (!src) return;
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  std::vector<SDL_Rect> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    SDL_Rect r{rects[i].Left, rects[i].Top, rects[i].Width(), rects[i].Height()};
    if (r.w <= 0 || r.h <= 0) continue;
    SDL_Rect d = r;
    SDL_BlitSurface(src, &r, dst, &d);
    out.push_back(r);
  }
  SDL_FreeSurface(src);
  if (!out.empty()) SDL_UpdateWindowSurfaceRects(win, out.data(), static_cast<int>(out.size()));
}

bool ScreenSize(int& w, int& h) {
  if (!StartVideo()) return false;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) != 0) return false;
  w = r.w, h = r.h;
  return true;
}

void MarkDisplayLost() { S().displayLost = true; }

bool DisplayLost() {
  char c;
  if (S().displayFd >= 0 && recv(S().displayFd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
    S().displayLost = true;  // the server hung up
  return S().displayLost;
}

bool VideoStarted() {
  return S().started;
}

void PollEvents(const std::function<void(const Event&)>& sink) {
  if (!S().started) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    Event out;
    auto window = [](Uint32 sdlId) {
      auto it = S().bySdlId.find(sdlId);
      return it == S().bySdlId.end() ? 0 : it->second;
    };
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) continue;
        out.Kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp;
        out.Window = window(e.button.windowID);
        out.X = e.button.x, out.Y = e.button.y;
        out.Button = ButtonIndex(e.button.button);
        // The state as of this event, not as of the poll (the release may be queued already).
        if (e.type == SDL_MOUSEBUTTONDOWN)
          S().held |= 1u << out.Button;
        else
          S().held &= ~(1u << out.Button);
        out.Held = S().held;
        out.Mods = Mods(static_cast<Uint16>(SDL_GetModState()));
        out.Time = e.button.timestamp;
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) continue;
        out.Kind = EventKind::MouseMove;
        out.Window = window(e.motion.windowID);
        out.X = e.motion.x, out.Y = e.motion.y;
        out.Held = S().held = Held(e.motion.state);
        out.Mods = Mods(static_cast<Uint16>(SDL_GetModState()));
        out.Time = e.motion.timestamp;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        out.Kind = e.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
        out.Window = window(e.key.windowID);
        out.Key = VirtualKey(e.key.keysym.sym);
        out.Mods = Mods(e.key.keysym.mod);
        out.Time = e.key.timestamp;
        if (out.Key == 0) continue;
        break;
      case SDL_WINDOWEVENT:
        out.Window = window(e.window.windowID);
        out.Time = e.window.timestamp;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          out.Kind = EventKind::Close;
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SHOWN ||
                 e.window.event == SDL_WINDOWEVENT_RESTORED)
          out.Kind = EventKind::Expose;
        else
          continue;
        break;
      default:
        continue;
    }
    if (out.Window) sink(out);
  }
}

void WaitEvent(int timeoutMs) {
  if (!S().started) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  // Events are taken with a pump right before and after every wait, so Xlib holds none back:
  // waiting on the X connection itself is enough, and cheaper than SDL's wait, which pumps
  // the connection again at both ends.
  if (S().displayFd >= 0 && !S().displayLost &&
      SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
    pollfd p = {S().displayFd, POLLIN, 0};
    poll(&p, 1, timeoutMs);  // a signal (a started program's end, a quit) cuts it short
    return;
  }
  SDL_WaitEventTimeout(nullptr, timeoutMs);
}

}  // namespace backend
