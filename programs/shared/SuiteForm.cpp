#include "programs/shared/SuiteForm.h"

#include "components/hemibtn/THemisphereButton.h"

void ColourButtons(TComponent& form, TColor colour, bool borders) {
  for (int i = 0; i < form.ComponentCount(); ++i) {
    if (auto* button = dynamic_cast<THemisphereButton*>(form.Components(i))) {
      button->SetFaceColor(colour);
      if (borders) button->SetBorderColor(colour);
    }
  }
}

void RunHidden(TForm& form, TExecFile& exec, const char* file) {
  exec.FileName = ShortString(file);  // FilePath and Parameters stay empty
  form.Hide();
  exec.Execute();  // with Wait, returns once the program has ended
  form.Show();
}
