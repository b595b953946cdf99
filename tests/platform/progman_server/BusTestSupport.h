#pragma once
// Helpers for tests that run under their own session bus (dbus-run-session): temporary XDG
// folders, the progman server, its log of received commands, and direct bus calls.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dde/DdeBusNames.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace bustest {

namespace fs = std::filesystem;

// TZV_BUILD_DIR, or else the build tree that holds this test program (the one with CMakeCache.txt).
inline std::string BuildDir() {
  if (const char* b = std::getenv("TZV_BUILD_DIR"); b && *b) return b;
  std::error_code ec;
  for (fs::path p = fs::read_symlink("/proc/self/exe", ec).parent_path();
       !p.empty() && p != p.root_path(); p = p.parent_path())
    if (fs::exists(p / "CMakeCache.txt")) return p.string();
  return ".";
}
inline std::string ProgmanDir() {
  return BuildDir() + "/programs/progman";
}
inline std::string ProgmanExe() {
  return ProgmanDir() + "/progman";
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A temporary root with data/ and config/ as XDG_DATA_HOME and XDG_CONFIG_HOME, and the server's
// command log; removed afterwards.
class Sandbox {
 public:
  Sandbox() {
    setenv("XDG_DATA_HOME", Data().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
    setenv("TZV_PROGMAN_LOG", Log().c_str(), 1);
    setenv("TZV_PROGMAN_IDLE_SECONDS", "30", 1);
  }
  fs::path Root() const { return root_; }
  std::string Data() const { return (root_ / "data").string(); }
  std::string Config() const { return (root_ / "config").string(); }
  std::string Log() const { return (root_ / "received.log").string(); }

  // The texts the server received, in order, each with whether it was carried out.
  std::vector<std::pair<std::string, std::string>> Received() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(ReadFile(Log()));
    for (std::string line; std::getline(in, line);) {
      std::size_t tab = line.find('\t');
      std::string text;
      for (std::size_t i = tab + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          text += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
        } else {
          text += line[i];
        }
      }
      out.emplace_back(line.substr(0, tab), text);
    }
    return out;
  }
  std::vector<std::string> ReceivedTexts() const {
    std::vector<std::string> t;
    for (auto& [status, text] : Received()) t.push_back(text);
    return t;
  }

  // Every regular file under the root, relative to it, except the log.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file() && e.path() != fs::path(Log()))
        out.push_back(fs::relative(e.path(), root_).string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  TempDir tmp_{"tzv-dde"};
  fs::path root_ = tmp_.Path();
};

// The server, started by the test with its stderr going to a file.
class Server {
 public:
  explicit Server(const fs::path& stderrFile) : stderr_(stderrFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string exe = ProgmanExe();
    char* argv[] = {exe.data(), nullptr};
    if (int e = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ); e != 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), std::strerror(e));
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // Waits for the server to end by itself; its exit code, or -1 when it is still running.
  int WaitExit(std::chrono::seconds limit = std::chrono::seconds(20)) {
    int status = 0;
    bool done = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!done) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool Running() { return !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(stderr_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  fs::path stderr_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// A bus connection of its own (one D-Bus peer) that calls the server and waits for the answer.
class Peer {
 public:
  Peer() { ok_ = sd_bus_open_user(&bus_) >= 0; }
  ~Peer() { sd_bus_flush_close_unref(bus_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool Ok() const { return ok_; }

  // The D-Bus error name, or "" when the call succeeded.
  std::string Call(const char* method, const std::string& topic,
                   const std::string* text = nullptr) {
    sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
    int r = text ? sd_bus_call_method(bus_, kName, dde::kObjectPath, dde::kInterface, method, &err,
                                      nullptr, "ss", topic.c_str(), text->c_str())
                 : sd_bus_call_method(bus_, kName, dde::kObjectPath, dde::kInterface, method, &err,
                                      nullptr, "s", topic.c_str());
    std::string name = r >= 0 ? "" : err.name ? err.name : "failed";
    sd_bus_error_free(&err);
    return name;
  }
  std::string Connect(const std::string& topic = "") { return Call("Connect", topic); }
  std::string Execute(const std::string& text, const std::string& topic = "") {
    return Call("Execute", topic, &text);
  }
  std::string Disconnect(const std::string& topic = "") { return Call("Disconnect", topic); }

  bool NameHasOwner() {
    sd_bus_error err{};  // SD_BUS_ERROR_NULL, without the C compound literal
    sd_bus_message* reply = nullptr;
    int has = 0;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &err, &reply, "s", kName);
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return has != 0;
  }
  bool WaitOwned(bool owned) {
    return WaitFor([&] { return NameHasOwner() == owned; });
  }

  static constexpr const char* kName = dde::kProgmanBusName;
  static constexpr const char* kRefused = dde::kRefusedError;

 private:
  sd_bus* bus_ = nullptr;
  bool ok_ = false;
};

// Reads an Exec value back the way a desktop reads it: string escapes, then %%, then the
// quoting rules; returns the arguments.
inline std::vector<std::string> ParseExec(const std::string& value) {
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char e = value[++i];
      if (e == 's')
        s += ' ';
      else if (e == 'n')
        s += '\n';
      else if (e == 't')
        s += '\t';
      else if (e == 'r')
        s += '\r';
      else if (e == '\\')
        s += '\\';
      else
        s += std::string{'\\', e};
    } else {
      s += value[i];
    }
  }
  std::string t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    t += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  std::vector<std::string> args;
  std::string cur;
  bool in = false, any = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (in) {
      if (c == '\\' && i + 1 < t.size() &&
          std::string("\"`$\\").find(t[i + 1]) != std::string::npos)
        cur += t[++i];
      else if (c == '"')
        in = false;
      else
        cur += c;
    } else if (c == '"') {
      in = any = true;
    } else if (c == ' ') {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return args;
}

// The value of key in a desktop file's text ("" when missing).
inline std::string Key(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
  return {};
}

// How many times a file was put in place (renamed onto its name) while fn ran.
inline int Replacements(const std::string& path, const std::function<void()>& fn) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  std::string dir = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
  // Creations watched too: they come between two renames, so that the kernel does not fold
  // consecutive identical events into one.
  inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CREATE);
  fn();
  int count = 0;
  alignas(inotify_event) char buf[1 << 16];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if ((e->mask & IN_MOVED_TO) && e->len && name == e->name) ++count;
      p += sizeof(inotify_event) + e->len;
    }
  close(fd);
  return count;
}

