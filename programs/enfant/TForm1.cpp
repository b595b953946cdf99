/*
 * Sets up a menu form and starts programs from it. One table ties each button to its program file;
 * FormCreate reads it to show the buttons whose files open, and the click handlers read it through
 * Run. A start that the launcher refuses comes back through Exec1Fail.
 */
#include "programs/enfant/TForm1.h"

#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/System.h"
#include "programs/shared/SuiteForm.h"

TForm1* Form1 = nullptr;

namespace {
// A button whose handler calls Run needs a row here, since ProgramFile aborts the program when it
// finds none.
constexpr TMenuProgram<TForm1> kPrograms[] = {
    {&TForm1::Gestion, "lending.exe"},
    {&TForm1::lecteur, "findbook.exe"},
    {&TForm1::Compacte, "finddoc.exe"},
};

// From the suite folder, where the presence test found the file.
void Run(const THemisphereButton* button) {
  RunHidden(*Form1, *Form1->Exec1, ProgramFile<TForm1>(*Form1, kPrograms, button), QUELDIR());
}
}  // namespace

void TForm1::FormCreate(TObject*) {
  Form1->SetCaption(VERSIONETNOM());
  ColourButtons(*this, COULFOND("TZV2.INI"_ss), true);
  ShowPresentPrograms<TForm1>(*this, kPrograms, QUELDIR(),
                              [this](const ShortString& path) { return ficexist(path); });
}

bool TForm1::ficexist(ShortString name) {
  TUntypedFile f;
  AssignFile(f, name);
  if (ResetNoRaise(f, 1) != 0) return false;  // FileMode 2: reading and writing
  CloseFile(f);
  return true;
}

void TForm1::GestionClick(TObject*) {
  Run(Gestion);
}
void TForm1::lecteurClick(TObject*) {
  Run(lecteur);
}
void TForm1::CompacteClick(TObject*) {
  Run(Compacte);
}

void TForm1::Exec1Fail(TObject*) {
  ShowStartFailure(*Exec1);
}

void TForm1::QuitterClick(TObject*) {
  Form1->Close();
}
