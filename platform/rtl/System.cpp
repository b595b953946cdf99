#include "platform/rtl/System.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
std::vector<TExitProc>& ExitProcs() {
  static std::vector<TExitProc> procs;
  return procs;
}
void RunExitProcs() {
  auto& procs = ExitProcs();
  while (!procs.empty()) {
    TExitProc p = procs.back();
    procs.pop_back();
    p();
  }
}
}  // namespace

int FileMode = 2;

void AddExitProc(TExitProc proc) {
  // The list is built before the handler is registered, so that it is destroyed after it ran.
  auto& procs = ExitProcs();
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RunExitProcs); });
  procs.push_back(proc);
}

void Halt(int exitCode) {
  std::exit(exitCode);
}  // atexit runs the exit procedures

bool FileExistsUtf8(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TCappedRead ReadRegularFileCapped(const std::string& path, std::size_t max, bool ownOnly) {
  TCappedRead r;
  int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (ownOnly ? O_NOFOLLOW : 0));
  if (fd < 0) {
    r.Errno = errno;
    r.Outcome = errno == ENOENT ? TCappedRead::Missing : TCappedRead::CannotOpen;
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    r.Outcome = TCappedRead::NotRegular;
    return r;
  }
  if (ownOnly && st.st_uid != geteuid()) {
    close(fd);
    r.Errno = EACCES;
    r.Outcome = TCappedRead::CannotOpen;
    return r;
  }
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > max) break;
      bytes.resize(std::min(bytes.size() * 2, max + 1));
    }
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.Errno = errno;
      r.Outcome = TCappedRead::CannotRead;
      close(fd);
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got > max) {
    r.Outcome = TCappedRead::TooLarge;
    return r;
  }
  bytes.resize(got);
  r.Bytes = std::move(bytes);
  return r;
}

std::optional<std::string> XdgUserDir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return std::string(v);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/')
    home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    home = pw->pw_dir;
  else
    return std::nullopt;
  return home + (home.back() == '/' ? "" : "/") + fallback;
}

bool FileExists(const ShortString& name) {
  return FileExistsUtf8(name.ToUtf8());
}

void AssignFile(TUntypedFile& f, const ShortString& name) {
  f.Name = name.ToUtf8();
  f.Fd = -1;
}

namespace {
// The read-only attribute of the suite's own system is, here, a mode with no write bit at all.
bool ReadOnlyAttribute(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

int ResetNoRaise(TUntypedFile& f, int recSize) {
  static constexpr int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  int mode = (FileMode >= 0 && FileMode <= 2) ? FileMode : 2;
  if (f.Name.empty()) return ENOENT;
  int fd = open(f.Name.c_str(), kFlags[mode] | O_CLOEXEC);
  // Reading and writing: where writing is refused only because of who asks, how the file
  // system is mounted or because the program is running, the file is open for reading all
  // the same; the read-only attribute alone refuses it.
  if (fd < 0 && mode == 2 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    fd = open(f.Name.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (mode == 2 && ReadOnlyAttribute(st)))) {
    close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  f.Fd = fd;
  f.RecSize = recSize;
  return 0;
}

void CloseFile(TUntypedFile& f) {
  if (f.Fd < 0) throw EInOutError(103, "File not open");  // the run time's "file not open"
  int fd = f.Fd;
  f.Fd = -1;
  if (close(fd) != 0) throw EInOutError(errno, std::string("close: ") + std::strerror(errno));
}
