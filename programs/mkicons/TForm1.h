#pragma once
#include <string>
#include <vector>

#include "components/dtmisc/TTiledBitmap.h"
#include "components/hemibtn/THemisphereButton.h"
#include "components/progman_client/TProgMan.h"
#include "platform/forms/TForm.h"

// The icon installer: puts the suite's group "tzv11" with enfant and toolmenu into the menu.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_CLASS_INFO()

  THemisphereButton* creer = nullptr;
  TTiledBitmap* TiledBitmap1 = nullptr;
  TProgMan* ProgMan1 = nullptr;
  THemisphereButton* quitter = nullptr;

  void creerClick(TObject* Sender);
  void quitterClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCreate(TObject* Sender);
  // A command that could not be sent: the installation is reported as failed.
  void ProgMan1GroupError(TObject* Sender);
  void ProgMan1ItemError(TObject* Sender);

 private:
  void Failed();
  bool failed_ = false;
  std::vector<std::string> reasons_;  // why commands failed, each once
};

extern TForm1* Form1;
