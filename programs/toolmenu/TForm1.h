#pragma once
#include "components/dtmisc/TTiledBitmap.h"
#include "components/execfile/TExecFile.h"
#include "components/hemibtn/THemisphereButton.h"
#include "platform/classes/TypInfo.h"
#include "platform/forms/TForm.h"

// Published fields and methods, each in declaration order; the form resource fills the fields
// and names the methods.
#define TFORM1_PUBLISHED(FIELD, METHOD)            \
  FIELD(THemisphereButton, creer)                  \
  FIELD(TTiledBitmap, TiledBitmap1)                \
  FIELD(THemisphereButton, Quitter)                \
  FIELD(THemisphereButton, Gestion)                \
  FIELD(THemisphereButton, Compacte)               \
  FIELD(THemisphereButton, efface)                 \
  FIELD(THemisphereButton, importer)               \
  FIELD(THemisphereButton, Copier)                 \
  FIELD(THemisphereButton, lecteur)                \
  FIELD(THemisphereButton, double_)                \
  FIELD(THemisphereButton, lestables)              \
  FIELD(TExecFile, Exec1)                          \
  FIELD(THemisphereButton, Imprimer)               \
  FIELD(THemisphereButton, btnsauver)              \
  FIELD(THemisphereButton, tableur)                \
  METHOD(void, creerClick, (TObject * Sender))     \
  METHOD(void, FormCreate, (TObject * Sender))     \
  METHOD(void, GestionClick, (TObject * Sender))   \
  METHOD(void, CompacteClick, (TObject * Sender))  \
  METHOD(void, effaceClick, (TObject * Sender))    \
  METHOD(void, importerClick, (TObject * Sender))  \
  METHOD(void, CopierClick, (TObject * Sender))    \
  METHOD(void, lecteurClick, (TObject * Sender))   \
  METHOD(void, doubleClick, (TObject * Sender))    \
  METHOD(void, lestablesClick, (TObject * Sender)) \
  METHOD(void, QuitterClick, (TObject * Sender))   \
  METHOD(void, ImprimerClick, (TObject * Sender))  \
  METHOD(void, btnsauverClick, (TObject * Sender)) \
  METHOD(void, tableurClick, (TObject * Sender))   \
  METHOD(void, Exec1Fail, (TObject * Sender))

// The utilities menu: a button for each suite utility that is installed, and Quitter.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_PUBLISHED(TForm1, TForm, TFORM1_PUBLISHED)
};

// mkicons declares a TForm1 and a Form1 of its own, so the two headers cannot meet in one program.
extern TForm1* Form1;
