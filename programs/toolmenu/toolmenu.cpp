// The utilities menu of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "programs/shared/MenuMain.h"
#include "programs/shared/SuiteForm.h"
#include "programs/toolmenu/TForm1.h"

int main(int argc, char** argv) {
  return MenuMain(argc, argv,
                  {.Program = "toolmenu",
                   .Title = "TZV11-les utilitaires"_ss,
                   .CreateForm = [] { Application.CreateForm(Form1); },
                   .BeforeRun = ShowSuiteFolderFailure});
}
