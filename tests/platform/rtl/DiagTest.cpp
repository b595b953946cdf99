/*
 * Checks the text that Diag and DiagF write by pointing standard error at a pipe during the call
 * and reading the pipe afterwards.
 */
#include "platform/rtl/Diag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Runs f with stderr sent into a pipe and returns what it wrote.
template <class F>
std::string CapturedStderr(F f) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // Descriptor 2 now holds the write end; a second open copy would keep the read loop below from
  // reaching end of file.
  close(fds[1]);
  f();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  return out;
}

TEST(Diag, StartsWithTheProgramNameAndKeepsToOneLine) {
  EXPECT_EQ(ProgramName(), "rtl_test");
  EXPECT_EQ(CapturedStderr([] { Diag("bad\nline\x1b"); }), "rtl_test: bad?line?\n");
  EXPECT_EQ(CapturedStderr([] { DiagF("%s=%d", "x", 3); }), "rtl_test: x=3\n");
}

}  // namespace
