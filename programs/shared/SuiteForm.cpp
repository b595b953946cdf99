#include "programs/shared/SuiteForm.h"

#include <string>

#include "components/hemibtn/THemisphereButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/shell/ShellApi.h"

void ColourButtons(TComponent& form, TColor colour, bool borders) {
  for (int i = 0; i < form.ComponentCount(); ++i) {
    if (auto* button = dynamic_cast<THemisphereButton*>(form.Components(i))) {
      button->SetFaceColor(colour);
      if (borders) button->SetBorderColor(colour);
    }
  }
}

void RunHidden(TForm& form, TExecFile& exec, const char* file, const ShortString& directory) {
  exec.FileName = ShortString(file);  // Parameters stay empty
  exec.FilePath = directory;
  form.Hide();
  exec.Execute();  // with Wait, returns once the program has ended; a refusal calls OnFail
  form.Show();
}

ShortString StartFailureText(const ShortString& file, const ShortString& directory,
                             std::uint16_t code) {
  std::string why;
  switch (code) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
      why = directory.Empty() ? "Il est introuvable."
                              : "Il est introuvable dans le dossier " + directory.ToUtf8() + ".";
      break;
    case SE_ERR_ACCESSDENIED:
      why = "Vous n'avez pas le droit de le lancer.";
      break;
    case SE_ERR_BADFORMAT:
      why = "Ce n'est pas un programme que cet ordinateur sait faire fonctionner.";
      break;
    case SE_ERR_NOASSOC:
      why = "Aucun programme de cet ordinateur ne sait l'ouvrir.";
      break;
    case SE_ERR_OOM:
      why = "La mémoire de l'ordinateur ne suffit pas.";
      break;
    default:
      why = "Erreur " + std::to_string(code) + ".";
  }
  return ShortString::FromUtf8("Le programme « " + file.ToUtf8() + " » n'a pas pu être lancé.\n" +
                               why);
}

void ShowStartFailure(const TExecFile& exec) {
  ShowMessage(StartFailureText(exec.FileName, exec.FilePath, exec.Instance()));
}
