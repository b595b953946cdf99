/*
 * Checks FileExists, opening through ResetNoRaise, and XdgUserDir against real files, processes
 * and environment variables. The file tests share a scratch folder with a regular file, a folder,
 * two links and a fifo. A file is opened by AssignFile and then ResetNoRaise, and released by
 * CloseFile. The global FileMode decides the access, so it has to be set before the open;
 * OpenModeTwo does all of this for mode 2.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/System.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SystemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "file.txt") << "x";
    fs::create_directory(dir_ / "sub");
    fs::create_symlink(dir_ / "file.txt", dir_ / "link");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  }
  ShortString Name(const char* leaf) const { return ShortString::FromUtf8((dir_ / leaf).string()); }
  TempDir tmp_{"tzv-rtl"};
  // Bound to the path inside tmp_, so it must stay declared after tmp_.
  const fs::path& dir_ = tmp_.Path();
};

TEST_F(SystemFiles, FileExistsCountsRegularFilesOnly) {
  struct Case {
    const char* Leaf;
    bool Exists;
  };
  for (Case c : {Case{"file.txt", true}, Case{"link", true}, Case{"sub", false},
                 Case{"fifo", false}, Case{"dangling", false}, Case{"missing", false}})
    EXPECT_EQ(FileExists(Name(c.Leaf)), c.Exists) << c.Leaf;
  EXPECT_FALSE(FileExists(ShortString()));
}

TEST_F(SystemFiles, ResetNoRaiseReportsTheError) {
  FileMode = 0;
  TUntypedFile f;
  AssignFile(f, Name("missing"));
  EXPECT_EQ(ResetNoRaise(f, 1), ENOENT);
  AssignFile(f, Name("sub"));
  EXPECT_NE(ResetNoRaise(f, 1), 0);  // a directory is refused
  EXPECT_EQ(f.Fd, -1);
  AssignFile(f, Name("file.txt"));
  ASSERT_EQ(ResetNoRaise(f, 1), 0);
  EXPECT_GE(f.Fd, 0);
  EXPECT_NO_THROW(CloseFile(f));
  EXPECT_THROW(CloseFile(f), EInOutError);  // closed already
  // The global outlives this test, so it is set to 2 again for whatever runs next.
  FileMode = 2;
}

// Mode 2 (reading and writing): what ResetNoRaise gives and how the file is open.
struct ModeTwo {
  int Result;
  int Access;  // O_RDWR or O_RDONLY when Result is 0
};

// Access stays -1 when the open fails, which is what the refused rows compare with. After a
// successful open the file is closed again, so the caller has nothing to release.
ModeTwo OpenModeTwo(const ShortString& name) {
  FileMode = 2;
  TUntypedFile f;
  AssignFile(f, name);
  ModeTwo r{ResetNoRaise(f, 1), -1};
  if (r.Result == 0) {
    r.Access = fcntl(f.Fd, F_GETFL) & O_ACCMODE;
    CloseFile(f);
  }
  return r;
}

TEST_F(SystemFiles, ModeTwoRefusesTheFilesWithNoWriteBitForEveryone) {
  struct Case {
    mode_t Mode;
    ModeTwo Want;
  };
  // In 0600 the owner's write bit is enough; 0444, 0555 and 0400 have no write bit at all. The
  // refusal must follow from the mode bits, since root could open such files for writing.
  for (Case c : {Case{0644, {0, O_RDWR}}, Case{0600, {0, O_RDWR}}, Case{0444, {EACCES, -1}},
                 Case{0555, {EACCES, -1}}, Case{0400, {EACCES, -1}}}) {
    ASSERT_EQ(chmod((dir_ / "file.txt").c_str(), c.Mode), 0);
    ModeTwo got = OpenModeTwo(Name("file.txt"));
    EXPECT_EQ(got.Result, c.Want.Result) << std::oct << c.Mode;
    EXPECT_EQ(got.Access, c.Want.Access) << std::oct << c.Mode;
  }
}

// A program that is running (which some kernels refuse to open for writing) is present.
TEST_F(SystemFiles, ModeTwoOpensARunningProgram) {
  fs::copy_file("/bin/sleep", dir_ / "sleep");
  ASSERT_EQ(chmod((dir_ / "sleep").c_str(), 0755), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl((dir_ / "sleep").c_str(), "sleep", "5", static_cast<char*>(nullptr));
    // If execl fails, the forked child must leave at once and not go on running the tests.
    _exit(127);
  }
  // Until the child runs the copy, /proc shows the test's own program.
  for (int i = 0;
       i < 500 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != dir_ / "sleep"; ++i)
    usleep(10000);
  // The access is not checked, since it depends on whether the kernel lets a running program be
  // opened for writing.
  ModeTwo got = OpenModeTwo(Name("sleep"));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(got.Result, 0);
}

// Another user than the owner may read a 0755 file but not write it: it opens for reading. A
// 0555 file stays refused.
TEST_F(SystemFiles, ModeTwoOpensForReadingWhereOnlyTheUserMayNotWrite) {
  // The child below runs as another user and needs search permission on this folder to reach the
  // two files.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  std::ofstream(dir_ / "prog") << "x";
  std::ofstream(dir_ / "hidden") << "x";
  ASSERT_EQ(chmod((dir_ / "prog").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ / "hidden").c_str(), 0555), 0);
  if (geteuid() != 0) {
    // Without root, a system file that we may read but not write shows the same.
    if (access("/etc/passwd", W_OK) == 0) GTEST_SKIP() << "/etc/passwd is writable";
    ModeTwo got = OpenModeTwo(ShortString::FromUtf8("/etc/passwd"));
    EXPECT_EQ(got.Result, 0);
    EXPECT_EQ(got.Access, O_RDONLY);
    return;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    // Setting the real, effective and saved IDs leaves no way back to root.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
    ModeTwo prog = OpenModeTwo(Name("prog")), hidden = OpenModeTwo(Name("hidden"));
    // An assertion failing in the child would not reach the parent's results, so the exit code
    // names the first check that failed.
    _exit(prog.Result != 0 ? 11 : prog.Access != O_RDONLY ? 12 : hidden.Result != EACCES ? 13 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user switch, 11: 0755 refused, 12: 0755 open "
                                       "for writing, 13: 0555 not refused";
}

// The XDG user folders as every program of the suite finds them, menus and server alike.
TEST(XdgUserDir, TheVariableWhenAbsoluteElseUnderTheHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied before the loop, as setenv and unsetenv may invalidate what getenv returned; afterwards
  // the two pointers serve just to tell set from unset.
  const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
  const passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  // A home of "/" gets no second slash, so the expected folder is "/.config".
  const std::string account = std::string(pw->pw_dir) + (std::string(pw->pw_dir) == "/" ? "" : "/");
  struct Case {
    const char *Xdg, *Home;
    std::string Want;
  } cases[] = {{"/x/config", "/home/a", "/x/config"},
               {"x/config", "/home/a", "/home/a/.config"},
               {"", "/home/a/", "/home/a/.config"},
               {nullptr, "home/a", account + ".config"},
               {nullptr, nullptr, account + ".config"}};
  // A relative or empty XDG_CONFIG_HOME counts as unset, and a relative HOME gives way to the
  // account's folder from the user database. The slash that ends "/home/a/" is not doubled.
  for (const Case& c : cases) {
    c.Xdg ? setenv("XDG_CONFIG_HOME", c.Xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.Home ? setenv("HOME", c.Home, 1) : unsetenv("HOME");
    EXPECT_EQ(XdgUserDir("XDG_CONFIG_HOME", ".config").value_or("none"), c.Want)
        << (c.Xdg ? c.Xdg : "unset") << " " << (c.Home ? c.Home : "unset");
  }
  savedXdg ? setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
