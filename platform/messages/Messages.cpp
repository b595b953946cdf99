#include "platform/messages/Messages.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A message source, or an idle handler (which watches no descriptor).
struct Callback {
  int Id;
  std::function<void()> Run;
  int Fd = -1;  // readable when the source may have something: the sleep watches it
};
using Callbacks = std::vector<Callback>;

struct Procs {
  TWindowProc Messages;
  TInputProc Input;
};

struct ThreadQueue {
  std::deque<MSG> Queue;
  std::map<HWND, Procs> Windows;
  HWND NextHwnd = 1;
  Callbacks Sources, Idles;
  int NextId = 1;
  bool TookMessage = false;  // the last poll returned a message
  Clock::time_point Start = Clock::now();
};

ThreadQueue& Thread() {
  // Never destroyed: forms freed by static destructors may still release their handles.
  static ThreadQueue* queue = new ThreadQueue;
  return *queue;
}

std::uint32_t Now() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Thread().Start).count());
}

// SIGTERM and SIGINT become WM_QUIT(0): the handler only sets a flag and wakes the sleep through
// the wake pipe (which WakeMessageQueue writes too); the queue turns the flag into the message. A
// second signal before the first was taken ends the program the default way, so a program busy
// elsewhere can still be stopped.
std::atomic<int> pendingSignal{0};
int wakePipe[2] = {-1, -1};

void OnSignal(int sig) {
  if (pendingSignal.exchange(sig) != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  WakeMessageQueue();
}

// Installed by the first poll, when the program starts waiting for messages: a program that
// never polls (formc, a test) keeps the default, and the first Ctrl-C ends it.
void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void DrainWakePipe() {
  char buf[64];
  if (wakePipe[0] >= 0)
    while (read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}

void TakeSignal() {
  if (pendingSignal.load() == 0) return;
  pendingSignal.store(0);
  PostMessage(0, WM_QUIT, 0, 0);
}

void RunList(const Callbacks& list) {
  // A callback may add or remove entries: run a copy.
  auto copy = list;
  for (const Callback& c : copy) c.Run();
}

void PollSources() {
  TakeSignal();
  RunList(Thread().Sources);
}

bool Matches(const MSG& m, HWND hwnd, std::uint16_t lo, std::uint16_t hi) {
  if (hwnd != 0 && m.hwnd != hwnd) return false;
  if ((lo != 0 || hi != 0) && (m.message < lo || m.message > hi)) return false;
  return true;
}

bool Take(MSG* msg, HWND hwnd, std::uint16_t lo, std::uint16_t hi, bool remove) {
  auto& q = Thread().Queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    if (msg) *msg = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

// Sleeps until a source's descriptor or the wake pipe is readable (or a signal interrupts).
void Sleep() {
  std::vector<pollfd> fds;
  fds.reserve(Thread().Sources.size() + 1);
  if (wakePipe[0] >= 0) fds.push_back({wakePipe[0], POLLIN, 0});
  for (const Callback& c : Thread().Sources)
    if (c.Fd >= 0) fds.push_back({c.Fd, POLLIN, 0});
  if (fds.empty()) {
    pause();
    return;
  }
  poll(fds.data(), fds.size(), -1);
  DrainWakePipe();
}

int AddTo(Callbacks& list, std::function<void()> fn, int fd = -1) {
  int id = Thread().NextId++;
  list.push_back({id, std::move(fn), fd});
  return id;
}

void RemoveFrom(Callbacks& list, int id) {
  std::erase_if(list, [id](const Callback& c) { return c.Id == id; });
}

}  // namespace

bool PeekMessage(MSG* msg, HWND hwnd, std::uint16_t filterMin, std::uint16_t filterMax,
                 std::uint16_t flags) {
  bool remove = flags & PM_REMOVE;
  InstallSignalHandlers();
  PollSources();
  if (Take(msg, hwnd, filterMin, filterMax, remove)) return Thread().TookMessage = true;
  if (flags & PM_NOYIELD) return false;
  RunList(Thread().Idles);
  // What the idle handlers did may have brought something (a reply read along with events).
  PollSources();
  if (Take(msg, hwnd, filterMin, filterMax, remove)) return Thread().TookMessage = true;
  // The first empty poll after a message answers at once: a loop that stops once the queue is
  // empty (the launcher's wait after the started program's end) returns without a pause, and
  // without giving the processor away either (a yield on a loaded machine puts the menu's
  // return behind every other runnable task). Polls that keep finding nothing sleep until a
  // source has something.
  if (Thread().TookMessage) return Thread().TookMessage = false;
  Sleep();
  PollSources();
  return Thread().TookMessage = Take(msg, hwnd, filterMin, filterMax, remove);
}

bool GetMessage(MSG* msg, HWND hwnd, std::uint16_t filterMin, std::uint16_t filterMax) {
  while (!PeekMessage(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
  }
  return msg->message != WM_QUIT;
}

bool TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  std::uint16_t key = msg->wParam, ch = 0;
  if (key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || key == 0x20 ||
      (key >= '0' && key <= '9'))
    ch = key;
  else if (key >= 'A' && key <= 'Z')
    ch = key + ('a' - 'A');
  if (ch == 0) return false;
  return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

std::int32_t DispatchMessage(const MSG* msg) {
  if (!msg || msg->hwnd == 0) return 0;
  auto it = Thread().Windows.find(msg->hwnd);
  if (it == Thread().Windows.end()) return 0;
  // The procedure may release its own handle (a form that frees itself): call a copy.
  if (msg->message == WM_INPUT) {
    TInputProc input = it->second.Input;
    if (input) input(msg->input);
    return 0;
  }
  TWindowProc proc = it->second.Messages;
  return proc(*msg);
}

bool PumpMessage(MSG* msg, std::uint16_t flags) {
  if (!PeekMessage(msg, 0, 0, 0, flags | PM_REMOVE)) return false;
  if (msg->message != WM_QUIT) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return true;
}

bool PostMessage(HWND hwnd, std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  Thread().Queue.push_back(m);
  return true;
}

bool PostInput(HWND hwnd, const TInputEvent& input) {
  MSG m;
  m.hwnd = hwnd;
  m.message = WM_INPUT;
  m.time = Now();
  m.input = input;
  Thread().Queue.push_back(m);
  return true;
}

void PostQuitMessage(int exitCode) {
  PostMessage(0, WM_QUIT, static_cast<std::uint16_t>(exitCode), 0);
}

HWND AllocateWindowHandle(TWindowProc proc, TInputProc input) {
  auto& r = Thread();
  while (r.NextHwnd == 0 || r.Windows.count(r.NextHwnd)) ++r.NextHwnd;
  HWND h = r.NextHwnd++;
  r.Windows[h] = {std::move(proc), std::move(input)};
  return h;
}

void ReleaseWindowHandle(HWND hwnd) {
  Thread().Windows.erase(hwnd);
  std::erase_if(Thread().Queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

int AddMessageSource(std::function<void()> poll, int fd) {
  return AddTo(Thread().Sources, std::move(poll), fd);
}
void RemoveMessageSource(int id) {
  RemoveFrom(Thread().Sources, id);
}
void WakeMessageQueue() {
  if (wakePipe[1] < 0) return;
  int saved = errno;
  char b = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &b, 1);
  errno = saved;
}
int AddIdleHandler(std::function<void()> idle) {
  return AddTo(Thread().Idles, std::move(idle));
}
void RemoveIdleHandler(int id) {
  RemoveFrom(Thread().Idles, id);
}
