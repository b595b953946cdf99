#pragma once
// What the suite's forms do alike at start and when they run a suite program.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "components/execfile/TExecFile.h"
#include "components/hemibtn/THemisphereButton.h"
#include "platform/forms/TForm.h"
#include "platform/rtl/TColor.h"
#include "platform/shell/ShellApi.h"

// Gives every hemisphere button that form owns, in the form's order, colour as its face colour
// and, when borders is true, as its border colour too.
void ColourButtons(TComponent& form, TColor colour, bool borders);

// Starts the suite program file by its bare name, as SuiteFileName finds it, from the suite
// folder directory (so that the file the presence test found is the one that runs, there) and waits
// for its end with form hidden. A document that its opener took and then could not open is said as
// one that nothing opens.
void RunHidden(TForm& form, TExecFile& exec, const char* file, const ShortString& directory);

// The message that says why the shell refused to start file, from its error code (below 32),
// in words the suite's users know; for a Windows program that wine could not run, lack says
// what to install or mend.
ShortString StartFailureText(const ShortString& file, const ShortString& directory,
                             std::uint16_t code, TWineLack lack = TWineLack::None);

// The launcher's OnFail in the menus: shows that message in the message dialog.
void ShowStartFailure(const TExecFile& exec);

// The message that says why the suite folder that a TZV2.INI names cannot be used, naming the
// folder and the file (and the Wine prefix a Windows path was looked for in); empty when it can.
ShortString SuiteFolderFailureText(std::int32_t problem, const std::string& folder,
                                   const std::string& file, const std::string& prefix = {});

// At a menu's start, before its form shows: says so in the message dialog when the suite folder
// cannot be used, since a librarian who starts the menu from the desktop sees no stderr.
void ShowSuiteFolderFailure();

// A menu's programs: each button with the suite program file it starts, in the order the
// presence test looks at them. The one list both shows the buttons and starts the programs.
template <class Form>
struct TMenuProgram {
  THemisphereButton* Form::*Button;
  const char* File;
};

// The name under which directory holds the suite program file, whatever the case of its letters
// (a suite copied from Windows has PACKBASE.EXE): the one the presence test looks at, the one
// started and the one an item names. file itself when there is none.
ShortString SuiteFileName(const ShortString& directory, const char* file);

// Shows each button of the table whose file, in directory, passes present.
template <class Form, class Present>
void ShowPresentPrograms(Form& form, std::span<const TMenuProgram<Form>> programs,
                         const ShortString& directory, Present present) {
  for (const TMenuProgram<Form>& p : programs)
    if (present(directory + SuiteFileName(directory, p.File))) (form.*p.Button)->SetVisible(true);
}

// The file the table gives button; the table holds every button whose handler asks.
template <class Form>
const char* ProgramFile(const Form& form, std::span<const TMenuProgram<Form>> programs,
                        const THemisphereButton* button) {
  for (const TMenuProgram<Form>& p : programs)
    if (form.*p.Button == button) return p.File;
  std::abort();  // a handler of a button the table forgot
}
