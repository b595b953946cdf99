#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
  FileMode = 2;
}

}  // namespace
