// The real librodovod.so, through a small program linked against it. Each case runs a copy of
// that program from a temporary folder, so that the "program's directory" is known, with its
// own configuration folders.
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// One run of the probe: a field for each line it prints, in the order of its printf, and its whole
// stderr. Run() fills them by position, so a line added to the probe needs a field at the same
// place here. All are empty when the probe could not be started.
struct Result {
  std::string Title, Colour, Dir, Check, Prefix, Err;  // Check: "PROBLEM FOLDER FILE"
  // Counts line ends, so a last message without its closing newline would not be counted: "a\nb"
  // gives 1.
  int ErrLines() const {
    int n = 0;
    for (char c : Err) n += c == '\n';
    return n;
  }
};

// Binary, so that Windows-1252 bytes and CR arrive unchanged. A file that cannot be opened reads
// as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held before, which lets a loop reuse one path for case after case. The
// stream is a temporary: it is closed, and its bytes written out, when the statement ends, before
// a later Run() starts the probe.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class RodovodTest : public ::testing::Test {
 protected:
  // Only bin is created here. home, sys1 and sys2 are just names until a test writes below them,
  // so each test starts with no configuration folder at all.
  void SetUp() override {
    home = root / "home";  // XDG_CONFIG_HOME
    sys1 = root / "sys1";  // XDG_CONFIG_DIRS, first entry
    sys2 = root / "sys2";
    bin = root / "bin";
    fs::create_directories(bin);
    // The probe is built beside this test.
    fs::path probe = fs::read_symlink("/proc/self/exe").parent_path() / "rodovod_probe";
    // A fatal failure in SetUp keeps the test's body from running, so a missing probe is reported
    // once, here.
    ASSERT_TRUE(fs::exists(probe)) << probe;
    // A copy and not a link: the program's directory must be bin, where a test can put a TZV2.INI
    // of its own without touching the build folder.
    fs::copy_file(probe, bin / "probe");
    fs::copy_file(TZV_RODOVOD_LIBRARY, bin / fs::path(TZV_RODOVOD_LIBRARY).filename());
    // These replace the folder's permissions with 0755. Without read and search rights for others,
    // a probe that runs as kNobody could not reach bin or the configuration folders below root.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // The user's file, the first one looked in. The name can be given in another case, or be another
  // file altogether.
  fs::path HomeIni(const char* name = "TZV2.INI") { return home / "tzv11" / name; }

  // Runs the probe once and waits for it. The environment is built from nothing, so a WINEPREFIX
  // or XDG setting of whoever runs the tests cannot change a result; extraEnv adds what a test
  // needs. Titles, colours and messages go through files in root that each run truncates, so the
  // Result holds this run's output only.
  Result Run(const std::vector<std::string>& args = {}) {
    // HOME names a folder that is never created: whatever is looked for under ~ is absent unless a
    // test says otherwise.
    std::vector<std::string> env = {"HOME=" + (root / "nohome").string(),
                                    "XDG_CONFIG_HOME=" + home.string(),
                                    "XDG_CONFIG_DIRS=" + sys1.string() + ":" + sys2.string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv = {(bin / "probe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers lead into the strings' own buffers, so env and argv must stay alive and
    // unchanged until the probe is started. The closing null is what execve and posix_spawn take
    // as the end of the list.
    auto ptrs = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto envp = ptrs(env), argp = ptrs(argv);
    fs::path out = root / "out", err = root / "err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = 0;
    // posix_spawn has no step that changes the user, so this case forks and does by hand what the
    // file actions do in the other branch. When the test does not run as root, its own user is
    // ordinary already and the other branch serves.
    if (asUser && geteuid() == 0) {
      // Root lists any folder: a folder that cannot be listed needs an ordinary user.
      pid = fork();
      if (pid == 0) {
        // Opened while the child is still root: kNobody may not create files in root, whose mode
        // is 0755, nor open ones of mode 0600 that belong to another user.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The order matters: setuid comes last because a process that has given up root may no
        // longer change its groups. If a step fails the child leaves with 127, so the probe is
        // never run as root by mistake, and the exit status check below reports it. _exit leaves
        // alone the stdio buffers and exit handlers copied from the test.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || setgroups(0, nullptr) != 0 ||
            setgid(kNobody) != 0 || setuid(kNobody) != 0)
          _exit(127);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
      }
      // fork reports its error in errno, posix_spawn in its return value; rc holds either one,
      // with 0 for a started child.
      rc = pid < 0 ? errno : 0;
    } else {
      rc = posix_spawn(&pid, argp[0], &fa, nullptr, argp.data(), envp.data());
    }
    // Both branches come here, since fa was initialised before the choice between them.
    posix_spawn_file_actions_destroy(&fa);
    Result r;
    // Without a child there is no pid to wait for, so the run ends here with an empty Result.
    if (rc != 0) {
      ADD_FAILURE() << "cannot start the probe";
      return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Not fatal: the output is still read, and its stderr can show in the caller's own messages
    // why the probe failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read after waitpid, so the files are complete. An empty title still has its line, so it
    // gives "" and does not shift the fields after it.
    std::istringstream lines(ReadAll(out));
    std::getline(lines, r.Title);
    std::getline(lines, r.Colour);
    std::getline(lines, r.Dir);
    std::getline(lines, r.Check);
    std::getline(lines, r.Prefix);
    r.Err = ReadAll(err);
    return r;
  }

  // QUELDIR ends its folder with a slash, which a path built with / does not have.
  std::string BinDir() { return bin.string() + "/"; }

  // Serves as both the user and the group id. setuid and setgid take plain numbers, so no account
  // of that number has to exist.
  static constexpr uid_t kNobody = 65534;
  bool asUser = false;  // run the probe as an ordinary user, also when the test runs as root
  std::vector<std::string> extraEnv;  // NAME=value
  TempDir tmp_{"rodovod"};
  // Bound to tmp_'s path, so it must be declared after tmp_: members are initialised in the order
  // of their declaration.
  const fs::path& root = tmp_.Path();
  fs::path home, sys1, sys2, bin;
};

constexpr char kTitle[] = "TZV11 - Version 2.2";
// The default colour as one number, red in the low byte: 240 + 202 * 256 + 166 * 65536 = 10930928.
// KeysAndTheirDefaults gives the same colour as "240 , 202 ,166".
constexpr char kColour[] = "10930928";

// Having no TZV2.INI anywhere is an ordinary state and no error: stderr must stay empty.
TEST_F(RodovodTest, NoIniGivesTheDefaultsSilently) {
  Result r = Run();
  EXPECT_EQ(r.Title, kTitle);
  EXPECT_EQ(r.Colour, kColour);
  EXPECT_EQ(r.Dir, BinDir());
  EXPECT_EQ(r.Err, "");
}

// All four files exist at the start. Each pass checks which one wins, then removes its folder, so
// that the next pass must find the next in line. The program's folder holds its file directly, the
// others in a tzv11 subfolder.
TEST_F(RodovodTest, ConfigHomeComesBeforeConfigDirsBeforeTheProgramsFolder) {
  auto ini = [](const char* title) { return std::string("[TZV11]\nVersionEtNom=") + title + "\n"; };
  Write(home / "tzv11/TZV2.INI", ini("home"));
  Write(sys1 / "tzv11/TZV2.INI", ini("sys1"));
  Write(sys2 / "tzv11/TZV2.INI", ini("sys2"));
  Write(bin / "TZV2.INI", ini("bin"));
  for (const char* expected : {"home", "sys1", "sys2", "bin"}) {
    Result r = Run();
    EXPECT_EQ(r.Title, expected);
    EXPECT_EQ(r.Err, "");
    if (std::string(expected) == "home") fs::remove_all(home);
    if (std::string(expected) == "sys1") fs::remove_all(sys1);
    if (std::string(expected) == "sys2") fs::remove_all(sys2);
  }
}

TEST_F(RodovodTest, FileSectionAndKeyNamesIgnoreCase) {
  for (const char* name : {"tzv2.ini", "Tzv2.Ini"}) {
    // Takes away the spelling of the pass before. With both files in one folder, the result would
    // depend on which of them is chosen and no longer test each name.
    fs::remove_all(home);
    Write(HomeIni(name), "[tzv11]\nversionetnom=Bonjour\nCOULEURFOND=1,2,3\nREPERTOIRE=/usr\n");
    Result r = Run();
    EXPECT_EQ(r.Title, "Bonjour") << name;
    // Red is the low byte: 1,2,3 gives 1 + 512 + 196608 = 197121.
    EXPECT_EQ(r.Colour, std::to_string(1 + (2 << 8) + (3 << 16))) << name;
    EXPECT_EQ(r.Dir, "/usr/") << name;
  }
}

struct KeyCase {
  const char* ini;
  const char* title;
  const char* colour;
  const char* dir;  // nullptr: the program's folder
};

// UTF-8 text comes out as Windows-1252 (C3 A8 becomes E8), and bytes that are Windows-1252 already
// stay as they are. An empty VersionEtNom is a title, while an empty Repertoire counts as not set.
// The folder gets one closing slash whether or not the file has it. A colour is one number or
// three parts, and spaces around the parts are allowed: 0,0,255 gives 255 * 65536 = 16711680.
TEST_F(RodovodTest, KeysAndTheirDefaults) {
  const KeyCase cases[] = {
      {"[TZV11]\nVersionEtNom=Ma biblioth\xC3\xA8que\n", "Ma biblioth\xE8que", kColour, nullptr},
      {"[TZV11]\nVersionEtNom=Cp1252 \xE8t\xE9\n", "Cp1252 \xE8t\xE9", kColour, nullptr},
      {"[TZV11]\nVersionEtNom=\n", "", kColour, nullptr},
      {"[TZV11]\nRepertoire=/usr\n", kTitle, kColour, "/usr/"},
      {"[TZV11]\nRepertoire=/usr/\n", kTitle, kColour, "/usr/"},
      {"[TZV11]\nRepertoire=\n", kTitle, kColour, nullptr},
      {"[TZV11]\nCouleurFond=255\n", kTitle, "255", nullptr},
      {"[TZV11]\nCouleurFond=16777215\n", kTitle, "16777215", nullptr},
      {"[TZV11]\nCouleurFond= 240 , 202 ,166 \n", kTitle, kColour, nullptr},
      {"[TZV11]\nCouleurFond=0,0,255\n", kTitle, "16711680", nullptr},
      {"[AUTRE]\nVersionEtNom=x\nCouleurFond=1\nRepertoire=/x\n", kTitle, kColour, nullptr},
  };
  for (const KeyCase& c : cases) {
    Write(HomeIni(), c.ini);
    Result r = Run();
    EXPECT_EQ(r.Title, c.title) << c.ini;
    EXPECT_EQ(r.Colour, c.colour) << c.ini;
    // The program's folder lies in a temporary folder whose name is known only at run time, so the
    // table holds nullptr for it.
    EXPECT_EQ(r.Dir, c.dir ? std::string(c.dir) : BinDir()) << c.ini;
    EXPECT_EQ(r.Err, "") << c.ini;
  }
}

// Refused are a part above 255, two or four parts, an empty value, a negative one, hexadecimal,
// and 16777216, one more than the largest colour, 16777215. The title "T" shows that only the bad
// key is dropped and the rest of the file still counts.
TEST_F(RodovodTest, MalformedColourGivesTheDefaultAndOneLine) {
  for (const char* value : {"abc", "300,0,0", "1,2", "", "16777216", "-1", "1,2,3,4", "0x10"}) {
    Write(HomeIni(), std::string("[TZV11]\nVersionEtNom=T\nCouleurFond=") + value + "\n");
    Result r = Run();
    EXPECT_EQ(r.Colour, kColour) << value;
    EXPECT_EQ(r.Title, "T") << value;
    EXPECT_EQ(r.ErrLines(), 1) << value << ": " << r.Err;
    EXPECT_NE(r.Err.find("CouleurFond"), std::string::npos) << r.Err;
  }
}

// Where the file has content, it sets VersionEtNom=x, so the default title shows that the whole
// file was passed over, not just its damaged part.
TEST_F(RodovodTest, UnusableIniGivesTheDefaultsAndOneLine) {
  struct Bad {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directories(p); }},
      {"empty", [](const fs::path& p) { Write(p, ""); }},
      {"binary",
       [](const fs::path& p) { Write(p, std::string("[TZV11]\nVersionEtNom=x\0\1\2", 23)); }},
      {"huge",
       [](const fs::path& p) {
         // 23 bytes of section and key, then 65536 semicolons: 65559 bytes, just over 64 KiB.
         Write(p, "[TZV11]\nVersionEtNom=x\n" + std::string(64 * 1024, ';'));
       }},
  };
  for (const Bad& c : cases) {
    // The first case leaves a folder at the file's path, which Write could not open as a file.
    fs::remove_all(home);
    c.make(HomeIni());
    Result r = Run();
    EXPECT_EQ(r.Title, kTitle) << c.what;
    EXPECT_EQ(r.Colour, kColour) << c.what;
    EXPECT_EQ(r.Dir, BinDir()) << c.what;
    EXPECT_EQ(r.ErrLines(), 1) << c.what << ": " << r.Err;
  }
}

// The administrator's file in the first XDG_CONFIG_DIRS entry; each case adds what the user's
// file (or folder), the second entry and the program's folder hold. "@" stands for the test's
// folder.
struct LayerCase {
  const char* what;
  const char* user;  // nullptr: no file; "dir": a folder named TZV2.INI; "file": tzv11 is a file
  const char* sys2;
  const char* beside;
  const char* title;
  const char* colour;
  const char* dir;
  // 1 when the user's file, folder or value is unusable and has to be passed over; 0 when it is
  // merely silent about a key.
  int errLines;
};

TEST_F(RodovodTest, EachKeyComesFromTheFirstFileThatSetsIt) {
  // Sets every key, so a default or the program's folder in a result would show that this file was
  // not reached.
  const char* admin = "[TZV11]\nVersionEtNom=CDI\nRepertoire=@/opt\nCouleurFond=1,2,3\n";
  const std::string adminColour = std::to_string(1 + (2 << 8) + (3 << 16));
  const LayerCase cases[] = {
      {"user sets the colour only", "[TZV11]\nCouleurFond=0,0,255\n", nullptr, nullptr, "CDI",
       "16711680", "@/opt/", 0},
      {"user sets every key", "[TZV11]\nVersionEtNom=Moi\nRepertoire=@/mine\nCouleurFond=7\n",
       nullptr, nullptr, "Moi", "7", "@/mine/", 0},
      {"user sets an empty title", "[TZV11]\nVersionEtNom=\n", nullptr, nullptr, "",
       adminColour.c_str(), "@/opt/", 0},
      {"an empty Repertoire is no setting", "[TZV11]\nRepertoire=\n", nullptr, nullptr, "CDI",
       adminColour.c_str(), "@/opt/", 0},
      {"a bad colour is passed over", "[TZV11]\nCouleurFond=abc\n", nullptr, nullptr, "CDI",
       adminColour.c_str(), "@/opt/", 1},
      {"an empty user file is passed over", "", nullptr, nullptr, "CDI", adminColour.c_str(),
       "@/opt/", 1},
      {"a folder named TZV2.INI is passed over", "dir", nullptr, nullptr, "CDI",
       adminColour.c_str(), "@/opt/", 1},
      {"a user folder that cannot be listed", "file", nullptr, nullptr, "CDI", adminColour.c_str(),
       "@/opt/", 1},
      {"other sections do not count", "[AUTRE]\nCouleurFond=7\n", nullptr, nullptr, "CDI",
       adminColour.c_str(), "@/opt/", 0},
  };
  fs::create_directories(root / "opt");
  fs::create_directories(root / "mine");
  // Puts the test's folder in place of each "@": its name is not known when the table is written.
  auto at = [&](const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) out += *c == '@' ? root.string() : std::string(1, *c);
    return out;
  };
  for (const LayerCase& c : cases) {
    // The case before may have left a folder at the file's path, or a file where the tzv11 folder
    // belongs.
    fs::remove_all(home);
    Write(sys1 / "tzv11/TZV2.INI", at(admin));
    if (!c.user) {
    } else if (std::string(c.user) == "dir") {
      fs::create_directories(HomeIni());
    } else if (std::string(c.user) == "file") {
      // The text would be a valid TZV2.INI: a result of 7 would mean that the file standing in the
      // folder's place had been read.
      Write(home / "tzv11", "[TZV11]\nCouleurFond=7\n");
    } else {
      Write(HomeIni(), at(c.user));
    }
    Result r = Run();
    EXPECT_EQ(r.Title, c.title) << c.what;
    EXPECT_EQ(r.Colour, c.colour) << c.what;
    EXPECT_EQ(r.Dir, at(c.dir)) << c.what;
    EXPECT_EQ(r.ErrLines(), c.errLines) << c.what << ": " << r.Err;
  }
}

