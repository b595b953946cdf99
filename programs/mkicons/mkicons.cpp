// The icon installer of the TZV11 suite.
#include "platform/forms/TApplication.h"
#include "programs/mkicons/TForm1.h"

int main() {
  Application.SetWindowClass("mkicons", "tzv11-mkicons");
  Application.SetTitle("TZV11-les utilitaires"_ss);
  Application.CreateForm(Form1);
  Application.Run();
  return 0;
}
