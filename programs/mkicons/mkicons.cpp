// The icon installer of the TZV11 suite. It asks for the suite folder only when creer is
// pressed, so it has no suite folder to check at start.
#include "platform/forms/TApplication.h"
#include "programs/mkicons/TForm1.h"
#include "programs/shared/MenuMain.h"

int main(int argc, char** argv) {
  return MenuMain(argc, argv,
                  {.Program = "mkicons", .Title = "TZV11-les utilitaires"_ss, .CreateForm = [] {
                     Application.CreateForm(Form1);
                   }});
}