// The first two files set only a bad colour, so the search goes on to the third, whose 5 beats the
// 6 beside the program. Title and folder are set in the last file alone and come from there.
TEST_F(RodovodTest, KeysTheFirstFilesLackComeFromLaterOnes) {
  Write(HomeIni(), "[TZV11]\nCouleurFond=abc\n");
  Write(sys1 / "tzv11/TZV2.INI", "[TZV11]\nCouleurFond=300,0,0\n");
  Write(sys2 / "tzv11/TZV2.INI", "[TZV11]\nCouleurFond=5\n");
  Write(bin / "TZV2.INI", "[TZV11]\nVersionEtNom=beside\nCouleurFond=6\nRepertoire=/usr\n");
  Result r = Run();
  EXPECT_EQ(r.Title, "beside");
  EXPECT_EQ(r.Colour, "5");
  EXPECT_EQ(r.Dir, "/usr/");
  // Both bad values are named, each with the value that is used instead and where it is from.
  EXPECT_EQ(r.ErrLines(), 2) << r.Err;
  EXPECT_NE(r.Err.find("\"abc\""), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\"300,0,0\""), std::string::npos) << r.Err;
  // The message names the value finally used, not the next one in line: after "abc" the next
  // file's value is bad too.
  EXPECT_NE(r.Err.find("using 5 from " + (sys2 / "tzv11/TZV2.INI").string()), std::string::npos)
      << r.Err;
}

