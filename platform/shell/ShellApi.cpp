#include "platform/shell/ShellApi.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/CommandWords.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/NoCaseFind.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/SameText.h"
#include "platform/rtl/System.h"
#include "platform/rtl/WinePrefix.h"

extern char** environ;

namespace {

struct Entry {
  pid_t Pid = 0;
  bool Running = false;
  int Show = 0;
  std::string Document;  // the file xdg-open was given; empty for a program
  bool NotOpened = false;
};

// Handles are handed out round-robin from 32 so that a handle that just ended is not reused
// at once; a running entry is never reused.
struct ProcessTable {
  std::unordered_map<std::uint16_t, Entry> Entries;
  std::vector<std::uint16_t> Running;
  std::uint16_t Next = 32;
  bool SourceAdded = false;

  std::optional<std::uint16_t> Allocate() {
    for (unsigned tries = 0; tries < 0x10000u - 32u; ++tries) {
      std::uint16_t h = Next;
      Next = (Next == 0xFFFF) ? 32 : static_cast<std::uint16_t>(Next + 1);
      auto it = Entries.find(h);
      if (it == Entries.end() || !it->second.Running) return h;
    }
    return std::nullopt;
  }
};

ProcessTable& Table() {
  static ProcessTable table;
  return table;
}

// Reaps the entry's process if it has ended; only our own pids are waited for, so children
// that other code started are left alone.
void Reap(std::uint16_t handle, Entry& e) {
  if (!e.Running) return;
  int status = 0;
  pid_t r = waitpid(e.Pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return;
  // r == pid: ended; ECHILD: someone else reaped it (or SIGCHLD is ignored): ended as well.
  e.Running = false;
  // xdg-open takes a document it then cannot open (its application needs a terminal, there is
  // none) and says so only in its exit status.
  if (r == e.Pid && !e.Document.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    e.NotOpened = true;
    Diag("ShellExecute: xdg-open could not open \"" + e.Document + "\": " +
         (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : std::string("killed by signal ") + std::to_string(WTERMSIG(status))));
  }
  PostMessage(0, WM_PROCESSENDED, handle, 0);
}

// A child's end wakes the queue's sleep, so the end is seen at once. Nothing is reaped here:
// PollChildren does that for our own pids only.
void OnChildSignal(int) {
  WakeMessageQueue();
}

void InstallChildSignal() {
  struct sigaction old = {};
  if (sigaction(SIGCHLD, nullptr, &old) != 0) return;
  if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;  // someone else's
  struct sigaction sa = {};
  sa.sa_handler = OnChildSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

void PollChildren() {
  ProcessTable& t = Table();
  for (std::size_t i = 0; i < t.Running.size();) {
    std::uint16_t h = t.Running[i];
    Entry& e = t.Entries[h];
    Reap(h, e);
    if (e.Running) {
      ++i;
    } else {
      t.Running[i] = t.Running.back();
      t.Running.pop_back();
    }
  }
}

std::uint16_t Refuse(std::uint16_t code, const std::string& name, const std::string& why) {
  Diag("ShellExecute: cannot start \"" + name + "\": " + why);
  return code;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(const std::string& path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return JoinPath(cwd, path);
}

// The start directory first, so that a suite program runs from the folder the suite names.
std::optional<std::string> FindBareName(const std::string& name, const std::string& start) {
  return FindBesideProgramThenPath(name, FileExistsUtf8, {start.empty() ? start : Absolute(start)});
}

// The first bytes of a file, fewer when it is shorter; nullopt when it cannot be read.
std::optional<std::string> ReadAt(const std::string& path, off_t at, std::size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(size, '\0');
  ssize_t n = pread(fd, bytes.data(), size, at);
  close(fd);
  if (n < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// A Windows program that only a 32-bit wine runs: 16-bit (NE), DOS and 32-bit PE programs.
bool NeedsWine32(const std::string& path) {
  auto dos = ReadAt(path, 0, 64);
  if (!dos || dos->size() < 64) return true;
  std::uint32_t at = 0;
  std::memcpy(&at, dos->data() + 0x3c, 4);  // e_lfanew, little-endian like the machine
  auto header = ReadAt(path, at, 6);
  if (!header || header->size() < 6) return true;
  if (header->compare(0, 4, std::string("PE\0\0", 4)) != 0) return true;
  auto machine = static_cast<std::uint16_t>(static_cast<unsigned char>((*header)[4]) |
                                            static_cast<unsigned char>((*header)[5]) << 8);
  return machine != 0x8664 && machine != 0xAA64;
}

// Debian's wine is a script choosing between lib/wine/wine (from wine32) and lib/wine/wine64;
// with the 64-bit one alone, 32-bit and 16-bit programs cannot run. Elsewhere wine decides.
bool LacksWine32(const std::string& found) {
  char resolved[PATH_MAX];
  if (!realpath(found.c_str(), resolved)) return false;
  const std::string wine = resolved;
  auto head = ReadAt(wine, 0, 2);
  if (!head || *head != "#!") return false;
  std::string bin = wine.substr(0, wine.rfind('/'));
  std::string lib = bin.substr(0, bin.rfind('/')) + "/lib/wine/";
  return access((lib + "wine").c_str(), X_OK) != 0 && access((lib + "wine64").c_str(), X_OK) == 0;
}

// A 64-bit prefix made while only the 64-bit wine was there has no 32-bit Windows folder
// (syswow64) and does not get one later; wine then fails at once for a 16- or 32-bit program
// with the same exit status a program may give, so the prefix is looked at before the start. A
// prefix not made yet is made by this start, with the wine there is now.
bool PrefixLacksWine32(std::string& prefixShown) {
  std::optional<std::string> prefix = WinePrefix();
  if (!prefix) return false;
  auto head = ReadAt(*prefix + "system.reg", 0, 4096);
  if (!head || head->find("#arch=win64") == std::string::npos) return false;
  std::string windows = PathNoCase(PathNoCase(*prefix, "drive_c"), "windows");
  prefixShown = *prefix;
  return !FileExistsUtf8(PathNoCase(PathNoCase(windows, "syswow64"), "kernel32.dll"));
}

TWineLack lastWineLack = TWineLack::None;

// What a helper writes on its standard output, its standard error dropped.
std::string Output(std::vector<std::string> args) {
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipes[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(pipes[0], buf, sizeof buf)) != 0) {
      if (n > 0)
        out.append(buf, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipes[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Whether the desktop has an application for the document's type, as xdg-open would choose
// it; asked before the start so that a document nothing opens is refused like on Windows.
bool HasAssociation(const std::string& path) {
  auto mime = FindOnPath("xdg-mime", IsExecutableFile);
  if (!mime) return true;  // xdg-open alone decides
  std::string type = Output({*mime, "query", "filetype", path});
  return !type.empty() && !Output({*mime, "query", "default", type}).empty();
}

// wine's start: /wait keeps it until the program has ended; /min and /max are the show
// commands it can pass on (a Windows program sees 1, 2 or 3).
const char* WineShowOption(int show) {
  switch (show) {
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      return "/min";
    case SW_SHOWMAXIMIZED:
      return "/max";
    default:
      return nullptr;
  }
}

std::uint16_t SpawnErrorCode(int err) {
  switch (err) {
    case ENOENT:
    case ENAMETOOLONG:
    case ELOOP:
      return SE_ERR_FNF;
    case ENOTDIR:
      return SE_ERR_PNF;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return SE_ERR_OOM;
    case ENOEXEC:
      return SE_ERR_BADFORMAT;
    default:
      return SE_ERR_ACCESSDENIED;
  }
}

enum class Kind { Native, Windows, Document };

}  // namespace

std::uint16_t ShellExecute(HWND /*window*/, const char* operation, const ShortString& file,
                           const ShortString& parameters, const ShortString& directory, int show) {
  const std::string name = file.ToUtf8();
  lastWineLack = TWineLack::None;
  if (name.empty()) return Refuse(SE_ERR_FNF, name, "no file name");
  if (operation && *operation && !SameText(operation, "open"))
    return Refuse(SE_ERR_NOASSOC, name, std::string("no \"") + operation + "\" action");

  // Resolved to an absolute path, so that the start directory cannot change which file runs
  // and no name can be taken for an option by wine or xdg-open.
  const std::string dir = directory.ToUtf8();
  std::string path;
  if (name.find('/') == std::string::npos) {
    auto found = FindBareName(name, dir);
    if (!found)
      return Refuse(SE_ERR_FNF, name,
                    dir.empty() ? "not found beside the program or on PATH"
                                : "not found in \"" + dir + "\", beside the program or on PATH");
    path = *found;
  } else {
    path = Absolute(name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      int err = errno;
      if (err == EACCES) return Refuse(SE_ERR_ACCESSDENIED, name, std::strerror(err));
      std::string parent = path.substr(0, path.rfind('/'));
      if (err == ENOTDIR || !IsDirectory(parent.empty() ? "/" : parent))
        return Refuse(SE_ERR_PNF, name, "directory not found");
      return Refuse(SE_ERR_FNF, name, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) return Refuse(SE_ERR_FNF, name, "not a regular file");
  }

  if (!dir.empty() && !IsDirectory(dir))
    return Refuse(SE_ERR_PNF, name, "start directory \"" + dir + "\" not found");

  char magic[2] = {0, 0};
  bool readable = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    readable = read(fd, magic, 2) >= 0;
    close(fd);
  }
  // A program of this system that we may not run is refused, not opened as a document.
  const bool program =
      readable && ((magic[0] == '\x7f' && magic[1] == 'E') || (magic[0] == '#' && magic[1] == '!'));
  Kind kind;
  if (readable && magic[0] == 'M' && magic[1] == 'Z')
    kind = Kind::Windows;
  else if (access(path.c_str(), X_OK) == 0)
    kind = Kind::Native;
  else if (readable && !program)
    kind = Kind::Document;
  else
    return Refuse(SE_ERR_ACCESSDENIED, name, readable ? "not executable" : "access denied");

  std::vector<std::string> args;
  if (kind == Kind::Windows) {
    auto wine = FindOnPath("wine", IsExecutableFile);
    std::string prefix;
    if (!wine) {
      lastWineLack = TWineLack::Wine;
      return Refuse(SE_ERR_BADFORMAT, name, "a Windows program and no wine on PATH");
    }
    if (NeedsWine32(path) && LacksWine32(*wine)) {
      lastWineLack = TWineLack::Wine32;
      return Refuse(SE_ERR_BADFORMAT, name, "a 16- or 32-bit Windows program and no 32-bit wine");
    }
    if (NeedsWine32(path) && PrefixLacksWine32(prefix)) {
      lastWineLack = TWineLack::PrefixWine32;
      return Refuse(SE_ERR_BADFORMAT, name,
                    "a 16- or 32-bit Windows program, and the Wine prefix " + prefix +
                        " was made before the 32-bit wine was installed (it has no "
                        "drive_c/windows/syswow64/kernel32.dll); make it again");
    }
    args = {*wine, "start", "/wait"};
    if (const char* option = WineShowOption(show)) args.push_back(option);
    args.push_back("/unix");
    args.push_back(path);
  } else if (kind == Kind::Document) {
    auto opener = FindOnPath("xdg-open", IsExecutableFile);
    if (!opener) return Refuse(SE_ERR_NOASSOC, name, "no xdg-open on PATH to open it with");
    if (!HasAssociation(path)) return Refuse(SE_ERR_NOASSOC, name, "no application opens it");
    args = {*opener, path};
  } else {
    args = {path};
  }
  if (kind != Kind::Document)
    for (std::string& w : SplitCommandWords(parameters.ToUtf8())) args.push_back(std::move(w));

  ProcessTable& table = Table();
  auto handle = table.Allocate();
  if (!handle) return Refuse(SE_ERR_OOM, name, "too many running programs");

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  char** env = environ;
  if (kind == Kind::Windows) {
    const std::string prefix = std::string(kShowCommandVariable) + "=";
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    envStore.push_back(prefix + std::to_string(show));
    envp.push_back(envStore.back().data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Whatever descriptors others opened without O_CLOEXEC stay with us.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Refuse(SpawnErrorCode(rc), name, std::strerror(rc));

  table.Entries[*handle] = Entry{pid, true, show, kind == Kind::Document ? path : "", false};
  table.Running.push_back(*handle);
  if (!table.SourceAdded) {
    InstallChildSignal();
    AddMessageSource(PollChildren);
    table.SourceAdded = true;
  }
  return *handle;
}

TWineLack LastWineLack() {
  return lastWineLack;
}

int GetModuleUsage(std::uint16_t instance) {
  ProcessTable& t = Table();
  auto it = t.Entries.find(instance);
  if (it == t.Entries.end()) return 0;
  Reap(instance, it->second);
  return it->second.Running ? 1 : 0;
}

bool DocumentNotOpened(std::uint16_t instance) {
  ProcessTable& t = Table();
  auto it = t.Entries.find(instance);
  return it != t.Entries.end() && it->second.NotOpened;
}

int ShowCommandOf(std::uint16_t instance) {
  ProcessTable& t = Table();
  auto it = t.Entries.find(instance);
  return it == t.Entries.end() ? -1 : it->second.Show;
}
