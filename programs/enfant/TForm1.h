#pragma once
#include "components/dtmisc/TTiledBitmap.h"
#include "components/execfile/TExecFile.h"
#include "components/hemibtn/THemisphereButton.h"
#include "platform/forms/TForm.h"

// The children's menu: borrow or return a book, search for a book, search for a document.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_CLASS_INFO()

  TTiledBitmap* TiledBitmap1 = nullptr;
  THemisphereButton* Quitter = nullptr;
  THemisphereButton* Gestion = nullptr;
  THemisphereButton* Compacte = nullptr;
  THemisphereButton* lecteur = nullptr;
  TExecFile* Exec1 = nullptr;

  void FormCreate(TObject* Sender);
  void GestionClick(TObject* Sender);
  void QuitterClick(TObject* Sender);
  void lecteurClick(TObject* Sender);
  void CompacteClick(TObject* Sender);
  // A program counts as present when its file opens for reading and writing.
  bool ficexist(ShortString name);
  void Exec1Fail(TObject* Sender);
};

extern TForm1* Form1;