TEST_F(RodovodTest, AUserFolderThatCannotBeListedGivesOneLineAndTheSystemsKeys) {
  Write(HomeIni(), "[TZV11]\nVersionEtNom=user\n");
  Write(sys1 / "tzv11/TZV2.INI", "[TZV11]\nVersionEtNom=CDI\nCouleurFond=7\n");
  fs::permissions(home / "tzv11", fs::perms::none);
  asUser = true;
  Result r = Run();
  // Given back at once, so that the temporary folder can be emptied when the test itself runs as
  // an ordinary user.
  fs::permissions(home / "tzv11", fs::perms::owner_all);
  EXPECT_EQ(r.Title, "CDI");
  EXPECT_EQ(r.Colour, "7");
  EXPECT_EQ(r.ErrLines(), 1) << r.Err;
  EXPECT_NE(r.Err.find((home / "tzv11").string() + "/ cannot be listed"), std::string::npos)
      << r.Err;
}

TEST_F(RodovodTest, ASuiteFolderThatCannotHoldProgramsGivesOneLine) {
  struct Bad {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"missing", [](const fs::path&) {}},
      {"a file", [](const fs::path& p) { Write(p, "x"); }},
      {"a link to nowhere", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
      {"unreadable",
       [](const fs::path& p) {
         fs::create_directories(p);
         fs::permissions(p, fs::perms::owner_write);
       }},
  };
  // Needed for the unreadable case: root could list that folder and nothing would be reported.
  asUser = true;
  for (const Bad& c : cases) {
    fs::path suite = root / "suite";
    // exists() follows links, so it is false for the link to nowhere. permissions() would throw on
    // that link, while remove_all removes the link itself.
    if (fs::exists(suite)) fs::permissions(suite, fs::perms::owner_all);
    fs::remove_all(suite);
    c.make(suite);
    Write(sys1 / "tzv11/TZV2.INI", "[TZV11]\nRepertoire=" + suite.string() + "\n");
    Result r = Run();
    EXPECT_EQ(r.Dir, suite.string() + "/") << c.what;  // kept: it may be mounted later
    EXPECT_EQ(r.ErrLines(), 1) << c.what << ": " << r.Err;
    EXPECT_NE(r.Err.find("Repertoire in " + (sys1 / "tzv11/TZV2.INI").string()), std::string::npos)
        << r.Err;
  }
  fs::permissions(root / "suite", fs::perms::owner_all);  // so that it can be removed
}

