// Starts a program and tells when its first complete frame is on the screen, and its resident
// memory at that moment. Two steps, the same for every program measured:
//   frame_probe calibrate REF SETTLE_MS -- PROGRAM ARGS...
//     starts the program, lets it settle, and keeps the non-black part of the screen (the root
//     of an Xvfb started with -br is black) as the expected frame;
//   frame_probe wait REF TIMEOUT_MS -- PROGRAM ARGS...
//     starts the program and reads that rectangle of the screen back until every pixel equals
//     the expected frame (the bottom row alone until it matches, then the whole); prints
//     "MS RSS_KB LIBS" (milliseconds from just before the program is spawned to the matching
//     read, VmRSS of the program, and the number of shared libraries it has mapped), ends the
//     program and waits until the rectangle is black again, so the next run starts on a clean
//     screen. With TZV_STOP_AT=present in the environment, which our programs obey by stopping
//     themselves (SIGSTOP) right after their first present, the memory and the libraries are
//     read while the program is stopped there, and it is then let go on; otherwise (xmessage,
//     the floors) they are read when the frame matched.
//   frame_probe changed WINDOW TIMEOUT_MS
//     keeps the window's rectangle as the screen shows it now, says READY, then reads it back
//     until it differs; prints the real-time clock (nanoseconds) at which that read was answered.
//   frame_probe mapped WINDOW TIMEOUT_MS
//     keeps the window's rectangle as the screen shows it now (shown and settled), waits for its
//     next MapNotify event, then reads the rectangle back until it shows that again; prints the
//     real-time clock (nanoseconds) at which the event arrived and at which the matching read
//     was answered: "MAPPED_NS PAINTED_NS". The first is an X event, not a poll, so its
//     resolution is the event's delivery; the second a read of the screen, as for wait.
// Both wait until the screen (calibrate) or the rectangle (wait) is black before they start the
// program: on a loaded machine the server may still show the window of the run before, and a
// reference taken over it would never be matched again. A program that ends before its frame
// matched is said at once, and a frame that never matched is told with its first difference.
// The screen is read into shared memory (MIT-SHM) where the server offers it: through the
// socket, reading a large window would cost the probe more than the program takes to show it,
// and the figure would grow with the window's size rather than with the program's work.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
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

struct Screen {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_shm_seg_t seg = 0;  // of the whole screen's size; 0: read through the socket
  std::uint32_t* shared = nullptr;
  int width = 0, height = 0;
};

bool OpenScreen(Screen& s) {
  int n = 0;
  s.c = xcb_connect(nullptr, &n);
  if (xcb_connection_has_error(s.c)) return false;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(s.c));
  for (int i = 0; i < n && it.rem; ++i) xcb_screen_next(&it);
  s.screen = it.data;
  s.width = s.screen->width_in_pixels, s.height = s.screen->height_in_pixels;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s.c, &xcb_shm_id);
  if (!ext || !ext->present) return true;
  int id = shmget(IPC_PRIVATE, static_cast<std::size_t>(s.width) * s.height * 4, IPC_CREAT | 0600);
  if (id < 0) return true;
  void* at = shmat(id, nullptr, 0);
  if (at != reinterpret_cast<void*>(-1)) {
    s.seg = xcb_generate_id(s.c);
    if (xcb_generic_error_t* e = xcb_request_check(
            s.c, xcb_shm_attach_checked(s.c, s.seg, static_cast<std::uint32_t>(id), 0))) {
      std::free(e);
      shmdt(at);
      s.seg = 0;
    } else {
      s.shared = static_cast<std::uint32_t*>(at);
    }
  }
  shmctl(id, IPC_RMID, nullptr);
  return true;
}

// Reads a rectangle of the screen as 0x00RRGGBB words, row by row (the usual 24-bit visual at
// 32 bits a pixel, as the programs measured require). replied: when the server's answer came,
// before the pixels are copied here (the screen was so by then).
bool Grab(Screen& s, int x, int y, int w, int h, std::vector<std::uint32_t>& out,
          Clock::time_point* replied = nullptr) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  out.resize(n);
  const std::uint32_t* from = nullptr;
  xcb_get_image_reply_t* r = nullptr;
  if (s.seg) {
    auto* sr = xcb_shm_get_image_reply(
        s.c,
        xcb_shm_get_image(s.c, s.screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s.seg, 0),
        nullptr);
    if (!sr) return false;
    if (replied) *replied = Clock::now();
    std::free(sr);
    from = s.shared;
  } else {
    r = xcb_get_image_reply(
        s.c,
        xcb_get_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        nullptr);
    if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r)) < n * 4) {
      std::free(r);
      return false;
    }
    if (replied) *replied = Clock::now();
    from = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r));
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = from[i] & 0xFFFFFFu;  // the pad byte dropped
  std::free(r);
  return true;
}

