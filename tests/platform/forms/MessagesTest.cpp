/*
 * Exercises a Windows-style message queue: posting and filtered peeking, the quit message,
 * dispatch to window procedures, polled sources with idle handlers, and termination signals. The
 * last test decodes a small icon and does not touch the queue. Messages outlive the test that
 * posted them, so the queue tests drain the queue before they post or raise anything.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/forms/Messages.h"
#include "platform/forms/TIcon.h"

namespace {

// PM_NOYIELD makes the last, empty peek return at once, without waiting or running idle handlers.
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
  // Taking the second message out by its window must leave the other two in their order. The
  // wParam values 1 to 3 tell which message came back.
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
  // False means quit, but the message is still filled in, and its wParam carries the exit code.
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7);
}

TEST(Messages, DispatchReachesTheWindowProcedureWhichMayReleaseItself) {
  Drain();
  std::vector<std::uint16_t> got;
  HWND h = 0;
  // The procedure captures h by reference because it needs its own handle, which is known only
  // once this call returns. It releases itself while it is running, and its result must still
  // reach the caller of DispatchMessage.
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
  // Translating posts a separate WM_CHAR to the same window, which the next peek takes out.
  EXPECT_TRUE(TranslateMessage(&m));  // Enter carries a character
  ASSERT_TRUE(PeekMessage(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_CHAR);
  EXPECT_EQ(m.wParam, 0x0D);
  m.message = WM_CLOSE;
  EXPECT_EQ(DispatchMessage(&m), 5);
  EXPECT_EQ(DispatchMessage(&m), 0);  // released: no procedure any more
  EXPECT_EQ(got, (std::vector<std::uint16_t>{WM_KEYDOWN, WM_CLOSE}));
}

TEST(Messages, SourcesRunOnEveryPollAndIdleOnlyWhenThePollMayWait) {
  Drain();
  int polls = 0, idles = 0;
  // The first peek polls once. The second polls, finds nothing, runs the idle handler, waits and
  // polls again; that third poll posts the message.
  int src = AddMessageSource([&] {
    if (++polls == 3) PostMessage(0, WM_USER, 9, 0);
  });
  int idle = AddIdleHandler([&] { ++idles; });
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(idles, 0);
  // Empty at first, so it waits its slice, polls again and finds the posted message.
  EXPECT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 9);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(idles, 1);
  // Both lambdas refer to locals of this test, so they must be removed before it ends.
  RemoveMessageSource(src);
  RemoveIdleHandler(idle);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(polls, 3);
}

TEST(Messages, TerminationSignalsBecomeAQuitWithCodeZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    Drain();
    // Without a handler in place, either signal would by default end the test process.
    std::raise(sig);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)) << sig;
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0);
  }
}

// A 2x2 4-bit icon: colours 1 and 2, the bottom-right pixel masked out.
TEST(Icon, DecodesColoursAndMask) {
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 16, 0, 1, 0, 4, 0};
  std::vector<std::uint8_t> img = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 4, 0};
  img.resize(40, 0);
  std::uint8_t palette[16][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
  img.insert(img.end(), &palette[0][0], &palette[0][0] + 64);
  // Rows bottom-up, 4 bytes each: bottom row (2, 1), top row (1, 2).
  img.insert(img.end(), {0x21, 0, 0, 0, 0x12, 0, 0, 0});
  img.insert(img.end(), {0x40, 0, 0, 0, 0x00, 0, 0, 0});  // mask: bottom row's right pixel
  auto put32 = [&](std::uint32_t v) {
    // Writes the number with its lowest byte first.
    for (int i = 0; i < 4; ++i) ico.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(img.size()));
  // The image starts after the 14 bytes already in ico and the two 4-byte numbers: 14 + 8 = 22.
  put32(22);
  ico.insert(ico.end(), img.begin(), img.end());
  TIcon icon;
  icon.SetData(ico);
  std::vector<std::uint32_t> argb;
  int w, h;
  ASSERT_TRUE(icon.Decode(argb, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Rows come out top first. The masked pixel keeps its colour but has alpha 0.
  EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0x00FF0000}));
  // Data cut off this early must make Decode return false.
  icon.SetData({0, 0, 1, 0});
  EXPECT_FALSE(icon.Decode(argb, w, h));
}

}  // namespace
