#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/Messages.h"

namespace {

void Drain() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
  }
}

TEST(Messages, PostedMessagesComeBackInOrderAndFiltered) {
  Drain();
  PostMessage(3, WM_USER, 1, 10);
  PostMessage(4, WM_USER + 1, 2, 20);
  PostMessage(3, WM_CLOSE, 3, 30);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 4, 0, 0, PM_REMOVE));  // only window 4
  EXPECT_EQ(m.wParam, 2);
  ASSERT_TRUE(PeekMessage(&m, 0, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));  // range, left in place
  EXPECT_EQ(m.wParam, 3);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(m.lParam, 10);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_CLOSE);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST(Messages, GetMessageIsFalseForTheQuitWithItsCode) {
  Drain();
  PostMessage(0, WM_USER, 0, 0);
  PostQuitMessage(7);
  MSG m;
  EXPECT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7);
}

TEST(Messages, DispatchReachesTheWindowProcedureWhichMayReleaseItself) {
  Drain();
  std::vector<std::uint16_t> got;
  HWND h = 0;
  h = AllocateWindowHandle([&](const MSG& m) {
    got.push_back(m.message);
    if (m.message == WM_CLOSE) ReleaseWindowHandle(h);
    return 5;
  });
  ASSERT_NE(h, 0);
  MSG m;
  m.hwnd = h;
  m.message = WM_KEYDOWN;
  m.wParam = 0x0D;
  EXPECT_EQ(DispatchMessage(&m), 5);
  EXPECT_TRUE(TranslateMessage(&m));  // Enter carries a character
  ASSERT_TRUE(PeekMessage(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_CHAR);
  EXPECT_EQ(m.wParam, 0x0D);
  m.message = WM_CLOSE;
  EXPECT_EQ(DispatchMessage(&m), 5);
  EXPECT_EQ(DispatchMessage(&m), 0);  // released: no procedure any more
  EXPECT_EQ(got, (std::vector<std::uint16_t>{WM_KEYDOWN, WM_CLOSE}));
}

TEST(Messages, PumpDispatchesAndTranslatesButLeavesTheQuitToTheLoop) {
  Drain();
  std::vector<std::uint16_t> got;
  HWND h = AllocateWindowHandle([&](const MSG& m) {
    got.push_back(m.message);
    return 0;
  });
  PostMessage(h, WM_KEYDOWN, 'A', 0);
  PostQuitMessage(4);
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, PM_NOYIELD));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  // The character the key carries is queued behind the quit, which is taken but not handed on.
  ASSERT_TRUE(PumpMessage(&m, PM_NOYIELD));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 4);
  ASSERT_TRUE(PumpMessage(&m, PM_NOYIELD));
  EXPECT_EQ(m.message, WM_CHAR);
  EXPECT_FALSE(PumpMessage(&m, PM_NOYIELD));
  EXPECT_EQ(got, (std::vector<std::uint16_t>{WM_KEYDOWN, WM_CHAR}));
  ReleaseWindowHandle(h);
}

TEST(Messages, SourcesRunOnEveryPollAndIdleOnlyWhenThePollMayWait) {
  Drain();
  int polls = 0, idles = 0;
  int src = AddMessageSource([&] {
    if (++polls == 3) PostMessage(0, WM_USER, 9, 0);
  });
  int idle = AddIdleHandler([&] { ++idles; });
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(idles, 0);
  // Empty at first, so the idle handlers run, the sources are polled again and the message
  // posted then is found without sleeping.
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 9);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(idles, 1);
  RemoveMessageSource(src);
  RemoveIdleHandler(idle);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(polls, 3);
}

