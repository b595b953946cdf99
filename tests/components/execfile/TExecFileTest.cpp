/*
 * Exercises a component that starts an external program, from its default property values and
 * streamed form to real launches. The tests call Execute on small programs and scripts, then read
 * Instance, GetModuleUsage, Finished and Running to see what it left behind. With Wait set,
 * Execute runs a message loop until the program ends, so two tests plant messages for that loop
 * and look for their effect.
 */
#include "components/execfile/TExecFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/TReader.h"
#include "platform/classes/TWriter.h"
#include "platform/classes/TextForm.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/System.h"
#include "platform/shell/ShellApi.h"
#include "tests/platform/shell/ScratchDir.h"

namespace {

// Bound to OnFail, it keeps the number of calls and the last sender, so a single call can be told
// from a repeated one.
struct FailCounter : TObject {
  int calls = 0;
  TObject* sender = nullptr;
  void Fail(TObject* s) { ++calls, sender = s; }
};

TEST(TExecFile, StartsEmptyWithTheDefaultsOfAFreshComponent) {
  TExecFile e(nullptr);
  EXPECT_FALSE(e.Wait);
  EXPECT_EQ(e.WindowStyle, TWindowStyle::wsNormal);
  EXPECT_TRUE(e.FileName.Empty() && e.FilePath.Empty() && e.Parameters.Empty());
  EXPECT_FALSE(e.OnFail);
  EXPECT_EQ(e.Instance(), 0);
  EXPECT_FALSE(e.Finished());
  EXPECT_FALSE(e.Running());
}

TEST(TExecFile, StoresWaitAlwaysAndTheRestOnlyWhenSet) {
  TExecFile plain(nullptr);
  plain.SetName("Exec1"_ss);
  const std::string plainText = BinaryToText(WriteComponentStream(plain));
  EXPECT_NE(plainText.find("Wait = False"), std::string::npos) << plainText;
  for (const char* absent : {"FileName", "FilePath", "Parameters", "WindowStyle", "OnFail"})
    EXPECT_EQ(plainText.find(absent), std::string::npos) << absent << "\n" << plainText;

  TExecFile set(nullptr);
  set.SetName("Exec1"_ss);
  set.FileName = "packbase.exe"_ss;
  set.FilePath = "C:\\tzv"_ss;
  set.Parameters = "/x"_ss;
  set.Wait = true;
  set.SetWindowStyle(TWindowStyle::wsHide);
  const std::vector<std::uint8_t> stream = WriteComponentStream(set);
  const std::string text = BinaryToText(stream);
  for (const char* line :
       {"FileName = 'packbase.exe'", "Parameters = '/x'", "Wait = True", "WindowStyle = wsHide"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // In their published order, with OnFail last.
  std::vector<std::string> names;
  for (const TPropInfo& p : TExecFile::StaticClassInfo().Props) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"FileName", "FilePath", "Parameters", "Wait",
                                             "WindowStyle", "OnFail"}));
  std::size_t last = 0;
  for (const char* name : {"FileName", "FilePath", "Parameters", "Wait", "WindowStyle"}) {
    // A missing name gives npos, which passes its own check but makes the next name fail, because
    // nothing is greater than npos.
    std::size_t at = text.find(name);
    EXPECT_GT(at, last) << name;
    last = at;
  }
  std::unique_ptr<TComponent> read(ReadComponentStreamNew(stream, nullptr));
  auto* copy = dynamic_cast<TExecFile*>(read.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FileName, set.FileName);
  EXPECT_EQ(copy->FilePath, set.FilePath);
  EXPECT_EQ(copy->Parameters, set.Parameters);
  EXPECT_TRUE(copy->Wait);
  EXPECT_EQ(copy->WindowStyle, TWindowStyle::wsHide);
}

TEST(TExecFile, WithoutWaitReturnsAtOnceWithTheInstance) {
  ScratchDir s;
  TExecFile e(nullptr);
  e.FileName = "/bin/sleep"_ss;
  e.Parameters = "1"_ss;
  ASSERT_TRUE(e.Execute());
  EXPECT_GE(e.Instance(), 32);
  EXPECT_EQ(GetModuleUsage(e.Instance()), 1);  // still running: nothing waited
  // Running() is false although the program is still alive, so it cannot tell whether a program
  // started without Wait goes on; GetModuleUsage can.
  EXPECT_FALSE(e.Running());
}

TEST(TExecFile, RefusedStartCallsOnFailOnceAndReturnsFalse) {
  ScratchDir s;
  s.Write(s.Work() + "/notes.txt", "text\n");
  // After a refused start Instance() holds an error code below 32 instead of an instance:
  // SE_ERR_FNF for a missing program, SE_ERR_NOASSOC for a document that nothing can open.
  struct Case {
    std::string file;
    std::uint16_t code;
  } cases[] = {{"tzv-no-such-program", SE_ERR_FNF}, {s.Work() + "/notes.txt", SE_ERR_NOASSOC}};
  ScratchDir::SetPath(s.Bin());  // no xdg-open there
  for (const Case& c : cases) {
    for (bool handler : {true, false}) {
      SCOPED_TRACE(c.file + (handler ? " with handler" : " without"));
      TExecFile e(nullptr);
      FailCounter f;
      if (handler) e.OnFail = TNotifyEvent::Of<&FailCounter::Fail>(&f);
      e.FileName = ShortString::FromUtf8(c.file);
      e.Wait = true;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(e.Execute());
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(e.Instance(), c.code);
      EXPECT_EQ(f.calls, handler ? 1 : 0);
      EXPECT_EQ(f.sender, handler ? &e : nullptr);
    }
  }
}

