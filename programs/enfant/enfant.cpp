// The children's menu of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "programs/enfant/TForm1.h"
#include "programs/shared/MenuMain.h"
#include "programs/shared/SuiteForm.h"

// The folder check needs no form of its own making: it runs after Form1 is created and before the
// loop starts.
int main(int argc, char** argv) {
  return MenuMain(argc, argv,
                  {.Program = "enfant",
                   .Title = "TZV11-les enfants"_ss,
                   .CreateForm = [] { Application.CreateForm(Form1); },
                   .BeforeRun = ShowSuiteFolderFailure});
}