// Each case: the user's TZV2.INI ("@" stands for the test's folder), under the administrator's
// file that names a folder that holds programs; what QUELDIR gives, what QUELDIRPROBLEME says,
// and a word of the one stderr line (none: no line).
struct FolderCase {
  const char* what;
  const char* ini;
  const char* dir;
  // The probe's fourth line, "PROBLEM FOLDER FILE". Without a problem both names are empty and
  // only the spaces between them remain: "0  ".
  const char* check;
  const char* said;
};

// The administrator's file names opt, which exists, yet no case may answer with it: a Repertoire
// that is set but unusable must not fall through to the next file as a bad colour does. A folder
// with no usable name (problems 4 and 5) gives /dev/null/, under which nothing can be opened, as
// /dev/null is no folder. One that is missing or is a file (1 and 2) keeps its own name.
TEST_F(RodovodTest, ASuiteFolderThatCannotBeUsedIsSaidAndNeverReplacedByAnother) {
  const FolderCase cases[] = {
      {"Japanese script", "[TZV11]\nRepertoire=@/\xE6\x97\xA5\xE6\x9C\xAC\n", "/dev/null/",
       "5 @/\xE6\x97\xA5\xE6\x9C\xAC/ @/home/tzv11/TZV2.INI", "Windows-1252"},
      {"a character only in UTF-8",
       "[TZV11]\nRepertoire=@/caf\xC3\xA9\xE2\x82\xAC\xC5\x93\xE2\x9C\x93\n", "/dev/null/",
       "5 @/caf\xC3\xA9\xE2\x82\xAC\xC5\x93\xE2\x9C\x93/ @/home/tzv11/TZV2.INI", "Windows-1252"},
      {"relative", "[TZV11]\nRepertoire=opt\n", "/dev/null/", "4 opt/ @/home/tzv11/TZV2.INI",
       "full path"},
      {"relative to the home", "[TZV11]\nRepertoire=~/opt/\n", "/dev/null/",
       "4 ~/opt/ @/home/tzv11/TZV2.INI", "full path"},
      {"missing", "[TZV11]\nRepertoire=@/absent\n", "@/absent/",
       "1 @/absent/ @/home/tzv11/TZV2.INI", "does not exist"},
      {"a file", "[TZV11]\nRepertoire=@/bin/probe\n", "@/bin/probe/",
       "2 @/bin/probe/ @/home/tzv11/TZV2.INI", "not a folder"},
      {"Windows-1252 letters in UTF-8", "[TZV11]\nRepertoire=@/caf\xC3\xA9\n", "@/caf\xE9/", "0  ",
       nullptr},
      {"Windows-1252 letters in Windows-1252", "[TZV11]\nRepertoire=@/caf\xE9\n", "@/caf\xE9/",
       "0  ", nullptr},
      {"CR-only line ends", "[TZV11]\rVersionEtNom=CR\rRepertoire=@/mine\r", "@/mine/", "0  ",
       nullptr},
      {"CR-only line ends, no last one", "[TZV11]\rRepertoire=@/mine", "@/mine/", "0  ", nullptr},
      {"mixed line ends", "[TZV11]\r\nVersionEtNom=CR\rRepertoire=@/mine\n", "@/mine/", "0  ",
       nullptr},
  };
  fs::create_directories(root / "opt");
  fs::create_directories(root / "mine");
  // Its name on disk is UTF-8. Both spellings of it in the table, C3 A9 and E9, must find this
  // folder, while QUELDIR gives its name with the single byte E9.
  fs::create_directories(root / "caf\xC3\xA9");
  fs::create_directories(root / "\xE6\x97\xA5\xE6\x9C\xAC");
  fs::create_directories(root / "??");  // what a lossy conversion of the Japanese name gives
  Write(sys1 / "tzv11/TZV2.INI", "[TZV11]\nRepertoire=" + (root / "opt").string() + "\n");
  auto at = [&](const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) out += *c == '@' ? root.string() : std::string(1, *c);
    return out;
  };
  for (const FolderCase& c : cases) {
    Write(HomeIni(), at(c.ini));
    Result r = Run();
    EXPECT_EQ(r.Dir, at(c.dir)) << c.what;
    EXPECT_EQ(r.Check, at(c.check)) << c.what;
    EXPECT_EQ(r.ErrLines(), c.said ? 1 : 0) << c.what << ": " << r.Err;
    // Cuts the folder out of Check: past the digit and its space, up to the last space. "4 opt/
    // FILE" has its last space at 6, so 4 characters from 2 give "opt/". This holds as long as the
    // test folder's path has no space.
    if (c.said) {
      // The folder as the file names it, and the file.
      std::string folder = r.Check.substr(2, r.Check.rfind(' ') - 2);
      EXPECT_NE(r.Err.find("\"" + folder + "\" (Repertoire in " + HomeIni().string() + ")"),
                std::string::npos)
          << c.what << ": " << r.Err;
      EXPECT_NE(r.Err.find(c.said), std::string::npos) << c.what << ": " << r.Err;
    }
  }
  // A CR-only file is read whole: its title as well.
  Write(HomeIni(), at("[TZV11]\rVersionEtNom=CR\rRepertoire=@/mine\r"));
  EXPECT_EQ(Run().Title, "CR");
}

