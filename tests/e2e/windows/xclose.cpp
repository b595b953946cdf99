// Asks a window to close the way a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xclose WINDOW-ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xclose: cannot open the display\n");
    return 1;
  }
  // Base 0 lets the id be given in hexadecimal or decimal: 0x1f and 31 name the same window.
  Window w = std::strtoul(argv[1], nullptr, 0);
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  // XSendEvent only queues the request; closing the display flushes it, so leaving at once without
  // this could lose the message.
  XCloseDisplay(d);
  return 0;
}
