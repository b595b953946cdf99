/*
 * Checks the lookup of a folder's entry without regard to case, on real files in a temporary
 * folder. FindNoCase gives the name as it is on disk, or nothing, and reports an error number
 * through its last argument; PathNoCase gives a full path in either case. The tests cover the
 * choice between several matches, a folder that changes between two calls, and one that cannot be
 * listed.
 */
#include "platform/rtl/NoCaseFind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class NoCase : public ::testing::Test {
 protected:
  std::string Dir() const { return tmp_.Path().string(); }
  void Touch(const std::string& name) { std::ofstream(tmp_.Path() / name) << "x"; }
  TempDir tmp_{"tzv-nocase"};
};

TEST_F(NoCase, ExactNameFirstThenTheFirstByteByByte) {
  for (const char* f : {"PACKBASE.EXE", "Packbase.exe", "packbase.exe", "Backup.Exe", "BACKUP.EXE",
                        "Sheets.exe", "école.exe", "Tzv11.EXE"})
    Touch(f);
  fs::create_directory(tmp_.Path() / "INTAKE.EXE");
  struct {
    const char* name;
    std::optional<std::string> found;
  } const cases[] = {
      {"packbase.exe", "packbase.exe"},  // the exact name, though capitals sort first
      {"PACKBASE.EXE", "PACKBASE.EXE"},
      {"pAcKbAsE.eXe", "PACKBASE.EXE"},  // capitals before small letters
      {"backup.exe", "BACKUP.EXE"},
      {"sheets.exe", "Sheets.exe"},
      {"tzv11.exe", "Tzv11.EXE"},
      {"intake.exe", "INTAKE.EXE"},  // any kind of entry: the caller tests what it needs
      {"ÉCOLE.EXE", std::nullopt},   // only ASCII letters are matched without case
      {"école.EXE", "école.exe"},
      {"packbase", std::nullopt},
      {"wipeout.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1, so that 0 can only come from the call. A name that is not found is no error.
    int error = -1;
    EXPECT_EQ(FindNoCase(Dir(), c.name, &error), c.found);
    EXPECT_EQ(error, 0);
    // Without a match the path ends in the name as it was asked for.
    EXPECT_EQ(PathNoCase(Dir(), c.name), Dir() + "/" + c.found.value_or(c.name));
  }
}

// Creates, renames and removes a file with a lookup straight after each, so an answer kept from an
// older listing would show.
TEST_F(NoCase, AChangedFolderIsListedAgain) {
  EXPECT_EQ(FindNoCase(Dir(), "enfant.exe"), std::nullopt);
  Touch("ENFANT.EXE");
  EXPECT_EQ(FindNoCase(Dir(), "enfant.exe"), "ENFANT.EXE");
  fs::rename(tmp_.Path() / "ENFANT.EXE", tmp_.Path() / "Enfant.exe");
  EXPECT_EQ(FindNoCase(Dir(), "enfant.exe"), "Enfant.exe");
  fs::remove(tmp_.Path() / "Enfant.exe");
  EXPECT_EQ(FindNoCase(Dir(), "enfant.exe"), std::nullopt);
}

TEST_F(NoCase, AFolderThatCannotBeListed) {
  int error = 0;
  EXPECT_EQ(FindNoCase(Dir() + "/missing", "a.exe", &error), std::nullopt);
  EXPECT_EQ(error, ENOENT);
  Touch("file");
  // error still holds ENOENT from the call before, so ENOTDIR shows that it was set anew.
  EXPECT_EQ(FindNoCase(Dir() + "/file", "a.exe", &error), std::nullopt);
  EXPECT_EQ(error, ENOTDIR);
}

}  // namespace
