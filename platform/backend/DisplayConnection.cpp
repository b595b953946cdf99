// The X11 side of the backend, in its own file: the X11 headers define names (Expose, None)
// that clash with the backend's own.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/rtl/Diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace backend {

void MarkDisplayLost();

namespace {
// Xlib ends the program when the display goes away. What the exit procedures do then must not
// talk to X again: Xlib would wait for an answer on a connection that is gone.
int OnDisplayLost(Display*) {
  MarkDisplayLost();
  Diag("the connection to the display was lost");
  std::exit(1);
}

// Xlib's default ends the program on any protocol error. The one that happens here is a
// request for a window the server has just destroyed (a dialog that closed while a request
// for it was on its way): harmless, so it is reported and the program goes on.
int OnProtocolError(Display* display, XErrorEvent* error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  DiagF("X error ignored: %s (request %d, resource 0x%lx)", text,
               error->request_code, error->resourceid);
  return 0;
}
}  // namespace

// The socket of the window's X connection (-1 on another window system); from then on a lost
// display ends the program through OnDisplayLost.
int WatchDisplayConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  XSetIOErrorHandler(OnDisplayLost);
  XSetErrorHandler(OnProtocolError);
  return ConnectionNumber(info.info.x11.display);
}

// SDL gives the window its UTF-8 title (_NET_WM_NAME) only when Xlib can convert the text in
// the program's locale, the C locale here, which has no "–" or "€": set it ourselves.
void SetUtf8Title(SDL_Window* window, const char* utf8) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8),
                  static_cast<int>(std::strlen(utf8)));
}

}  // namespace backend
