#include "platform/forms/TApplication.h"

#include <malloc.h>

#include <cstdlib>

#include "platform/backend/Backend.h"
#include "platform/classes/Resources.h"
#include "platform/classes/StreamColors.h"
#include "platform/classes/TReader.h"
#include "platform/classes/TypInfo.h"
#include "platform/graphics/FontEngine.h"
#include "platform/rtl/Phases.h"
#include "platform/rtl/System.h"
#include "platform/rtl/TColor.h"

namespace {
void FreeForms() {
  TApplication& app = Application;
  while (app.ComponentCount() > 0) delete app.Components(app.ComponentCount() - 1);
}
}  // namespace

TApplication& Application = *new TApplication;

TApplication::TApplication() : TComponent(nullptr) {
  // The forms name their colours (clYellow); the names belong to graphics.
  RegisterColorIdents(&ColorToIdent, &IdentToColor);
}

void TApplication::SetTitle(const ShortString& title) {
  title_ = title;
  if (!windowClassSet_) backend::SetWindowClass(title_.ToUtf8(), title_.ToUtf8());
}

void TApplication::SetWindowClass(const std::string& instance, const std::string& cls) {
  windowClassSet_ = true;
  backend::SetWindowClass(instance, cls);
}

void TApplication::InitForm(TForm& form) {
  static bool freeAtExit = false;
  if (!freeAtExit) {
    // Registered after the class library's tables exist, so it runs before they go away.
    std::atexit(FreeForms);
    freeAtExit = true;
  }
  if (!mainForm_) mainForm_ = &form;
  // Resource names are found whatever their case: TForm1 reads TFORM1.
  auto bytes = FindResource(form.ClassInfo().Name);
  if (!bytes.empty()) {
    PhaseMark("read-start");
    ReadComponentStream(bytes, form);
    PhaseMark("read-end");
    // Read once; what it held now lives in the components.
    ReleaseResourcePages(bytes);
    malloc_trim(0);  // and the reading's scratch memory goes back to the system
  }
  form.DoCreate();
  // The form's text is in its images now: the fonts' memory goes back too, with what OnCreate
  // built its images with.
  tzv::FontEngine::Release();
  malloc_trim(0);
  PhaseMark("create-end");
  if (form.Visible()) {
    // Stored visible: the loading flag kept the window closed; open it now.
    form.TControl::SetVisible(false);
    form.SetVisible(true);
  }
}

void TApplication::Run() {
  if (mainForm_ && !terminated_) mainForm_->Show();
  while (!terminated_) PumpOne(0);
  if (quitCode_ != 0) Halt(quitCode_);
}

void TApplication::Terminate() {
  if (terminated_) return;
  PostQuitMessage(0);
}

void TApplication::ProcessMessages() {
  while (PumpOne(PM_NOYIELD)) {
  }
}

bool TApplication::PumpOne(std::uint16_t flags) {
  MSG m;
  if (!PumpMessage(&m, flags)) return false;
  if (m.message != WM_QUIT) return true;
  terminated_ = true;
  quitCode_ = m.wParam;
  return false;
}

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TApplication>("TApplication", &TComponent::StaticClassInfo()).Build();
  return info;
}
