#pragma once
#include "components/dtmisc/TTiledBitmap.h"
#include "components/execfile/TExecFile.h"
#include "components/hemibtn/THemisphereButton.h"
#include "platform/classes/TypInfo.h"
#include "platform/forms/TForm.h"

// Published fields and methods, each in declaration order; the form resource fills the fields
// and names the methods. ficexist: a program counts as present when its file opens for reading
// and writing.
#define TFORM1_PUBLISHED(FIELD, METHOD)           \
  FIELD(TTiledBitmap, TiledBitmap1)               \
  FIELD(THemisphereButton, Quitter)               \
  FIELD(THemisphereButton, Gestion)               \
  FIELD(THemisphereButton, Compacte)              \
  FIELD(THemisphereButton, lecteur)               \
  FIELD(TExecFile, Exec1)                         \
  METHOD(void, FormCreate, (TObject * Sender))    \
  METHOD(void, GestionClick, (TObject * Sender))  \
  METHOD(void, QuitterClick, (TObject * Sender))  \
  METHOD(void, lecteurClick, (TObject * Sender))  \
  METHOD(void, CompacteClick, (TObject * Sender)) \
  METHOD(bool, ficexist, (ShortString name))      \
  METHOD(void, Exec1Fail, (TObject * Sender))

// The children's menu: borrow or return a book, search for a book, search for a document.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_PUBLISHED(TForm1, TForm, TFORM1_PUBLISHED)
};

extern TForm1* Form1;