// A Wine prefix as the suite's Windows programs see it: C: its drive_c, D: a CD's folder.
class WinePrefixTest : public RodovodTest {
 protected:
  void SetUp() override {
    RodovodTest::SetUp();
    prefix = root / "wine";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c/TZV11");
    fs::create_directories(root / "cd/Suite/Prog");
    // Relative, so it is resolved from dosdevices and leads to the drive_c beside it. Only c: and
    // d: exist, which leaves E: as a drive without a folder.
    fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_symlink(root / "cd", prefix / "dosdevices/d:");
    extraEnv = {"WINEPREFIX=" + prefix.string()};
  }
  fs::path prefix;
};

// Each case: Repertoire, what QUELDIR gives, what QUELDIRPROBLEME says ("@" the test's folder,
// "W" the Windows path given, with its closing backslash), a word of the one stderr line.
TEST_F(WinePrefixTest, RepertoireInWindowsFormIsTheFolderWineGivesIt) {
  const struct {
    const char* repertoire;
    const char* dir;
    const char* check;
    const char* said;
  } cases[] = {
      {"C:\\TZV11\\", "@/wine/drive_c/TZV11/", "0  ", nullptr},
      {"c:\\tzv11", "@/wine/drive_c/TZV11/", "0  ", nullptr},
      {"C:/TZV11", "@/wine/drive_c/TZV11/", "0  ", nullptr},
      {"C:\\Tzv11\\..\\tzv11\\.\\", "@/wine/drive_c/TZV11/", "0  ", nullptr},
      {"d:\\SUITE\\prog\\", "@/cd/Suite/Prog/", "0  ", nullptr},
      // Kept, as a folder that is missing is, under the name Wine would give it.
      {"C:\\TZV11\\Absent\\sub", "@/wine/drive_c/TZV11/Absent/sub/",
       "1 W (@/wine/drive_c/TZV11/Absent/sub/) @/home/tzv11/TZV2.INI", "does not exist"},
      {"E:\\TZV11\\", "/dev/null/", "7 W @/home/tzv11/TZV2.INI", "dosdevices/e:"},
      {"\\\\serveur\\tzv11\\", "/dev/null/", "8 W @/home/tzv11/TZV2.INI", "UNC"},
  };
  // Each "@" and each capital W of the text is replaced, so an expected text can have no other
  // capital W. What is put in is not searched again.
  auto at = [&](const char* text, const std::string& given) {
    std::string out;
    for (const char* c = text; *c; ++c)
      out += *c == '@' ? root.string() : *c == 'W' ? given : std::string(1, *c);
    return out;
  };
  for (const auto& c : cases) {
    Write(HomeIni(), std::string("[TZV11]\nRepertoire=") + c.repertoire + "\n");
    std::string given = c.repertoire;
    // The library names the folder with a closing backslash, added only where the file has none.
    if (given.back() != '\\') given += '\\';
    Result r = Run();
    EXPECT_EQ(r.Dir, at(c.dir, given)) << c.repertoire;
    EXPECT_EQ(r.Check, at(c.check, given)) << c.repertoire;
    EXPECT_EQ(r.ErrLines(), c.said ? 1 : 0) << c.repertoire << ": " << r.Err;
    if (c.said) {
      EXPECT_NE(r.Err.find("\"" + given), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find(c.said), std::string::npos) << c.repertoire << ": " << r.Err;
      // No drive names a network path: no prefix is looked in.
      EXPECT_EQ(r.Prefix, c.check[0] == '8' ? "" : prefix.string() + "/") << c.repertoire;
    }
  }
}

