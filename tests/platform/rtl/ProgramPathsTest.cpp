/*
 * Checks what a program is told about its own path, and how a bare name is looked up in given
 * folders, beside the running program and on PATH. The fixture builds a small tree in a temporary
 * directory and points PATH and the working directory into it for the length of a test. The lookup
 * test then compares the path found with that of the file that should win.
 */
#include "platform/rtl/ProgramPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramPaths, ProgramFileAndFolderAreThisTest) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(ProgramFile(), self.string());
  // The folder ends in a slash, so a name can be appended directly, as OrderOfTheFolders does.
  EXPECT_EQ(ProgramFolder(), self.parent_path().string() + "/");
}

// Folders first, beside the program, PATH; never the current folder; only accepted paths.
class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"first", "onpath", "cwd"}) fs::create_directory(tmp_.Path() / d);
    // A name in two folders shows which one wins; "refused" shows that the search goes on after a
    // file that Accepts turns down.
    for (const char* f : {"first/both", "onpath/both", "onpath/pathonly", "cwd/here",
                          "first/refused", "onpath/refused"})
      std::ofstream(tmp_.Path() / f) << "x";
    if (const char* p = std::getenv("PATH")) oldPath_ = p;
    // "relative", "." and the empty entry between the colons would all lead into the working
    // directory, where "here" lies.
    ASSERT_EQ(setenv("PATH", ("relative:.::" + Dir("onpath")).c_str(), 1), 0);
    oldCwd_ = fs::current_path();
    fs::current_path(tmp_.Path() / "cwd");
  }
  void TearDown() override {
    // Done before tmp_ is destroyed, so the process has left the tree when it is removed.
    fs::current_path(oldCwd_);
    if (oldPath_) setenv("PATH", oldPath_->c_str(), 1);
  }
  std::string Dir(const char* d) const { return (tmp_.Path() / d).string(); }
  static bool Accepts(const std::string& path) {
    return fs::is_regular_file(path) && path.find("first/refused") == std::string::npos;
  }

  TempDir tmp_{"tzv-paths"};
  std::optional<std::string> oldPath_;
  fs::path oldCwd_;
};

TEST_F(ProgramLookup, OrderOfTheFolders) {
  const std::string self = fs::path(ProgramFile()).filename().string();
  struct {
    std::string name;
    std::optional<std::string> found;
  } const cases[] = {
      {"both", Dir("first") + "/both"},
      {"pathonly", Dir("onpath") + "/pathonly"},
      {"refused", Dir("onpath") + "/refused"},
      {self, ProgramFolder() + self},
      {"here", std::nullopt},
      {"nowhere", std::nullopt},
      // Found whatever its case in the folders given, as a suite copied from Windows names it;
      // PATH holds Unix names, which keep theirs.
      {"BOTH", Dir("first") + "/both"},
      {"PathOnly", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindBesideProgramThenPath(c.name, Accepts, {"", Dir("first")}), c.found);
  }
  EXPECT_EQ(FindOnPath("both", Accepts), Dir("onpath") + "/both");
  EXPECT_EQ(FindOnPath("here", Accepts), std::nullopt);
}

}  // namespace
