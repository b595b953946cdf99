#pragma once
#include <string>
#include <vector>

#include "components/dtmisc/TTiledBitmap.h"
#include "components/hemibtn/THemisphereButton.h"
#include "components/progman_client/TProgMan.h"
#include "platform/classes/TypInfo.h"
#include "platform/forms/TForm.h"

// Published fields and methods, each in declaration order; the form resource fills the fields
// and names the methods. ProgMan1GroupError and ProgMan1ItemError: a command that could not be
// sent, and the installation is reported as failed.
#define TFORM1_PUBLISHED(FIELD, METHOD)                              \
  FIELD(THemisphereButton, creer)                                    \
  FIELD(TTiledBitmap, TiledBitmap1)                                  \
  FIELD(TProgMan, ProgMan1)                                          \
  FIELD(THemisphereButton, quitter)                                  \
  METHOD(void, creerClick, (TObject * Sender))                       \
  METHOD(void, quitterClick, (TObject * Sender))                     \
  METHOD(void, FormClose, (TObject * Sender, TCloseAction & Action)) \
  METHOD(void, FormCreate, (TObject * Sender))                       \
  METHOD(void, ProgMan1GroupError, (TObject * Sender))               \
  METHOD(void, ProgMan1ItemError, (TObject * Sender))

// The icon installer: puts the suite's group "tzv11" with enfant and toolmenu into the menu.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_PUBLISHED(TForm1, TForm, TFORM1_PUBLISHED)

 private:
  void Failed();
  bool failed_ = false;
  std::vector<std::string> reasons_;  // why commands failed, each once
};

extern TForm1* Form1;
