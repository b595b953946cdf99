#pragma once
// The message queue of the program's one thread. Window-system input waits in it, typed, for
// the form it belongs to, in its turn among the messages that parts of the platform post (a
// started program that ended). An empty poll sleeps on its sources' descriptors until one of them
// has something, so a program that waits costs nothing; it works with no window too.
#include <cstdint>
#include <functional>

#include "platform/messages/InputEvent.h"

using HWND = std::uint16_t;  // 0: no window (a message for the thread)

// The record's point, 16-bit as the record stores it.
struct POINT {
  std::int16_t x = 0, y = 0;
};

struct MSG {
  HWND hwnd = 0;
  std::uint16_t message = 0;
  std::uint16_t wParam = 0;
  std::int32_t lParam = 0;
  std::uint32_t time = 0;  // milliseconds since start
  POINT pt;
  // WM_INPUT: the window's input, carried whole by the message and by every copy of it.
  TInputEvent input;
};

// The messages the program and the queue use. WM_INPUT is a window's input (PostInput) as the
// loop sees it: DispatchMessage hands its record to the window's input procedure.
constexpr std::uint16_t WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_KEYDOWN = 0x0100, WM_CHAR = 0x0102,
                        WM_INPUT = 0x00FF, WM_USER = 0x0400;
// Posted (to no window) when a program started through the shell has ended; wParam is its
// instance handle.
constexpr std::uint16_t WM_PROCESSENDED = 0x8001;

constexpr std::uint16_t PM_NOREMOVE = 0, PM_REMOVE = 1, PM_NOYIELD = 2;

// The first poll makes SIGTERM and SIGINT a WM_QUIT with code 0 from then on; before it they end
// the program as usual.
// Takes the next message (of hwnd, or of all windows and the thread when hwnd is 0, within
// [filterMin, filterMax] unless both are 0). On an empty queue without PM_NOYIELD it waits,
// except the first empty poll after a message, which answers false at once; later ones sleep
// until a source has something (an event, a program's end, a signal) and answer false if that
// was no message.
bool PeekMessage(MSG* msg, HWND hwnd, std::uint16_t filterMin, std::uint16_t filterMax,
                 std::uint16_t flags);
// Waits for the next message; false when it is WM_QUIT.
bool GetMessage(MSG* msg, HWND hwnd, std::uint16_t filterMin, std::uint16_t filterMax);
// Key messages that carry a character also post WM_CHAR; true when one was posted.
bool TranslateMessage(const MSG* msg);
// Hands the message to its window's procedure; 0 when it has none.
std::int32_t DispatchMessage(const MSG* msg);
// One turn of every message loop: takes the next message (PeekMessage with PM_REMOVE and
// flags) and translates and dispatches it unless it is WM_QUIT, which is left in *msg for the
// loop to end as it must. False when there was no message.
bool PumpMessage(MSG* msg, std::uint16_t flags = 0);
bool PostMessage(HWND hwnd, std::uint16_t message, std::uint16_t wParam, std::int32_t lParam);
// Queues input for hwnd in its turn among the messages; it stays typed up to the window.
bool PostInput(HWND hwnd, const TInputEvent& input);
void PostQuitMessage(int exitCode);

// For the platform's window layer: a window's procedure, and the one that takes its input.
using TWindowProc = std::function<std::int32_t(const MSG&)>;
using TInputProc = std::function<void(const TInputEvent&)>;
HWND AllocateWindowHandle(TWindowProc proc, TInputProc input = nullptr);
void ReleaseWindowHandle(HWND hwnd);

// For the platform's event sources: polled on every PeekMessage before the queue is looked at;
// a source posts what it has found. fd, when not -1, becomes readable when the source has
// something; a source without one wakes the sleep itself through WakeMessageQueue. Nothing
// else ends the sleep: there is no timer. Returns an id for RemoveMessageSource.
int AddMessageSource(std::function<void()> poll, int fd = -1);
void RemoveMessageSource(int id);
// Ends the current or the next sleep of an empty poll. Safe in a signal handler.
void WakeMessageQueue();
// Run before an empty poll waits: windows repaint and present what changed.
int AddIdleHandler(std::function<void()> idle);
void RemoveIdleHandler(int id);
