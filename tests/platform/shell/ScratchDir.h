#pragma once
// A scratch directory for tests that start programs: stand-in programs, their records, a working
// directory. PATH and the working directory are restored afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/messages/Messages.h"
#include "platform/shell/ShellApi.h"
#include "tests/support/TempDir.h"

class ScratchDir {
 public:
  ScratchDir() {
    std::filesystem::create_directories(root_ + "/bin");
    std::filesystem::create_directories(root_ + "/work");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    oldCwd_ = std::filesystem::current_path();
    setenv("PROBE_OUT", (root_ + "/record").c_str(), 1);
    SetPath(Bin() + ":/usr/bin:/bin");
  }
  ~ScratchDir() {
    std::filesystem::current_path(oldCwd_);
    setenv("PATH", oldPath_.c_str(), 1);
  }

  const std::string& Root() const { return root_; }
  std::string Bin() const { return root_ + "/bin"; }
  std::string Work() const { return root_ + "/work"; }
  std::string RecordPath() const { return root_ + "/record"; }
  static void SetPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }

  static void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
  }
  // The stand-in that records its start (the tests' recorder.sh).
  static std::string RecorderText() {
    std::ifstream in(std::string(std::getenv("TZV_SOURCE_DIR")) +
                     "/tests/platform/shell/recorder.sh");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteRecorder(const std::string& path) { Write(path, RecorderText(), 0755); }

  // What the recorder wrote: "self", "cwd", "show" and the arguments in order.
  struct Record {
    std::map<std::string, std::string> Values;
    std::vector<std::string> Args;
    bool Exists = false;
  };
  Record ReadRecord() const {
    Record r;
    std::ifstream in(RecordPath());
    r.Exists = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "arg")
        r.Args.push_back(value);
      else
        r.Values[key] = value;
    }
    return r;
  }

 private:
  TempDir tmp_{"tzv-shell"};
  std::string root_ = tmp_.Path().string(), oldPath_;
  std::filesystem::path oldCwd_;
};

// Dispatches messages until instance has ended, at most ~20 s so a fault cannot hang the test.
// Returns whether a WM_PROCESSENDED for it was seen.
inline bool PumpUntilEnded(std::uint16_t instance) {
  bool posted = false;
  for (int i = 0; i < 2000 && (GetModuleUsage(instance) != 0 || !posted); ++i) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PROCESSENDED && m.wParam == instance) posted = true;
      DispatchMessage(&m);
    }
  }
  return posted;
}
