// Quitter: toolmenu empties the launcher's file name before it closes, enfant leaves it.
// Each program has its own TForm1, so this file is built once per program (see CMakeLists.txt).
#include <gtest/gtest.h>

#include TZV_FORM_HEADER

#define TZV_CASE_NAME(program) LauncherFileName_##program
#define TZV_CASE(program) TZV_CASE_NAME(program)

TEST(Quitter, TZV_CASE(TZV_PROGRAM)) {
  TForm1 form(nullptr);
  Form1 = &form;  // the handlers act on the global form, as in the program
  form.Exec1 = new TExecFile(&form);
  form.Exec1->FileName = "packbase.exe"_ss;
  form.QuitterClick(&form);
  EXPECT_EQ(form.Exec1->FileName, TZV_QUITTER_LEAVES_NAME ? "packbase.exe"_ss : ShortString());
  Form1 = nullptr;
}