// An empty poll sleeps without spinning until a source's descriptor or a wake-up says there is
// something; then the sources are polled and what they posted is taken.
TEST(Messages, AnEmptyPollSleepsUntilASourceHasSomething) {
  for (bool useFd : {true, false}) {
    SCOPED_TRACE(useFd ? "descriptor" : "wake-up");
    Drain();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int polls = 0;
    int src = AddMessageSource(
        [&] {
          ++polls;
          char c;
          if (useFd ? read(p[0], &c, 1) == 1 : polls > 6) PostMessage(0, WM_USER, 4, 0);
        },
        useFd ? p[0] : -1);
    ASSERT_EQ(fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    MSG m;
    PostMessage(0, WM_USER, 1, 0);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));  // right after a message: at once
    auto start = std::chrono::steady_clock::now();
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (useFd) {
        ASSERT_EQ(write(p[1], "x", 1), 1);
      } else {
        WakeMessageQueue();
      }
    });
    int before = polls, empty = 0;
    while (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) ++empty;
    later.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    EXPECT_EQ(m.wParam, 4);
    EXPECT_LE(empty, 1);  // slept once, not in slices
    EXPECT_LE(polls - before, 4);
    RemoveMessageSource(src);
    close(p[0]);
    close(p[1]);
  }
}

TEST(Messages, TerminationSignalsBecomeAQuitWithCodeZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    Drain();
    std::raise(sig);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << sig;
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0);
  }
}

// Until the first poll the signals keep their default action: a program that links the queue but
// never waits on it (formc) ends at the first Ctrl-C. Each case runs in a fresh process that has
// not polled.
TEST(MessagesDeathTest, BeforeTheFirstPollATerminationSignalEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM})
    EXPECT_EXIT(std::raise(sig), testing::KilledBySignal(sig), "") << sig;
}

// Input stays typed through the queue: taken in its turn among the messages and handed whole
// to the window's input procedure (values beyond 16 bits too), and a key is not translated into
// a character. Each message carries its own record: several inputs queued, and taken, before
// any is dispatched each reach the window as they were posted, in whatever order they are
// dispatched, as often as a copy of the message is.
TEST(Messages, EachInputMessageCarriesItsOwnRecord) {
  Drain();
  std::vector<std::string> got;
  auto procs = [&](const char* name) {
    return AllocateWindowHandle(
        [&got, name](const MSG& m) {
          got.push_back(std::string(name) + " message " + std::to_string(m.message));
          return 0;
        },
        [&got, name](const TInputEvent& e) {
          got.push_back(std::string(name) + " " + std::to_string(static_cast<int>(e.Kind)) + " " +
                        std::to_string(e.X) + "," + std::to_string(e.Y) + " key " +
                        std::to_string(e.Key) + " mods " + std::to_string(e.Mods) +
                        (e.Double ? " double" : ""));
        });
  };
  HWND a = procs("a"), b = procs("b");
  TInputEvent press;
  press.Kind = TInputKind::MouseDown;
  press.X = -3, press.Y = 70000;
  press.Double = true;
  TInputEvent key;
  key.Kind = TInputKind::KeyDown;
  key.Key = 0x0D;
  key.Mods = kModShift | kModAlt;
  TInputEvent move;
  move.Kind = TInputKind::MouseMove;
  move.X = 12, move.Y = 34;
  PostInput(a, press);
  PostMessage(a, WM_USER, 0, 0);
  PostInput(b, key);
  PostInput(a, move);
  std::vector<MSG> taken;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) taken.push_back(m);
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_TRUE(got.empty());  // nothing is handed on while taken
  EXPECT_EQ(taken[0].message, WM_INPUT);
  EXPECT_EQ(taken[0].hwnd, a);
  EXPECT_EQ(taken[2].hwnd, b);
  for (int i : {3, 0, 2, 1, 0}) {
    EXPECT_FALSE(TranslateMessage(&taken[static_cast<std::size_t>(i)]));
    EXPECT_EQ(DispatchMessage(&taken[static_cast<std::size_t>(i)]), 0);
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{"a 2 12,34 key 0 mods 0", "a 0 -3,70000 key 0 mods 0 double",
                                      "b 3 0,0 key 13 mods 5", "a message 1024",
                                      "a 0 -3,70000 key 0 mods 0 double"}));
  // A window released with its input still queued takes none of it.
  PostInput(a, press);
  PostInput(b, key);
  ReleaseWindowHandle(a);
  got.clear();
  while (PumpMessage(&m, PM_NOYIELD)) {
  }
  EXPECT_EQ(got, (std::vector<std::string>{"b 3 0,0 key 13 mods 5"}));
  ReleaseWindowHandle(b);
}

}  // namespace
