#include "programs/toolmenu/TForm1.h"

#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/System.h"
#include "programs/shared/SuiteForm.h"

TForm1* Form1 = nullptr;

namespace {
// From the suite folder, where the presence test found the file.
void Run(const char* file) {
  RunHidden(*Form1, *Form1->Exec1, file, QUELDIR());
}
}  // namespace

const TClassInfo& TForm1::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TForm1>("TForm1", &TForm::StaticClassInfo())
                                     .Field("creer", &TForm1::creer)
                                     .Field("TiledBitmap1", &TForm1::TiledBitmap1)
                                     .Field("Quitter", &TForm1::Quitter)
                                     .Field("Gestion", &TForm1::Gestion)
                                     .Field("Compacte", &TForm1::Compacte)
                                     .Field("efface", &TForm1::efface)
                                     .Field("importer", &TForm1::importer)
                                     .Field("Copier", &TForm1::Copier)
                                     .Field("lecteur", &TForm1::lecteur)
                                     .Field("double", &TForm1::double_)
                                     .Field("lestables", &TForm1::lestables)
                                     .Field("Exec1", &TForm1::Exec1)
                                     .Field("Imprimer", &TForm1::Imprimer)
                                     .Field("btnsauver", &TForm1::btnsauver)
                                     .Field("tableur", &TForm1::tableur)
                                     .Method<&TForm1::creerClick>("creerClick")
                                     .Method<&TForm1::FormCreate>("FormCreate")
                                     .Method<&TForm1::GestionClick>("GestionClick")
                                     .Method<&TForm1::CompacteClick>("CompacteClick")
                                     .Method<&TForm1::effaceClick>("effaceClick")
                                     .Method<&TForm1::importerClick>("importerClick")
                                     .Method<&TForm1::CopierClick>("CopierClick")
                                     .Method<&TForm1::lecteurClick>("lecteurClick")
                                     .Method<&TForm1::doubleClick>("doubleClick")
                                     .Method<&TForm1::lestablesClick>("lestablesClick")
                                     .Method<&TForm1::QuitterClick>("QuitterClick")
                                     .Method<&TForm1::ImprimerClick>("ImprimerClick")
                                     .Method<&TForm1::btnsauverClick>("btnsauverClick")
                                     .Method<&TForm1::tableurClick>("tableurClick")
                                     .Method<&TForm1::Exec1Fail>("Exec1Fail")
                                     .Build();
  return info;
}

void TForm1::FormCreate(TObject*) {
  Form1->SetCaption(VERSIONETNOM());
  ColourButtons(*this, COULFOND("TZV2.INI"_ss), true);
  ShortString directory = QUELDIR();
  // In the order the suite has always tested them.
  const struct {
    THemisphereButton* button;
    const char* file;
  } programs[] = {
      {Gestion, "tzv11.exe"},     {lecteur, "patrons.exe"},    {Imprimer, "printout.exe"},
      {Compacte, "packbase.exe"}, {efface, "wipeout.exe"},     {importer, "intake.exe"},
      {Copier, "copyset.exe"},    {lestables, "blanktab.exe"}, {double_, "dupfind.exe"},
      {creer, "mkicons.exe"},     {btnsauver, "backup.exe"},   {tableur, "sheets.exe"},
  };
  for (const auto& p : programs)
    if (FileExists(directory + ShortString(p.file))) p.button->SetVisible(true);
}

void TForm1::creerClick(TObject*) {
  Run("mkicons.exe");
}
void TForm1::GestionClick(TObject*) {
  Run("tzv11.exe");
}
void TForm1::CompacteClick(TObject*) {
  Run("packbase.exe");
}
void TForm1::effaceClick(TObject*) {
  Run("wipeout.exe");
}
void TForm1::importerClick(TObject*) {
  Run("intake.exe");
}
void TForm1::CopierClick(TObject*) {
  Run("copyset.exe");
}
void TForm1::lecteurClick(TObject*) {
  Run("patrons.exe");
}
void TForm1::doubleClick(TObject*) {
  Run("dupfind.exe");
}
void TForm1::lestablesClick(TObject*) {
  Run("blanktab.exe");
}
void TForm1::ImprimerClick(TObject*) {
  Run("printout.exe");
}
void TForm1::btnsauverClick(TObject*) {
  Run("backup.exe");
}
void TForm1::tableurClick(TObject*) {
  Run("sheets.exe");
}

void TForm1::Exec1Fail(TObject*) {
  ShowStartFailure(*Exec1);
}

void TForm1::QuitterClick(TObject*) {
  Exec1->FileName = ShortString();
  Form1->Close();
}
