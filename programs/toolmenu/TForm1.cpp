#include "programs/toolmenu/TForm1.h"

#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/System.h"
#include "programs/shared/SuiteForm.h"

// FormCreate and Run reach the form through this pointer, so it has to be set before the form's
// creation handler runs.
TForm1* Form1 = nullptr;

namespace {
// In the order the suite has always tested them.
constexpr TMenuProgram<TForm1> kPrograms[] = {
    {&TForm1::Gestion, "tzv11.exe"},     {&TForm1::lecteur, "patrons.exe"},
    {&TForm1::Imprimer, "printout.exe"}, {&TForm1::Compacte, "packbase.exe"},
    {&TForm1::efface, "wipeout.exe"},    {&TForm1::importer, "intake.exe"},
    {&TForm1::Copier, "copyset.exe"},    {&TForm1::lestables, "blanktab.exe"},
    {&TForm1::double_, "dupfind.exe"},   {&TForm1::creer, "mkicons.exe"},
    {&TForm1::btnsauver, "backup.exe"},  {&TForm1::tableur, "sheets.exe"},
};

// From the suite folder, where the presence test found the file.
void Run(const THemisphereButton* button) {
  // ProgramFile aborts the program for a button without a row in kPrograms, so a new button needs
  // its row before its handler calls Run. The folder is asked for at each start, not kept from
  // FormCreate.
  RunHidden(*Form1, *Form1->Exec1, ProgramFile<TForm1>(*Form1, kPrograms, button), QUELDIR());
}
}  // namespace

void TForm1::FormCreate(TObject*) {
  Form1->SetCaption(VERSIONETNOM());
  // The colour goes to the hemisphere buttons the form owns, Quitter and those still hidden
  // included, so a button shown by the next step already has it.
  ColourButtons(*this, COULFOND("TZV2.INI"_ss), true);
  // This only turns buttons on: one whose file is missing keeps the visibility the form resource
  // gave it. Quitter has no row in the table and is not tested.
  ShowPresentPrograms<TForm1>(*this, kPrograms, QUELDIR(),
                              [](const ShortString& path) { return FileExists(path); });
}

// This and the other program handlers differ only in the button they pass; the file name comes
// from kPrograms alone.
void TForm1::creerClick(TObject*) {
  Run(creer);
}
void TForm1::GestionClick(TObject*) {
  Run(Gestion);
}
void TForm1::CompacteClick(TObject*) {
  Run(Compacte);
}
void TForm1::effaceClick(TObject*) {
  Run(efface);
}
void TForm1::importerClick(TObject*) {
  Run(importer);
}
void TForm1::CopierClick(TObject*) {
  Run(Copier);
}
void TForm1::lecteurClick(TObject*) {
  Run(lecteur);
}
void TForm1::doubleClick(TObject*) {
  Run(double_);
}
void TForm1::lestablesClick(TObject*) {
  Run(lestables);
}
void TForm1::ImprimerClick(TObject*) {
  Run(Imprimer);
}
void TForm1::btnsauverClick(TObject*) {
  Run(btnsauver);
}
void TForm1::tableurClick(TObject*) {
  Run(tableur);
}

// Called from inside Execute, while RunHidden still has the form hidden; Exec1 then holds the
// file, folder and code of the start that was refused.
void TForm1::Exec1Fail(TObject*) {
  ShowStartFailure(*Exec1);
}

void TForm1::QuitterClick(TObject*) {
  // Empties the file name that an earlier start left in Exec1 before the form closes.
  Exec1->FileName = ShortString();
  Form1->Close();
}
