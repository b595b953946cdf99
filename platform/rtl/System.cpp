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

TFileStamp StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return {errno == ENOENT || errno == ENOTDIR ? TFileStamp::Missing : TFileStamp::Unreadable};
  return {TFileStamp::Present,
          static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned>(st.st_mode),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec)};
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

namespace {

std::string MakeDirs(const std::string& dir) {
  std::size_t pos = 1;
  for (;;) {
    pos = dir.find('/', pos);
    std::string part = dir.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return SysError("cannot create folder", part);
    if (pos == std::string::npos) break;
    ++pos;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "not a folder: " + dir;
  return {};
}

std::string DirOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string SysError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

namespace {

constexpr std::string_view kIntentMagic = "intent 1";

// A new file in dir under a temporary name, open for writing; the folder is made only when it
// is not there, so that the common case costs no mkdir at all.
int CreateTemporary(const std::string& dir, std::string_view prefix, std::string& tmp,
                    std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    tmp = dir + "/" + std::string(prefix) + "XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOENT || attempt > 0) break;
    if (std::string e = MakeDirs(dir); !e.empty()) {
      error = e;
      return -1;
    }
  }
  error = SysError("cannot write in", dir);
  return -1;
}

int WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The intent record: the magic, then each final path and the temporary that takes its place (an
// empty one for a file to remove), every field ending in NUL (a path may hold any other byte),
// then "end".
std::string IntentText(const std::vector<std::pair<std::string, std::string>>& moves) {
  std::string t(kIntentMagic);
  t += '\0';
  for (auto& [path, temp] : moves) {
    t += path;
    t += '\0';
    t += temp;
    t += '\0';
  }
  t += "end";
  t += '\0';
  return t;
}

// The renames a whole record names; none when it is anything else.
std::vector<std::pair<std::string, std::string>> IntentMoves(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) return {};
    fields.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (fields.size() < 2 || fields.front() != kIntentMagic || fields.back() != "end" ||
      fields.size() % 2 != 0)
    return {};
  std::vector<std::pair<std::string, std::string>> moves;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    moves.emplace_back(std::string(fields[i]), std::string(fields[i + 1]));
  return moves;
}

}  // namespace

std::string WriteFilesAtomic(const std::vector<TFileWrite>& files, std::string_view tempPrefix,
                             std::string_view intentName) {
  struct Step {
    const TFileWrite* File;
    std::string Temp;
    std::string Backup;    // a link to the file it replaces
    bool Replaces = true;  // false when there was no file (or none we could keep a link to)
    bool Placed = false;
    int Fd = -1;  // open until flushed
  };
  std::vector<Step> steps;
  steps.reserve(files.size());
  std::string intent;  // the intent record, once it is in place
  auto undo = [&] {
    // Taken back here, so the record must not carry the batch forward later.
    if (!intent.empty()) unlink(intent.c_str());
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (it->Fd >= 0) close(it->Fd);
      if (it->Placed) {
        if (!it->Backup.empty()) {
          if (rename(it->Backup.c_str(), it->File->Path.c_str()) == 0) it->Backup.clear();
        } else if (!it->Replaces && !it->File->Remove) {
          unlink(it->File->Path.c_str());
        }
      } else if (!it->Temp.empty()) {
        unlink(it->Temp.c_str());
      }
      if (!it->Backup.empty()) unlink(it->Backup.c_str());
    }
  };

