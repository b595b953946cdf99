/*
 * Runs a window program from a record of what differs: standard options are answered before any
 * window is set up, and the optional hook runs between form creation and the loop.
 */
#include "programs/shared/MenuMain.h"

#include <string>

#include "platform/accessibility/Accessibility.h"
#include "platform/forms/TApplication.h"
#include "platform/rtl/StandardOptions.h"
#include "programs/shared/ClosedPipe.h"

int MenuMain(int argc, char** argv, const TMenuMain& menu) {
  AnswerStandardOptions(argc, argv, menu.Program);
  Application.SetWindowClass(menu.Program, std::string("tzv11-") + menu.Program);
  Application.SetTitle(menu.Title);
  SurviveClosedPipes();
  menu.CreateForm();
  accessibility::StartAfterFirstFrame();
  if (menu.BeforeRun) menu.BeforeRun();
  Application.Run();
  return 0;
}
