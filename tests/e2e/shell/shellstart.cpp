// Starts a file through ShellExecute with a show command and waits for its end:
// shellstart FILE DIRECTORY SHOW. Exit code 0 when it started and ended, else the shell's code.
#include <cstdlib>

#include "platform/messages/Messages.h"
#include "platform/shell/ShellApi.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  std::uint16_t h = ShellExecute(0, nullptr, ShortString::FromUtf8(argv[1]), ShortString(),
                                 ShortString::FromUtf8(argv[2]), std::atoi(argv[3]));
  if (h < 32) return h;
  while (GetModuleUsage(h) != 0) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  return 0;
}
