// Quitter: toolmenu empties the launcher's file name before it closes.
#include <gtest/gtest.h>

#include "programs/toolmenu/TForm1.h"

TEST(Quitter, ToolmenuEmptiesTheLaunchersFileName) {
  TForm1 form(nullptr);
  Form1 = &form;  // the handlers act on the global form, as in the program
  form.Exec1 = new TExecFile(&form);
  form.Exec1->FileName = "packbase.exe"_ss;
  form.QuitterClick(&form);
  EXPECT_EQ(form.Exec1->FileName, ShortString());
  Form1 = nullptr;
}
