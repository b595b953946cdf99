// The children's menu of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "platform/rtl/StandardOptions.h"
#include "programs/enfant/TForm1.h"
#include "programs/shared/ClosedPipe.h"
#include "programs/shared/SuiteForm.h"

int main(int argc, char** argv) {
  AnswerStandardOptions(argc, argv, "enfant");
  Application.SetWindowClass("enfant", "tzv11-enfant");
  Application.SetTitle("TZV11-les enfants"_ss);
  SurviveClosedPipes();
  // Form1 is null until the form is created, and its handlers dereference that global, so this has
  // to come before Run lets the user click anything.
  Application.CreateForm(Form1);
  ShowSuiteFolderFailure();
  Application.Run();
  return 0;
}
