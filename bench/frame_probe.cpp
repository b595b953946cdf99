// Starts a program and tells when its first complete frame is on the screen, and its resident
// memory at that moment. Two steps, the same for every program measured:
//   frame_probe calibrate REF SETTLE_MS -- PROGRAM ARGS...
//     starts the program, lets it settle, and keeps the non-black part of the screen (the root
//     of an Xvfb started with -br is black) as the expected frame;
//   frame_probe wait REF TIMEOUT_MS -- PROGRAM ARGS...
//     starts the program and reads that rectangle of the screen back with XGetImage until every
//     pixel equals the expected frame (the bottom row alone until it matches, then the whole);
//     prints "MS RSS_KB LIBS" (milliseconds from just before fork to the matching read, VmRSS
//     of the program then, and the number of shared libraries it has mapped then), ends the
//     program and waits until the rectangle is black again, so the next run starts on a clean
//     screen.
//   frame_probe mapped WINDOW TIMEOUT_MS
//     waits for the window's next MapNotify event and prints the real-time clock (nanoseconds)
//     at which it arrived: an X event, not a poll, so its resolution is the event's delivery.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

bool Grab(Display* d, int x, int y, int w, int h, std::vector<std::uint32_t>& out) {
  XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                         static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!im) return false;
  out.resize(static_cast<std::size_t>(w) * h);
  for (int j = 0; j < h; ++j) {
    std::uint32_t* row = &out[static_cast<std::size_t>(j) * w];
    if (im->bits_per_pixel == 32) {  // the usual 24-bit visual: copy rows, drop the pad byte
      std::memcpy(row, im->data + static_cast<std::ptrdiff_t>(j) * im->bytes_per_line,
                  static_cast<std::size_t>(w) * 4);
      for (int i = 0; i < w; ++i) row[i] &= 0xFFFFFFu;
    } else {
      for (int i = 0; i < w; ++i)
        row[i] = static_cast<std::uint32_t>(XGetPixel(im, i, j)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(im);
  return true;
}

pid_t Start(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Distinct shared objects in the process's mappings (the dynamic loader counts as one).
int SharedLibs(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libs;
  std::string line;
  while (std::getline(maps, line)) {
    auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) libs.insert(path);
  }
  return static_cast<int>(libs.size());
}

bool AllBlack(const std::vector<std::uint32_t>& p) {
  for (std::uint32_t v : p)
    if (v) return false;
  return true;
}

int Calibrate(Display* d, const char* ref, int settleMs, char** argv) {
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  pid_t pid = Start(argv);
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  std::vector<std::uint32_t> screen;
  bool ok = Grab(d, 0, 0, sw, sh, screen);
  Stop(pid);
  if (!ok) return 2;
  int x0 = sw, y0 = sh, x1 = -1, y1 = -1;
  for (int j = 0; j < sh; ++j)
    for (int i = 0; i < sw; ++i)
      if (screen[static_cast<std::size_t>(j) * sw + i]) {
        x0 = std::min(x0, i), x1 = std::max(x1, i);
        y0 = std::min(y0, j), y1 = std::max(y1, j);
      }
  if (x1 < 0) {
    std::fprintf(stderr, "frame_probe: %s showed nothing within %d ms\n", argv[0], settleMs);
    return 1;
  }
  std::ofstream out(ref, std::ios::binary);
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  out << x0 << ' ' << y0 << ' ' << w << ' ' << h << '\n';
  for (int j = y0; j <= y1; ++j)
    out.write(reinterpret_cast<const char*>(&screen[static_cast<std::size_t>(j) * sw + x0]),
              static_cast<std::streamsize>(w * sizeof(std::uint32_t)));
  return out ? 0 : 2;
}

int Wait(Display* d, const char* ref, int timeoutMs, char** argv) {
  Frame f;
  {
    std::ifstream in(ref, std::ios::binary);
    in >> f.x >> f.y >> f.w >> f.h;
    in.get();
    f.pixels.resize(static_cast<std::size_t>(f.w) * f.h);
    in.read(reinterpret_cast<char*>(f.pixels.data()),
            static_cast<std::streamsize>(f.pixels.size() * sizeof(std::uint32_t)));
    if (!in) return 2;
  }
  std::vector<std::uint32_t> now;
  const auto t0 = Clock::now();
  pid_t pid = Start(argv);
  double ms = -1;
  long rss = -1;
  int libs = -1;
  // The bottom row first, then the whole frame: a large window read whole at every try would
  // keep the server busy with our reads while the program starts.
  const std::vector<std::uint32_t> bottom(f.pixels.end() - f.w, f.pixels.end());
  std::vector<std::uint32_t> row;
  while (Clock::now() - t0 < std::chrono::milliseconds(timeoutMs)) {
    if (!(Grab(d, f.x, f.y + f.h - 1, f.w, 1, row) && row == bottom)) continue;
    if (Grab(d, f.x, f.y, f.w, f.h, now) && now == f.pixels) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      rss = RssKb(pid);
      libs = SharedLibs(pid);
      break;
    }
  }
  Stop(pid);
  // The next run must not see this one's window.
  for (int i = 0; i < 500 && !(Grab(d, f.x, f.y, f.w, f.h, now) && AllBlack(now)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (ms < 0) {
    std::fprintf(stderr, "frame_probe: no matching frame from %s within %d ms\n", argv[0],
                 timeoutMs);
    return 1;
  }
  std::printf("%.2f %ld %d\n", ms, rss, libs);
  return 0;
}

long long RealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int Mapped(Display* d, Window w, int timeoutMs) {
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.window == w) {
        std::printf("%lld\n", RealtimeNs());
        return 0;
      }
    }
    pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 100);
  }
  std::fprintf(stderr, "frame_probe: window 0x%lx was not mapped within %d ms\n", w, timeoutMs);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool mapped = mode == "mapped" && argc == 4;
  if (!mapped && (argc < 6 || std::strcmp(argv[4], "--") != 0)) {
    std::fprintf(stderr,
                 "usage: frame_probe calibrate|wait REF MS -- PROGRAM ARGS...\n"
                 "       frame_probe mapped WINDOW MS\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "frame_probe: no display\n");
    return 2;
  }
  if (mapped) {
    int rc = Mapped(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]));
    XCloseDisplay(d);
    return rc;
  }
  const int ms = std::atoi(argv[3]);
  int rc = mode == "calibrate" ? Calibrate(d, argv[2], ms, argv + 5)
           : mode == "wait"    ? Wait(d, argv[2], ms, argv + 5)
                               : 2;
  XCloseDisplay(d);
  return rc;
}
