// The utilities menu of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "platform/rtl/StandardOptions.h"
#include "programs/shared/ClosedPipe.h"
#include "programs/shared/SuiteForm.h"
#include "programs/toolmenu/TForm1.h"

int main(int argc, char** argv) {
  AnswerStandardOptions(argc, argv, "toolmenu");
  Application.SetWindowClass("toolmenu", "tzv11-toolmenu");
  Application.SetTitle("TZV11-les utilitaires"_ss);
  SurviveClosedPipes();
  Application.CreateForm(Form1);
  // By now FormCreate has looked for the programs in that folder, so the message explains why
  // buttons may be missing from the menu about to show.
  ShowSuiteFolderFailure();
  Application.Run();
  return 0;
}
