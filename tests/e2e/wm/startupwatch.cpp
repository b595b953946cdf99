// Prints each startup-notification message (_NET_STARTUP_INFO_BEGIN and its _NET_STARTUP_INFO
// pieces, put together) that reaches the root window, one per line, as a launcher sees them.
// Prints "ready" first, once it listens.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startupwatch: cannot open the display\n");
    return 1;
  }
  Atom begin = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
  Atom more = XInternAtom(d, "_NET_STARTUP_INFO", False);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  std::map<Window, std::string> partial;  // by the sending window
  while (true) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.format != 8) continue;
    if (e.xclient.message_type != begin && e.xclient.message_type != more) continue;
    std::string& text = partial[e.xclient.window];
    if (e.xclient.message_type == begin) text.clear();
    const char* bytes = e.xclient.data.b;
    std::size_t n = strnlen(bytes, 20);
    text.append(bytes, n);
    if (n < 20) {  // the terminating zero came
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
      partial.erase(e.xclient.window);
    }
  }
}