  // First every new content in a temporary: a full disk or a size limit stops here, before
  // anything visible changed. All are written before any is flushed, so that the flushes of
  // one batch share the file system's commits.
  for (const TFileWrite& f : files) {
    if (f.Remove) {
      steps.push_back({&f, {}, {}, true, false, -1});
      continue;
    }
    std::string dir = DirOf(f.Path), tmp, e;
    int fd = CreateTemporary(dir, tempPrefix, tmp, e);
    if (fd < 0) {
      undo();
      return e;
    }
    steps.push_back({&f, tmp, {}, true, false, fd});
    int err = WriteAll(fd, f.Text);
    if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
    if (err != 0) {
      undo();
      return SysError("cannot write", f.Path, err);
    }
  }
  // A file that replaces one is flushed before it takes its place, so that a crash cannot leave
  // an empty file where a good one was. A new file is not: at worst a crash leaves it empty,
  // and a later start skips an empty item.
  for (Step& s : steps) {
    if (s.File->Remove) continue;
    struct stat st;
    s.Replaces = lstat(s.File->Path.c_str(), &st) == 0 || errno != ENOENT;
    int err = s.Replaces && fdatasync(s.Fd) != 0 ? errno : 0;
    if (close(s.Fd) != 0 && err == 0) err = errno;
    s.Fd = -1;
    if (err != 0) {
      undo();
      return SysError("cannot write", s.File->Path, err);
    }
  }
  // New files first, then those that replace one, so that nothing names a file before it is
  // there; removals last, once what named the files removed no longer does.
  std::stable_partition(steps.begin(), steps.end(), [](const Step& s) { return !s.Replaces; });
  std::stable_partition(steps.begin(), steps.end(), [](const Step& s) { return !s.File->Remove; });
  // Then the intent record, put in place in one rename beside the first file, in a folder that
  // is there: from then on the batch counts as done, and a writer killed while renaming is
  // finished by FinishFilesAtomic. Before it, a kill leaves only temporaries.
  if (steps.size() > 1 && !intentName.empty()) {
    std::vector<std::pair<std::string, std::string>> moves;
    for (const Step& s : steps) moves.emplace_back(s.File->Path, s.Temp);
    // Beside the first file; for removals alone, beside the first that is still there.
    std::string dir = DirOf(steps[0].File->Path), tmp, e;
    struct stat st;
    for (const Step& s : steps) {
      if (!s.File->Remove || lstat(s.File->Path.c_str(), &st) == 0) {
        dir = DirOf(s.File->Path);
        break;
      }
    }
    int fd = CreateTemporary(dir, tempPrefix, tmp, e);
    if (fd < 0) {
      undo();
      return e;
    }
    std::string path = dir + "/" + std::string(intentName);
    int err = WriteAll(fd, IntentText(moves));
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
      unlink(tmp.c_str());
      undo();
      return SysError("cannot write", path, err);
    }
    intent = path;
  }
  // Into place, keeping a link to each file replaced until all are, so that a rename that
  // fails can be taken back; the last needs none, as nothing comes after it.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    if (s.Replaces && i + 1 < steps.size()) {
      std::string backup = s.Temp + "b";
      if (link(s.File->Path.c_str(), backup.c_str()) == 0 ||
          (errno == EEXIST && unlink(backup.c_str()) == 0 &&
           link(s.File->Path.c_str(), backup.c_str()) == 0))
        s.Backup = backup;
    }
    if (s.File->Remove) {
      if (unlink(s.File->Path.c_str()) != 0 && errno != ENOENT) {
        std::string e = SysError("cannot remove", s.File->Path);
        undo();
        return e;
      }
    } else if (rename(s.Temp.c_str(), s.File->Path.c_str()) != 0) {
      std::string e = SysError("cannot write", s.File->Path);
      undo();
      return e;
    }
    s.Placed = true;
  }
  if (!intent.empty()) unlink(intent.c_str());
  for (const Step& s : steps)
    if (!s.Backup.empty()) unlink(s.Backup.c_str());
  return {};
}

std::string FinishFilesAtomic(
    const std::string& intentPath,
    const std::function<bool(const std::string& path, const std::string& temp)>& accepts) {
  // Only a record this user wrote: never one left by another, nor a link.
  TCappedRead record = ReadRegularFileCapped(intentPath, 16 << 20, true);
  if (record.Outcome == TCappedRead::Missing) return {};
  if (record.Outcome != TCappedRead::Read) return "cannot read " + intentPath;
  std::vector<std::pair<std::string, std::string>> moves = IntentMoves(record.Bytes);
  for (auto& [path, temp] : moves)
    if (!accepts(path, temp)) moves.clear();  // a record not of ours moves nothing
  std::string error;
  for (auto& [path, temp] : moves) {
    if (temp.empty()) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT && error.empty())
        error = SysError("cannot finish removing", path);
      continue;
    }
    struct stat st;
    // A temporary that is gone was renamed before the kill.
    if (lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (rename(temp.c_str(), path.c_str()) != 0 && error.empty())
      error = SysError("cannot finish writing", path);
  }
  if (error.empty()) unlink(intentPath.c_str());
  return error;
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