TEST_F(WinePrefixTest, AWindowsPathWithNoPrefixIsRefused) {
  Write(HomeIni(), "[TZV11]\nRepertoire=C:\\TZV11\\\n");
  // Two ways to have no prefix: a full path that does not exist, which is still named in Prefix,
  // and a relative one, which is refused and leaves Prefix empty. The first character tells them
  // apart in the checks below.
  for (const std::string& value : {(root / "nowine").string(), std::string("wine")}) {
    extraEnv = {"WINEPREFIX=" + value};
    Result r = Run();
    EXPECT_EQ(r.Dir, "/dev/null/") << value;
    EXPECT_EQ(r.Check, "6 C:\\TZV11\\ " + HomeIni().string()) << value;
    EXPECT_EQ(r.Prefix, value[0] == '/' ? value + "/" : "") << value;
    EXPECT_EQ(r.ErrLines(), 1) << r.Err;
    EXPECT_NE(r.Err.find(value[0] == '/' ? value + "/ that would resolve it does not exist"
                                         : "WINEPREFIX is not a full path"),
              std::string::npos)
        << r.Err;
  }
  // ~/.wine without WINEPREFIX.
  extraEnv = {};
  Result r = Run();
  EXPECT_EQ(r.Prefix, (root / "nohome/.wine/").string());
  EXPECT_EQ(r.Check, "6 C:\\TZV11\\ " + HomeIni().string());
}