TEST(TExecFile, WaitDispatchesMessagesUntilTheProgramHasEnded) {
  ScratchDir s;
  const std::string script = s.Work() + "/slow";
  s.Write(script, "#!/bin/sh\n/bin/sleep 0.4\nprintf 'done\\n' > \"$PROBE_OUT\"\n", 0755);
  int dispatched = 0;
  HWND w = AllocateWindowHandle([&](const MSG& m) {
    if (m.message == WM_USER) ++dispatched;
    return 0;
  });
  int posted = 0;
  // Posts one message per call until five are out. The test itself runs no message loop, so a
  // count of 5 shows that the wait inside Execute keeps messages moving.
  int source = AddMessageSource([&] {
    if (posted < 5) PostMessage(w, WM_USER, 0, 0), ++posted;
  });
  TExecFile e(nullptr);
  e.FileName = ShortString::FromUtf8(script);
  e.Wait = true;
  bool ok = e.Execute();
  // Looked up right after Execute: the script creates the record only after its 0.4 second sleep,
  // so a return that came too early would find no file.
  bool ended = std::filesystem::exists(s.RecordPath());
  // The source goes before the window, because its callback posts to w.
  RemoveMessageSource(source);
  ReleaseWindowHandle(w);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ended);
  EXPECT_EQ(dispatched, 5);
  EXPECT_EQ(GetModuleUsage(e.Instance()), 0);
  EXPECT_TRUE(e.Finished());
  EXPECT_FALSE(e.Running());
}

TEST(TExecFile, CrashedOrKilledProgramStillEndsTheWait) {
  // $$ is the shell's own process id, so sh ends itself by a signal; the quotes keep the command
  // one argument of -c. Execute still returns true, because its result reports the start and not
  // how the program ended.
  for (const char* params : {"-c \"kill -SEGV $$\"", "-c \"kill -KILL $$\""}) {
    SCOPED_TRACE(params);
    TExecFile e(nullptr);
    e.FileName = "/bin/sh"_ss;
    e.Parameters = ShortString::FromUtf8(params);
    e.Wait = true;
    EXPECT_TRUE(e.Execute());
    EXPECT_EQ(GetModuleUsage(e.Instance()), 0);
  }
}

TEST(TExecFile, WindowStyleReachesAWindowsProgramAsItsShowCommand) {
  ScratchDir s;
  s.WriteRecorder(s.Bin() + "/wine");
  s.Write(s.Work() + "/app.exe", "MZ");
  const struct {
    TWindowStyle style;
    const char* show;
  } cases[] = {{TWindowStyle::wsNormal, "1"},        {TWindowStyle::wsMinimize, "2"},
               {TWindowStyle::wsMaximize, "3"},      {TWindowStyle::wsHide, "0"},
               {TWindowStyle::wsMinNoActivate, "7"}, {TWindowStyle::wsShowNoActivate, "8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show);
    TExecFile e(nullptr);
    e.FileName = ShortString::FromUtf8(s.Work() + "/app.exe");
    e.Wait = true;
    e.SetWindowStyle(c.style);
    // A record left by the previous style must go first, or a launch that wrote nothing would be
    // judged by old values.
    std::filesystem::remove(s.RecordPath());
    ASSERT_TRUE(e.Execute());
    auto r = s.ReadRecord();
    EXPECT_EQ(r.Values["self"], s.Bin() + "/wine");
    EXPECT_EQ(r.Values["show"], c.show);
  }
}

void ExitProcMark() {
  std::fputs("exit procedures ran\n", stderr);
}

// The queued WM_USER is handled inside the wait, where PostQuitMessage(7) ends the process with
// code 7 after the exit procedures have run. If Execute returned instead, _Exit(99) would skip
// those procedures and give code 99, so both checks would fail.
TEST(TExecFileDeathTest, QuitWhileWaitingEndsTheProgramWithItsCode) {
  EXPECT_EXIT(
      {
        AddExitProc(ExitProcMark);
        HWND w = AllocateWindowHandle([](const MSG& m) {
          if (m.message == WM_USER) PostQuitMessage(7);
          return 0;
        });
        PostMessage(w, WM_USER, 0, 0);
        TExecFile e(nullptr);
        e.FileName = "/bin/sleep"_ss;
        e.Parameters = "1"_ss;
        e.Wait = true;
        e.Execute();
        std::fputs("Execute returned\n", stderr);
        std::_Exit(99);
      },
      testing::ExitedWithCode(7), "exit procedures ran");
}

}  // namespace
