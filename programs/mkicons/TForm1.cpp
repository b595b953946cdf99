#include "programs/mkicons/TForm1.h"

#include <unistd.h>

#include <string>

#include "platform/forms/Dialogs.h"
#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/System.h"
#include "programs/shared/SuiteForm.h"

TForm1* Form1 = nullptr;

namespace {
ShortString directory;  // filled by creerClick

// What an item starts: the suite folder's copy of file when it is there, else the one installed
// beside mkicons, so that an item does not lead nowhere when the menus come from a package and
// Repertoire names another folder for the suite's programs. With neither there, the suite
// folder's, where the suite expects it.
ShortString ItemFor(const char* file) {
  ShortString inSuite = directory + ShortString(file);
  if (FileExists(inSuite)) return inSuite;
  std::string own = ProgramFolder();
  if (own.empty()) return inSuite;
  std::string beside = own + file;
  auto exact = ShortString::ExactFromUtf8(beside);
  return exact && FileExistsUtf8(beside) ? *exact : inSuite;
}
}  // namespace

const TClassInfo& TForm1::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TForm1>("TForm1", &TForm::StaticClassInfo())
                                     .Field("creer", &TForm1::creer)
                                     .Field("TiledBitmap1", &TForm1::TiledBitmap1)
                                     .Field("ProgMan1", &TForm1::ProgMan1)
                                     .Field("quitter", &TForm1::quitter)
                                     .Method<&TForm1::creerClick>("creerClick")
                                     .Method<&TForm1::quitterClick>("quitterClick")
                                     .Method<&TForm1::FormClose>("FormClose")
                                     .Method<&TForm1::FormCreate>("FormCreate")
                                     .Method<&TForm1::ProgMan1GroupError>("ProgMan1GroupError")
                                     .Method<&TForm1::ProgMan1ItemError>("ProgMan1ItemError")
                                     .Build();
  return info;
}

void TForm1::FormCreate(TObject*) {
  Form1->SetCaption(VERSIONETNOM());
  ColourButtons(*this, COULFOND("TZV2.INI"_ss), false);  // the borders stay as stored
}

void TForm1::creerClick(TObject*) {
  directory = QUELDIR();
  ProgMan1->programItems().Clear();
  ProgMan1->programItems().Add(ItemFor("enfant.exe"));
  ProgMan1->programItems().Add(ItemFor("toolmenu.exe"));
  failed_ = false;
  ProgMan1->CreateProgramGroup();
  if (failed_)
    ShowMessage("Les icones du logiciel TZV11 n'ont pas pu être créées"_ss);
  else
    ShowMessage("Les icones du logiciel TZV11 ont été créées avec succès"_ss);
  Form1->Close();
}

void TForm1::quitterClick(TObject*) {
  Form1->Close();
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
  Action = TCloseAction::caFree;
}

void TForm1::ProgMan1GroupError(TObject*) {
  failed_ = true;
}
void TForm1::ProgMan1ItemError(TObject*) {
  failed_ = true;
}