// posix_spawn rather than fork: a fork copies the probe's page tables, whose size grows with the
// frame kept in memory, so a larger window would start later for the probe's sake alone.
pid_t Start(char** argv) {
  pid_t pid = -1;
  if (int e = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ)) {
    std::fprintf(stderr, "frame_probe: cannot start %s: %s\n", argv[0], std::strerror(e));
    return -1;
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

// Until the rectangle is black (the root of Xvfb -br): a window of the run before may outlive
// its program for a while on a loaded machine, as the server takes the disconnection in turn.
bool UntilBlack(Screen& d, int x, int y, int w, int h, int ms) {
  std::vector<std::uint32_t> now;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!(Grab(d, x, y, w, h, now) && AllBlack(now))) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int Calibrate(Screen& d, const char* ref, int settleMs, char** argv) {
  const int sw = d.width, sh = d.height;
  // The expected frame is the whole non-black part of the screen: nothing else may be there.
  if (!UntilBlack(d, 0, 0, sw, sh, 10000)) {
    std::fprintf(stderr, "frame_probe: the screen is not black before %s starts\n", argv[0]);
    return 1;
  }
  pid_t pid = Start(argv);
  if (pid < 0) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  // Settled: two reads a moment apart agree (a loaded machine may still be drawing at settleMs).
  std::vector<std::uint32_t> screen, again;
  bool ok = Grab(d, 0, 0, sw, sh, screen);
  for (int i = 0; ok && i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ok = Grab(d, 0, 0, sw, sh, again);
    if (!ok || again == screen) break;
    screen.swap(again);
  }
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

int Wait(Screen& d, const char* ref, int timeoutMs, char** argv) {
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
  // The window of the run before must be gone, or it could be taken for this one's.
  if (!UntilBlack(d, f.x, f.y, f.w, f.h, 10000)) {
    std::fprintf(stderr, "frame_probe: the screen is not black before %s starts\n", argv[0]);
    return 1;
  }
  // Once more before the clock starts: the memory the reads land in is touched on both sides.
  Grab(d, f.x, f.y, f.w, f.h, now);
  const auto t0 = Clock::now();
  pid_t pid = Start(argv);
  if (pid < 0) return 2;
  double ms = -1;
  long rss = -1;
  int libs = -1;
  // The bottom row first, then the whole frame: a large window read whole at every try would
  // keep the server busy with our reads while the program starts.
  const std::vector<std::uint32_t> bottom(f.pixels.end() - f.w, f.pixels.end());
  std::vector<std::uint32_t> row;
  int status = 0;
  bool ended = false;
  const char* stopAt = std::getenv("TZV_STOP_AT");
  const bool stops = stopAt && std::strcmp(stopAt, "present") == 0;
  bool stopped = false;
  // Read while it is stopped at its present, then let go: what it maps later (the accessibility
  // bus's libraries, say) is not counted.
  const auto readStopped = [&] {
    rss = RssKb(pid);
    libs = SharedLibs(pid);
    stopped = true;
    kill(pid, SIGCONT);
  };
  for (unsigned tries = 0; Clock::now() - t0 < std::chrono::milliseconds(timeoutMs); ++tries) {
    // A program that ended will show nothing: said at once, not after the timeout. A frame that
    // needs more than the first present comes only once the program is let go on.
    if (tries % 64 == 63) {
      const pid_t got = waitpid(pid, &status, WNOHANG | (stops && !stopped ? WUNTRACED : 0));
      if (got == pid && WIFSTOPPED(status)) {
        readStopped();
      } else if (got == pid) {
        ended = true;
        break;
      }
    }
    if (!(Grab(d, f.x, f.y + f.h - 1, f.w, 1, row) && row == bottom)) continue;
    Clock::time_point seen;
    if (Grab(d, f.x, f.y, f.w, f.h, now, &seen) && now == f.pixels) {
      ms = std::chrono::duration<double, std::milli>(seen - t0).count();
      if (!stops) {
        rss = RssKb(pid);
        libs = SharedLibs(pid);
      }
      break;
    }
  }
  while (ms >= 0 && stops && !stopped && Clock::now() - t0 < std::chrono::milliseconds(timeoutMs)) {
    const pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      readStopped();
    } else if (got == pid) {
      ended = true;
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (ms >= 0 && stops && !stopped) {
    std::fprintf(stderr, "frame_probe: %s did not stop at its present (TZV_STOP_AT)\n", argv[0]);
    ms = -1;
  }
  if (!ended && ms < 0 && waitpid(pid, &status, WNOHANG) == pid) ended = true;
  if (!ended) Stop(pid);
  if (ms < 0) {
    // Why, for the one who reads it: the program gone, or what the screen shows instead.
    std::size_t differ = 0, first = 0;
    if (Grab(d, f.x, f.y, f.w, f.h, now))
      for (std::size_t i = 0; i < now.size(); ++i)
        if (now[i] != f.pixels[i] && !differ++) first = i;
    std::fprintf(stderr, "frame_probe: no matching frame from %s within %d ms: ", argv[0],
                 timeoutMs);
    if (ended)
      std::fprintf(stderr, "it ended first (status 0x%x)\n", static_cast<unsigned>(status));
    else
      std::fprintf(stderr, "%zu of %zu pixels differ, the first at %d,%d: 0x%06x for 0x%06x\n",
                   differ, now.size(), f.x + static_cast<int>(first % f.w),
                   f.y + static_cast<int>(first / f.w), differ ? now[first] : 0,
                   differ ? f.pixels[first] : 0);
  }
  // The next run must not see this one's window.
  UntilBlack(d, f.x, f.y, f.w, f.h, 10000);
  if (ms < 0) return 1;
  std::printf("%.2f %ld %d\n", ms, rss, libs);
  return 0;
}

long long RealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The window's rectangle on the screen, root coordinates.
bool WindowBox(Screen& s, xcb_window_t w, Frame& f) {
  auto* g = xcb_get_geometry_reply(s.c, xcb_get_geometry(s.c, w), nullptr);
  if (!g) return false;
  f.w = g->width, f.h = g->height;
  std::free(g);
  auto* t = xcb_translate_coordinates_reply(
      s.c, xcb_translate_coordinates(s.c, w, s.screen->root, 0, 0), nullptr);
  if (!t) return false;
  f.x = t->dst_x, f.y = t->dst_y;
  std::free(t);
  return f.x >= 0 && f.y >= 0 && f.x + f.w <= s.width && f.y + f.h <= s.height;
}

int Mapped(Screen& s, xcb_window_t w, int timeoutMs) {
  Frame f;
  if (!WindowBox(s, w, f) || !Grab(s, f.x, f.y, f.w, f.h, f.pixels)) {
    std::fprintf(stderr, "frame_probe: window 0x%x is not on the screen\n", w);
    return 1;
  }
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(xcb_request_check(
      s.c, xcb_change_window_attributes_checked(s.c, w, XCB_CW_EVENT_MASK, &mask)));
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  long long mappedNs = -1;
  while (mappedNs < 0 && Clock::now() < end && !xcb_connection_has_error(s.c)) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(s.c)) {
      bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                    reinterpret_cast<xcb_map_notify_event_t*>(e)->window == w;
      std::free(e);
      if (mapped) {
        mappedNs = RealtimeNs();
        break;
      }
    }
    if (mappedNs >= 0) break;
    pollfd p = {xcb_get_file_descriptor(s.c), POLLIN, 0};
    poll(&p, 1, 100);
  }
  if (mappedNs < 0) {
    std::fprintf(stderr, "frame_probe: window 0x%x was not mapped within %d ms\n", w, timeoutMs);
    return 1;
  }
  // Painted: the rectangle shows the frame it showed before it went (the bottom row first, as
  // in wait).
  const std::vector<std::uint32_t> bottom(f.pixels.end() - f.w, f.pixels.end());
  std::vector<std::uint32_t> row, now;
  while (Clock::now() < end) {
    if (!(Grab(s, f.x, f.y + f.h - 1, f.w, 1, row) && row == bottom)) continue;
    Clock::time_point seen;
    if (Grab(s, f.x, f.y, f.w, f.h, now, &seen) && now == f.pixels) {
      const long long paintedNs =
          RealtimeNs() -
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - seen).count();
      std::printf("%lld %lld\n", mappedNs, paintedNs);
      return 0;
    }
  }
  std::fprintf(stderr, "frame_probe: window 0x%x did not show its frame again within %d ms\n", w,
               timeoutMs);
  return 1;
}

