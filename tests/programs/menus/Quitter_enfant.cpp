// Quitter: enfant leaves the launcher's file name as it is.
#include <gtest/gtest.h>

#include "programs/enfant/TForm1.h"

TEST(Quitter, EnfantLeavesTheLaunchersFileName) {
  TForm1 form(nullptr);
  Form1 = &form;  // the handlers act on the global form, as in the program
  form.Exec1 = new TExecFile(&form);
  form.Exec1->FileName = "packbase.exe"_ss;
  form.QuitterClick(&form);
  EXPECT_EQ(form.Exec1->FileName, "packbase.exe"_ss);
  Form1 = nullptr;
}
