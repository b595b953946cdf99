#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/Messages.h"
#include "platform/shell/ShellApi.h"
#include "tests/platform/shell/ScratchDir.h"

namespace {

// Takes UTF-8, as the literals here are, and converts it to the code page of ShortString. A null
// operation stands for the default one, opening the file.
std::uint16_t Start(const std::string& file, const std::string& params = "",
                    const std::string& dir = "", int show = SW_SHOWNORMAL,
                    const char* operation = nullptr) {
  return ShellExecute(0, operation, ShortString::FromUtf8(file), ShortString::FromUtf8(params),
                      ShortString::FromUtf8(dir), show);
}

// Read from the kernel's link to the running binary, so the expected paths don't depend on
// ProgramFolder. No slash at the end.
std::string ExeDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

TEST(ShellExecute, ParametersArriveAsWordsWithNothingInterpreted) {
  ScratchDir s;
  // A Windows-1252 name becomes the UTF-8 name on disk.
  const std::string probe = s.Bin() + "/probé";
  s.WriteRecorder(probe);
  // Differs from the start directory passed below, so the recorded "cwd" shows which of the two
  // the child got.
  std::filesystem::current_path(s.Root());
  ShortString file = ShortString::FromUtf8(probe);
  // "é" is two bytes in UTF-8 but the single byte 0xE9 in Windows-1252, which proves that the name
  // was converted on the way in and must be converted back to find the file.
  ASSERT_EQ(file.View().back(), '\xe9');
  std::uint16_t h = ShellExecute(0, nullptr, file,
                                 ShortString::FromUtf8(R"(one "two  words" $(touch x); rm y "" é)"),
                                 ShortString::FromUtf8(s.Work()), SW_SHOWNORMAL);
  ASSERT_GE(h, 32);
  ASSERT_TRUE(PumpUntilEnded(h));
  auto r = s.ReadRecord();
  ASSERT_TRUE(r.Exists);
  EXPECT_EQ(r.Values["self"], probe);
  EXPECT_EQ(r.Values["cwd"], s.Work());
  EXPECT_EQ(r.Values["show"], "unset");
  // Blanks split words, quotes keep them together and "" is an empty word of its own. A shell
  // would have run the touch, so the file x is looked for in both directories it could have landed
  // in.
  EXPECT_EQ(r.Args,
            (std::vector<std::string>{"one", "two  words", "$(touch", "x);", "rm", "y", "", "é"}));
  EXPECT_FALSE(std::filesystem::exists(s.Root() + "/x"));
  EXPECT_FALSE(std::filesystem::exists(s.Work() + "/x"));
}

TEST(ShellExecute, BareNamesInTheStartDirectoryThenBesideTheProgramThenOnPathNeverInTheCwd) {
  ScratchDir s;
  const std::string suite = s.Root() + "/suite";
  std::filesystem::create_directory(suite);
  s.WriteRecorder(s.Bin() + "/tzv-probe-beside");  // loses against the one beside the test
  s.WriteRecorder(s.Bin() + "/tzv-probe-path");
  s.WriteRecorder(s.Work() + "/tzv-probe-cwd");
  // The copy in the working directory must lose: without a start directory, the one in bin runs.
  s.WriteRecorder(s.Work() + "/tzv-probe-path");
  s.WriteRecorder(suite + "/tzv-probe-beside");  // wins when suite is the start directory
  s.WriteRecorder(suite + "/tzv-probe-path");
  std::filesystem::current_path(s.Work());
  // The start directory counts only if it holds the name: from s.Root(), which doesn't,
  // tzv-probe-beside runs from beside the test. That copy must already be there, as nothing here
  // writes it.
  struct Case {
    const char* name;
    std::string dir, ran;  // ran empty: refused with 2
  } cases[] = {
      {"tzv-probe-beside", "", ExeDir() + "/tzv-probe-beside"},
      {"tzv-probe-path", "", s.Bin() + "/tzv-probe-path"},
      {"tzv-probe-cwd", "", ""},
      {"tzv-probe-beside", suite, suite + "/tzv-probe-beside"},
      {"tzv-probe-path", suite, suite + "/tzv-probe-path"},
      {"tzv-probe-cwd", suite, ""},
      {"tzv-probe-beside", s.Root(), ExeDir() + "/tzv-probe-beside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.dir);
    // The record of the case before would make a refused start look as if it had run.
    std::filesystem::remove(s.RecordPath());
    std::uint16_t h = Start(c.name, "", c.dir);
    if (c.ran.empty()) {
      EXPECT_EQ(h, SE_ERR_FNF);
      EXPECT_FALSE(s.ReadRecord().Exists);
      continue;
    }
    ASSERT_GE(h, 32);
    ASSERT_TRUE(PumpUntilEnded(h));
    auto r = s.ReadRecord();
    EXPECT_EQ(r.Values["self"], c.ran);
    // Without a start directory the child inherits the working directory of the test.
    EXPECT_EQ(r.Values["cwd"], c.dir.empty() ? s.Work() : c.dir);
  }
}

// A Windows program file: "MZ", and at e_lfanew "PE" for machine (or "NE" when machine is 0).
std::string WindowsProgram(std::uint16_t machine) {
  // Just long enough for the signature at 0x80 and the two bytes of the machine. The zeros filled
  // in also complete "PE\0\0" and the upper bytes of e_lfanew, whose low byte at 0x3c is 0x80.
  std::string bytes(0x80 + 6, '\0');
  bytes[0] = 'M', bytes[1] = 'Z', bytes[0x3c] = '\x80';
  bytes.replace(0x80, 2, machine ? "PE" : "NE");
  // Little-endian, right after the four-byte signature: 0x8664 puts 0x64 at 0x84 and 0x86 at 0x85.
  // For "NE" this writes zeros over zeros.
  bytes[0x84] = static_cast<char>(machine & 0xFF), bytes[0x85] = static_cast<char>(machine >> 8);
  return bytes;
}

TEST(ShellExecute, WindowsProgramsRunThroughWineStartWithTheShowCommand) {
  ScratchDir s;
  s.WriteRecorder(s.Bin() + "/wine");
  const std::string app = s.Work() + "/app.exe";
  s.Write(app, WindowsProgram(0x8664));
  std::filesystem::current_path(s.Root());
  struct Case {
    int show;
    std::vector<std::string> options;
  } cases[] = {{SW_HIDE, {}},
               {SW_SHOWNORMAL, {}},
               {SW_SHOWMINIMIZED, {"/min"}},
               {SW_SHOWMAXIMIZED, {"/max"}},
               {SW_SHOWMINNOACTIVE, {"/min"}},
               {SW_SHOWNA, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    // The name is relative to s.Root(), yet wine must be given the full path, as the expected
    // arguments show.
    std::uint16_t h = Start("work/app.exe", "/x \"a b\"", "", c.show);
    ASSERT_GE(h, 32);
    EXPECT_EQ(ShowCommandOf(h), c.show);
    ASSERT_TRUE(PumpUntilEnded(h));
    auto r = s.ReadRecord();
    EXPECT_EQ(r.Values["self"], s.Bin() + "/wine");
    EXPECT_EQ(r.Values["show"], std::to_string(c.show));
    // SW_SHOWMINIMIZED, for one, gives: start /wait /min /unix <app> /x "a b". With /wait, wine's
    // start stays until the program ends, so the end of the child is the end of the program; /unix
    // makes it take a Unix path.
    std::vector<std::string> want{"start", "/wait"};
    want.insert(want.end(), c.options.begin(), c.options.end());
    want.insert(want.end(), {"/unix", app, "/x", "a b"});
    EXPECT_EQ(r.Args, want);
  }
}

// A prefix as wineboot leaves it in system.reg and drive_c; "made too early" has no 32-bit
// Windows in it. Only 16- and 32-bit programs need one; a prefix not made yet is made by wine.
TEST(ShellExecute, APrefixMadeWithoutThe32BitWineIsRefusedBeforeTheStart) {
  ScratchDir s;
  s.WriteRecorder(s.Bin() + "/wine");
  s.Write(s.Work() + "/WIN32.EXE", WindowsProgram(0x14c));
  s.Write(s.Work() + "/old.exe", WindowsProgram(0));
  s.Write(s.Work() + "/app64.exe", WindowsProgram(0x8664));
  const std::string prefix = s.Root() + "/prefix/";
  setenv("WINEPREFIX", prefix.c_str(), 1);
  const std::string win64 =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
  // The cases share one prefix and must run in this order: the system.reg that the first writes
  // still serves the next two, whose make does nothing, and "with wine32" adds the DLL to that
  // same prefix.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* file;
    bool refused;
  } cases[] = {
      {"too early", [&] { s.Write(prefix + "system.reg", win64); }, "WIN32.EXE", true},
      {"too early, 16-bit", [] {}, "old.exe", true},
      {"too early, 64-bit", [] {}, "app64.exe", false},
      {"with wine32",
       [&] {
         // The lower-case tree goes first, so that only the one in other capitals is left: it must
         // be recognised whatever the case of its names.
         std::filesystem::remove_all(prefix + "drive_c/windows");
         std::filesystem::create_directories(prefix + "drive_c/WINDOWS/SysWOW64");
         s.Write(prefix + "drive_c/WINDOWS/SysWOW64/KERNEL32.DLL", "MZ");
       },
       "WIN32.EXE", false},
      {"32-bit", [&] { s.Write(prefix + "system.reg", "WINE REGISTRY Version 2\n#arch=win32\n"); },
       "WIN32.EXE", false},
      {"not made yet", [&] { std::filesystem::remove_all(prefix); }, "WIN32.EXE", false},
  };
  // Stands empty in the first cases: the folder alone is no 32-bit Windows, the DLL in it is what
  // counts. It also makes the prefix, without which system.reg could not be written.
  std::filesystem::create_directories(prefix + "drive_c/windows/syswow64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    testing::internal::CaptureStderr();
    std::uint16_t h = Start(s.Work() + "/" + c.file, "", "", SW_SHOWNORMAL);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.refused) {
      EXPECT_EQ(h, SE_ERR_BADFORMAT);
      EXPECT_EQ(LastWineLack(), TWineLack::PrefixWine32);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("the Wine prefix " + prefix + " was made before the 32-bit wine"),
                std::string::npos)
          << err;
      EXPECT_FALSE(s.ReadRecord().Exists);
    } else {
      ASSERT_GE(h, 32) << err;
      // "too early, 64-bit" comes right after a refusal, so this also shows that an accepted start
      // clears the earlier reason.
      EXPECT_EQ(LastWineLack(), TWineLack::None);
      EXPECT_TRUE(PumpUntilEnded(h));
      EXPECT_TRUE(s.ReadRecord().Exists);
      // Otherwise the next case would find this record and take it for its own.
      std::filesystem::remove(s.Root() + "/record");
    }
  }
  unsetenv("WINEPREFIX");
}