int Changed(Screen& s, xcb_window_t w, int timeoutMs) {
  Frame f;
  if (!WindowBox(s, w, f) || !Grab(s, f.x, f.y, f.w, f.h, f.pixels)) {
    std::fprintf(stderr, "frame_probe: window 0x%x is not on the screen\n", w);
    return 1;
  }
  std::printf("READY\n");
  std::fflush(stdout);
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint32_t> now;
  while (Clock::now() < end) {
    Clock::time_point seen;
    if (Grab(s, f.x, f.y, f.w, f.h, now, &seen) && now != f.pixels) {
      std::printf(
          "%lld\n",
          RealtimeNs() -
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - seen).count());
      return 0;
    }
  }
  std::fprintf(stderr, "frame_probe: window 0x%x did not change within %d ms\n", w, timeoutMs);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool mapped = (mode == "mapped" || mode == "changed") && argc == 4;
  if (!mapped && (argc < 6 || std::strcmp(argv[4], "--") != 0)) {
    std::fprintf(stderr,
                 "usage: frame_probe calibrate|wait REF MS -- PROGRAM ARGS...\n"
                 "       frame_probe mapped|changed WINDOW MS\n");
    return 2;
  }
  Screen d;
  if (!OpenScreen(d)) {
    std::fprintf(stderr, "frame_probe: no display\n");
    return 2;
  }
  int rc = 2;
  if (mapped) {
    const auto w = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    rc = mode == "mapped" ? Mapped(d, w, std::atoi(argv[3])) : Changed(d, w, std::atoi(argv[3]));
  } else {
    const int ms = std::atoi(argv[3]);
    rc = mode == "calibrate" ? Calibrate(d, argv[2], ms, argv + 5)
         : mode == "wait"    ? Wait(d, argv[2], ms, argv + 5)
                             : 2;
  }
  if (d.seg) xcb_shm_detach(d.c, d.seg);
  xcb_disconnect(d.c);
  if (d.shared) shmdt(d.shared);
  return rc;
}
