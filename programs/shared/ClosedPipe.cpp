#include "programs/shared/ClosedPipe.h"

#include <signal.h>

namespace {
void Ignore(int) {}
}  // namespace

void SurviveClosedPipes() {
  // Caught rather than ignored: an ignored SIGPIPE stays ignored across exec, and a program
  // started by any way that does not reset it (the launcher does) would inherit it, so that a
  // pipeline in it would not end as it should. A caught one is reset by exec itself.
  struct sigaction action {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}