// xdg-mime as the desktop answers it: every file is text/plain, opened by the editor.
void WriteXdgMime(const ScratchDir& s) {
  s.Write(s.Bin() + "/xdg-mime",
          "#!/bin/sh\n"
          "case \"$1 $2\" in\n"
          "  'query filetype') echo text/plain ;;\n"
          "  'query default') [ \"$3\" = text/plain ] && echo editor.desktop ;;\n"
          "esac\n",
          0755);
}

TEST(ShellExecute, DocumentsOpenWithXdgOpen) {
  ScratchDir s;
  s.WriteRecorder(s.Bin() + "/xdg-open");
  WriteXdgMime(s);
  // Handed over as "-notes.txt", the name would read as an option; the full path keeps the dash
  // away from the start.
  const std::string doc = s.Work() + "/-notes.txt";
  s.Write(doc, "Bibliothèque\n");
  std::filesystem::current_path(s.Work());
  std::uint16_t h = Start("./-notes.txt");
  ASSERT_GE(h, 32);
  ASSERT_TRUE(PumpUntilEnded(h));
  auto r = s.ReadRecord();
  EXPECT_EQ(r.Values["self"], s.Bin() + "/xdg-open");
  // The working directory is put before the name as given, so the "./" stays in the middle.
  EXPECT_EQ(r.Args, (std::vector<std::string>{s.Work() + "/./-notes.txt"}));
}

