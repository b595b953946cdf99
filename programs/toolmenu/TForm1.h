/*
 * Declares the menu form, whose fields and handlers are bound by name: StaticClassInfo registers
 * them, and the form resource then fills the pointers and connects the events. Until that has
 * happened the pointers are null, so the constructor does nothing beyond passing on its owner.
 */
#pragma once
#include "components/dtmisc/TTiledBitmap.h"
#include "components/execfile/TExecFile.h"
#include "components/hemibtn/THemisphereButton.h"
#include "platform/forms/TForm.h"

// The utilities menu: a button for each suite utility that is installed, and Quitter.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_CLASS_INFO()

  // Published fields, in declaration order; the form resource fills them.
  THemisphereButton* creer = nullptr;
  TTiledBitmap* TiledBitmap1 = nullptr;
  // Not in the program table, so the presence test leaves it alone.
  THemisphereButton* Quitter = nullptr;
  THemisphereButton* Gestion = nullptr;
  THemisphereButton* Compacte = nullptr;
  THemisphereButton* efface = nullptr;
  THemisphereButton* importer = nullptr;
  THemisphereButton* Copier = nullptr;
  THemisphereButton* lecteur = nullptr;
  THemisphereButton* double_ = nullptr;  // published as "double"
  THemisphereButton* lestables = nullptr;
  // Shared by the program buttons: each start overwrites its FileName and FilePath, and Exec1Fail
  // reads them back.
  TExecFile* Exec1 = nullptr;
  THemisphereButton* Imprimer = nullptr;
  THemisphereButton* btnsauver = nullptr;
  THemisphereButton* tableur = nullptr;

  // Published methods.
  void creerClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void GestionClick(TObject* Sender);
  void CompacteClick(TObject* Sender);
  void effaceClick(TObject* Sender);
  void importerClick(TObject* Sender);
  void CopierClick(TObject* Sender);
  void lecteurClick(TObject* Sender);
  void doubleClick(TObject* Sender);
  void lestablesClick(TObject* Sender);
  void QuitterClick(TObject* Sender);
  void ImprimerClick(TObject* Sender);
  void btnsauverClick(TObject* Sender);
  void tableurClick(TObject* Sender);
  void Exec1Fail(TObject* Sender);
};

// mkicons declares a TForm1 and a Form1 of its own, so the two headers cannot meet in one program.
extern TForm1* Form1;
