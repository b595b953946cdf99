// The icon installer of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "platform/rtl/StandardOptions.h"
#include "programs/mkicons/TForm1.h"
#include "programs/shared/ClosedPipe.h"

int main(int argc, char** argv) {
  AnswerStandardOptions(argc, argv, "mkicons");
  Application.SetWindowClass("mkicons", "tzv11-mkicons");
  Application.SetTitle("TZV11-les utilitaires"_ss);
  // Set up before the form exists, so a diagnostic written to a closed stderr while the form is
  // created or run fails instead of ending the installer.
  SurviveClosedPipes();
  Application.CreateForm(Form1);
  Application.Run();
  return 0;
}