TEST(ShellExecute, RefusedStartsGiveAnErrorCodeAndOneLine) {
  ScratchDir s;
  s.Write(s.Work() + "/notes.txt", "text\n");
  // Nothing follows "MZ" to tell the kind of program. With s.Bin() as the whole PATH there is no
  // wine to be found either, so the lack is Wine and not Wine32.
  s.Write(s.Work() + "/app.exe", "MZ");
  s.Write(s.Work() + "/old.exe", WindowsProgram(0));
  s.Write(s.Work() + "/win32.exe", WindowsProgram(0x14c));
  s.WriteRecorder(s.Work() + "/probe");
  // Has no execute permission. If it were started all the same, it would create the record that
  // the last check of this test looks for.
  s.Write(s.Work() + "/script", "#!/bin/sh\ntouch \"$PROBE_OUT\"\n", 0644);
  // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF" the
  // E would belong to the number.
  s.Write(s.Work() + "/elf",
          "\x7f"
          "ELF\2\1\1",
          0644);
  // Debian's layout with the 64-bit wine only: bin/wine a script, lib/wine/wine64.
  const std::string debian = s.Root() + "/debian";
  std::filesystem::create_directories(debian + "/bin");
  std::filesystem::create_directories(debian + "/lib/wine");
  s.WriteRecorder(debian + "/bin/wine");
  s.WriteRecorder(debian + "/lib/wine/wine64");
  // An xdg-open for a desktop that has no application for the type.
  const std::string desk = s.Root() + "/desk";
  std::filesystem::create_directories(desk);
  s.WriteRecorder(desk + "/xdg-open");
  // Names a type but answers "query default" with nothing, so the start is refused although an
  // xdg-open is there.
  s.Write(desk + "/xdg-mime", "#!/bin/sh\n[ \"$2\" = filetype ] && echo application/x-zz\n", 0755);
  // An empty path leaves the PATH of the scratch directory in place.
  struct Case {
    std::string file, dir, path;
    const char* operation;
    std::uint16_t code;
    TWineLack lack = TWineLack::None;
  } cases[] = {
      {"", "", "", nullptr, SE_ERR_FNF},
      {"tzv-no-such-program", "", "", nullptr, SE_ERR_FNF},
      {s.Work() + "/missing", "", "", nullptr, SE_ERR_FNF},
      {s.Root() + "/no-dir/probe", "", "", nullptr, SE_ERR_PNF},
      {s.Work(), "", "", nullptr, SE_ERR_FNF},  // a directory is no file to start
      {s.Work() + "/probe", s.Root() + "/no-dir", "", nullptr, SE_ERR_PNF},
      {s.Work() + "/probe", "", "", "print", SE_ERR_NOASSOC},
      {s.Work() + "/notes.txt", "", s.Bin(), nullptr, SE_ERR_NOASSOC},
      {s.Work() + "/notes.txt", "", desk, nullptr, SE_ERR_NOASSOC},
      {s.Work() + "/app.exe", "", s.Bin(), nullptr, SE_ERR_BADFORMAT, TWineLack::Wine},
      {s.Work() + "/old.exe", "", debian + "/bin", nullptr, SE_ERR_BADFORMAT, TWineLack::Wine32},
      {s.Work() + "/win32.exe", "", debian + "/bin", nullptr, SE_ERR_BADFORMAT, TWineLack::Wine32},
      {s.Work() + "/script", "", "", nullptr, SE_ERR_ACCESSDENIED},
      {s.Work() + "/elf", "", "", nullptr, SE_ERR_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.path.empty()) ScratchDir::SetPath(c.path);
    testing::internal::CaptureStderr();
    std::uint16_t h = Start(c.file, "", c.dir, SW_SHOWNORMAL, c.operation);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, c.code);
    EXPECT_EQ(LastWineLack(), c.lack);
    // An error code is not an instance, so nothing counts as running under it.
    EXPECT_EQ(GetModuleUsage(h), 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot start"), std::string::npos) << err;
    // Cases with an empty path rely on this PATH.
    ScratchDir::SetPath(s.Bin() + ":/usr/bin:/bin");
  }
  // One look after the loop is enough: no case removes the record, so a recorder or script started
  // by one of them would have left it here.
  EXPECT_FALSE(s.ReadRecord().Exists);
}

