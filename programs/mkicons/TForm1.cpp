#include "programs/mkicons/TForm1.h"

#include "platform/forms/Dialogs.h"
#include "programs/shared/SuiteForm.h"
#include "suitelib/RodovodApi.h"

TForm1* Form1 = nullptr;

namespace {
ShortString directory;  // filled by creerClick
}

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
  ProgMan1->programItems().Add(directory + "enfant.exe"_ss);
  ProgMan1->programItems().Add(directory + "toolmenu.exe"_ss);
  failed_ = false;
  ProgMan1->CreateProgramGroup();
  if (failed_)
    ShowMessage("Les icones du logiciel TZV11 n'ont pas pu être créées"_ss);
  else
    ShowMessage("Les icones du logiciel TZV11 ont été créées avec succès"_ss);
  Form1->Close();
}

void TForm1::quitterClick(TObject*) { Form1->Close(); }

void TForm1::FormClose(TObject*, TCloseAction& Action) { Action = TCloseAction::caFree; }

void TForm1::ProgMan1GroupError(TObject*) { failed_ = true; }
void TForm1::ProgMan1ItemError(TObject*) { failed_ = true; }
