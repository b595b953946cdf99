/*
 * Checks the form compiler and the dumper from both sides: called in-process, and run as the built
 * programs with their exit status and output read back from files. The first test compiles a form
 * whose root class is not registered, so it relies on the fallback class and on the test classes
 * it registers itself. The next two feed the programs good, broken and cut input and compare what
 * they print. The last one reads the form linked into this very test program, first through the
 * resource lookup and then by letting formdump search the executable.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/classes/Resources.h"
#include "platform/classes/TReader.h"
#include "platform/classes/TextForm.h"
#include "tests/platform/classes/StreamTestClasses.h"
#include "tools/formc/FormCompiler.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

const std::string kFormc = FORMC_EXE, kFormdump = FORMDUMP_EXE;
std::string Temp(const std::string& name) {
  return ::testing::TempDir() + "/" + name;
}
// The stream is a temporary, so the file is flushed and closed before the next statement runs a
// tool on it.
void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}
// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Runs a command line, its stdout and stderr into files; gives the exit status.
int RunTool(const std::string& command, const std::string& out, const std::string& err) {
  // std::system gives a wait status, not an exit code; an end by signal becomes -1, which no test
  // here expects.
  int status = std::system((command + " >" + out + " 2>" + err).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program's form: its class is not registered (formc does not link the program).
const char* const kProgramForm =
    "object Form1: TTestForm1\n"
    "  Caption = 'Quitter'\n"
    "  OnCreate = FormCreate\n"
    "  object Button1: TTestWidget\n"
    "    Small = 7\n"
    "    OnPing = QuitterClick\n"
    "  end\n"
    "end\n";

TEST(Formc, ReadsWithTheClassesRebuildsImagesAndWrites) {
  RegisterTestClasses();
  // TTestForm1 is not registered, so the form is read as a TTestForm, yet the stream must keep the
  // name TTestForm1.
  Bytes out = CompileTextForm(kProgramForm, "Form1.txt", "TTestForm");
  EXPECT_EQ(StreamRootClassName(out), "TTestForm1");
  std::string text = BinaryToText(out);
  EXPECT_NE(text.find("object Form1: TTestForm1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  OnCreate = FormCreate\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    OnPing = QuitterClick\n"), std::string::npos) << text;
  // The widget built its "images" designing, not loading, and they were written.
  EXPECT_NE(text.find("    Blob = {\n      B17E07}\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Valid = False\n"), std::string::npos) << text;
  // No widget may outlive the call; the same count after the failed compile below shows that the
  // error path frees them too.
  EXPECT_EQ(TTestWidget::Live, 0);

  // Known classes are checked for real: a bad property is an error naming it.
  try {
    CompileTextForm(
        "object Form1: TTestForm1\n  object B: TTestWidget\n    Small = 'x'\n  end\nend\n",
        "bad.txt", "TTestForm");
    ADD_FAILURE() << "accepted";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("B.Small"), std::string::npos) << e.what();
  }
  EXPECT_EQ(TTestWidget::Live, 0);
}

TEST(Formc, ProgramReportsOneClearErrorAndWritesNothing) {
  std::string in = Temp("broken.txt"), res = Temp("broken.res");
  WriteFile(in, "object Form1: TForm1\n  Caption = 'open\nend\n");
  // A result left by an earlier run would make the check that nothing was written fail.
  std::remove(res.c_str());
  std::string out = Temp("formc.out"), err = Temp("formc.err");
  EXPECT_EQ(RunTool(kFormc + " " + in + " -o " + res, out, err), 1);
  EXPECT_EQ(ReadFile(err), "formc: " + in + ":2:13: unterminated string\n");
  EXPECT_FALSE(std::ifstream(res).good());
  EXPECT_EQ(RunTool(kFormc + " " + in, out, err), 1);
  EXPECT_NE(ReadFile(err).find("usage"), std::string::npos);
}

TEST(Formdump, PrintsAStreamAsTextAndRefusesOtherFiles) {
  std::string text =
      "object Form1: TForm1\n"
      "  Caption = 'Cr'#233'er'\n"
      "  Icon.Data = {\n"
      "    0000010001002020}\n"
      "end\n";
  Bytes bin = TextToBinary(text, "t.txt");
  std::string res = Temp("dump.res"), out = Temp("dump.out"), err = Temp("dump.err");
  WriteFile(res, std::string(bin.begin(), bin.end()));
  EXPECT_EQ(RunTool(kFormdump + " " + res, out, err), 0);
  EXPECT_EQ(ReadFile(out), text);

  std::string junk = Temp("junk.bin");
  WriteFile(junk, "not a form");
  EXPECT_EQ(RunTool(kFormdump + " " + junk, out, err), 1);
  EXPECT_NE(ReadFile(err).find("formdump: "), std::string::npos);
  // The signature stays intact, so formdump takes the file for a stream and fails while reading
  // it. The cut removes the closing marks and reaches into the icon's 8 bytes, so their stored
  // length asks for more than is left.
  WriteFile(junk, std::string(bin.begin(), bin.end() - 3));
  EXPECT_EQ(RunTool(kFormdump + " " + junk, out, err), 1);
  EXPECT_EQ(ReadFile(err),
            "formdump: Error reading Form1.Icon.Data: a length goes beyond the stream\n");
}

// This test program links ResourceForm.txt through tzv_form_resource, as the programs do.
TEST(FormResource, ProgramHoldsItsFormAndFormdumpFindsIt) {
  auto stream = FindResource("TFORM1");
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(StreamRootClassName(stream), "TForm1");
  std::string text = BinaryToText(stream);
  EXPECT_NE(text.find("Caption = 'Cr'#233'er les icones'"), std::string::npos) << text;
  EXPECT_NE(text.find("OnCreate = FormCreate"), std::string::npos) << text;

  // The running executable does not start with a form signature, so formdump has to find the
  // TFORM1 stream behind its marker, and must print the same text as the in-process read.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string out = Temp("self.out"), err = Temp("self.err");
  EXPECT_EQ(RunTool(kFormdump + " " + self, out, err), 0) << ReadFile(err);
  EXPECT_EQ(ReadFile(out), text);
}
}  // namespace