TEST(ShellExecute, EndedProgramsPostProcessEndedAndLeaveUsage) {
  ScratchDir s;
  // A normal exit and two deaths by signal must be reported alike. The exec turns the shell into
  // sleep, so the process started is the one that ends; $$ is left for the shell to expand.
  struct Case {
    const char* params;
  } cases[] = {{"-c \"exec /bin/sleep 0.3\""}, {"-c \"kill -SEGV $$\""}, {"-c \"kill -KILL $$\""}};
  std::vector<std::uint16_t> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::uint16_t h = Start("/bin/sh", c.params);
    ASSERT_GE(h, 32);
    // A number used again could let a late message for an ended program pass for one about the new
    // program.
    for (std::uint16_t other : seen) EXPECT_NE(h, other);
    seen.push_back(h);
    EXPECT_TRUE(PumpUntilEnded(h));
    EXPECT_EQ(GetModuleUsage(h), 0);
  }
  // The first one was still running right after its start.
  std::uint16_t h = Start("/bin/sleep", "0.3");
  ASSERT_GE(h, 32);
  // Asked before messages are pumped, while the sleep still runs.
  EXPECT_EQ(GetModuleUsage(h), 1);
  EXPECT_TRUE(PumpUntilEnded(h));
}

TEST(ShellExecute, ChildrenGetNoStrayDescriptorsNorOurSignalState) {
  ScratchDir s;
  const std::string script = s.Work() + "/inspect";
  // Writes "fd=<target>" for each open descriptor of the shell itself ($$), then the two signal
  // masks. The field names in /proc keep their colon, which gives lines such as
  // "SigBlk:=0000000000000000".
  s.Write(script,
          "#!/bin/sh\n"
          "{ for f in /proc/$$/fd/*; do printf 'fd=%s\\n' \"$(readlink \"$f\")\"; done\n"
          "  while read -r k v; do case $k in SigBlk:|SigIgn:) printf '%s=%s\\n' \"$k\" \"$v\";;"
          " esac; done < /proc/$$/status; } > \"$PROBE_OUT\"\n",
          0755);
  const std::string marker = s.Root() + "/leak-marker";
  s.Write(marker, "x");
  int fd = open(marker.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // A blocked mask and ignored signals survive both fork and exec, so a child gets them unless
  // they are reset before its program starts.
  sigprocmask(SIG_BLOCK, &block, &old);
  auto oldUsr2 = signal(SIGUSR2, SIG_IGN);

  std::uint16_t h = Start(script);
  // Put back before the first ASSERT, which could leave the test early. The child has been started
  // by then and isn't affected.
  sigprocmask(SIG_SETMASK, &old, nullptr);
  signal(SIGUSR2, oldUsr2);
  close(fd);
  ASSERT_GE(h, 32);
  ASSERT_TRUE(PumpUntilEnded(h));

  std::ifstream in(s.RecordPath());
  std::string line, blocked, ignored;
  int fds = 0;
  while (std::getline(in, line)) {
    if (line.rfind("fd=", 0) == 0) {
      ++fds;
      EXPECT_EQ(line.find("leak-marker"), std::string::npos) << line;
    }
    if (line.rfind("SigBlk:=", 0) == 0) blocked = line.substr(8);
    if (line.rfind("SigIgn:=", 0) == 0) ignored = line.substr(8);
  }
  // Standard input, output and error at least. Without this, a script that listed nothing would
  // pass the check for the marker.
  EXPECT_GE(fds, 3);
  // std::stoull throws on an empty string, so the test must stop here if a mask was not read.
  ASSERT_FALSE(blocked.empty());
  ASSERT_FALSE(ignored.empty());
  // Signal n is bit n-1 of the mask: where SIGUSR1 is 10, that is bit 9, or 0x200.
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & (1ull << (SIGUSR1 - 1)), 0u);
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGUSR2 - 1)), 0u);
}

}  // namespace