// The prefix's file as the suite's Windows programs write it: Windows-1252, CR LF, in
// drive_c/WINDOWS under any case; between the user's file and the system's, key by key.
TEST_F(WinePrefixTest, ThePrefixsTzv2IniLiesBetweenTheUsersAndTheSystems) {
  fs::create_directories(prefix / "drive_c/WINDOWS");
  const std::string windows =
      "[TZV11]\r\nVersionEtNom=Biblioth\xE8que\r\nRepertoire=C:\\TZV11\\\r\nCouleurFond=1,2,3\r\n";
  Write(prefix / "drive_c/WINDOWS/tzv2.ini", windows);
  Write(sys1 / "tzv11/TZV2.INI", "[TZV11]\nVersionEtNom=Syst\nCouleurFond=7\nRepertoire=/srv/\n");
  Result alone = Run();
  EXPECT_EQ(alone.Title, "Biblioth\xE8que");
  EXPECT_EQ(alone.Colour, std::to_string(1 + (2 << 8) + (3 << 16)));
  EXPECT_EQ(alone.Dir, (prefix / "drive_c/TZV11/").string());
  EXPECT_EQ(alone.Err, "");

  Write(HomeIni(), "[TZV11]\nVersionEtNom=Le mien\n");
  Result beneath = Run();
  EXPECT_EQ(beneath.Title, "Le mien");
  EXPECT_EQ(beneath.Colour, alone.Colour);
  EXPECT_EQ(beneath.Dir, alone.Dir);
  EXPECT_EQ(ReadAll(prefix / "drive_c/WINDOWS/tzv2.ini"), windows);  // never written
}

// The first three names each lead to a real file with colour 1 from one of the folders looked in,
// so the default colour shows that the name was refused and not merely not found.
TEST_F(RodovodTest, ColourFileNameWithADirectoryPartIsRefused) {
  Write(home / "tzv11/sub/TZV2.INI", "[TZV11]\nCouleurFond=1\n");
  Write(bin / "x/TZV2.INI", "[TZV11]\nCouleurFond=1\n");
  for (const char* name : {"sub/TZV2.INI", "x/TZV2.INI", "../bin/x/TZV2.INI", "/etc/passwd"}) {
    Result r = Run({name});
    EXPECT_EQ(r.Colour, kColour) << name;
    EXPECT_EQ(r.ErrLines(), 1) << name << ": " << r.Err;
  }
  // A plain name other than TZV2.INI is accepted, and its case is ignored too.
  Write(HomeIni("OTHER.INI"), "[TZV11]\nCouleurFond=7\n");
  EXPECT_EQ(Run({"other.ini"}).Colour, "7");
}

}  // namespace
