#include "programs/shared/ClosedPipe.h"

#include <signal.h>

namespace {
void Ignore(int) {}
}  // namespace

void SurviveClosedPipes() {
  // Caught rather than ignored: an ignored SIGPIPE would stay ignored across exec in every suite
  // program the menu starts, and a pipeline in one of them would then not end as it should.
  struct sigaction action {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}
