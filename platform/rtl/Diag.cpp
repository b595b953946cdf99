/*
 * Each line goes to standard error without stdio: DiagF formats into a buffer of the measured size
 * and passes the text to Diag, which puts the name kept by ProgramName in front.
 */
#include "platform/rtl/Diag.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

const std::string& ProgramName() {
  static const std::string name = [] {
    std::string n = program_invocation_short_name ? program_invocation_short_name : "";
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".exe") == 0) n.resize(n.size() - 4);
    return n.empty() ? std::string("tzv11") : n;
  }();
  return name;
}

void Diag(const std::string& text) {
  std::string line = ProgramName() + ": ";
  // The cast matters where char is signed: without it bytes from 0x80 up would count as below 0x20
  // and become '?'.
  for (char c : text) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  line += '\n';
  // Unbuffered and whole: a line never mixes with another process's on a shared stderr.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void DiagF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so it works on a copy and args is kept for the second pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(args);
  Diag(text);
}