// A session bus of the test's own that it can take away, as the end of a session does: the
// session's address points at it while it lives, and at the outer bus again afterwards.
class PrivateBus {
 public:
  PrivateBus() {
    std::string conf =
        std::string(std::getenv("TZV_SOURCE_DIR")) + "/tests/support/session-bus.conf";
    FILE* out = popen(
        ("dbus-daemon --fork --print-address=1 --print-pid=1 --config-file='" + conf + "'").c_str(),
        "r");
    if (!out) return;
    char address[512] = {}, pid[32] = {};
    if (fgets(address, sizeof address, out) && fgets(pid, sizeof pid, out)) {
      address[std::strcspn(address, "\n")] = '\0';
      pid_ = std::atoi(pid);
    }
    pclose(out);
    if (pid_ <= 0) return;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    Stop();
    setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Started() const { return pid_ > 0; }
  // Ends the bus daemon; true when the signal was taken.
  bool Stop() {
    bool sent = pid_ > 0 && !stopped_ && kill(pid_, SIGTERM) == 0;
    stopped_ = true;
    return sent;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
  std::string old_;
};

inline int Validate(const std::string& file) {
  std::string cmd = "desktop-file-validate '" + file + "' >&2";
  return std::system(cmd.c_str());
}

}  // namespace bustest
