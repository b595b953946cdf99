#pragma once
// What the suite's forms do alike at start and when they run a suite program.
#include "components/execfile/TExecFile.h"
#include "platform/forms/TForm.h"
#include "platform/graphics/TColor.h"

// Gives every hemisphere button that form owns, in the form's order, colour as its face colour
// and, when borders is true, as its border colour too.
void ColourButtons(TComponent& form, TColor colour, bool borders);

// Starts the suite program file by its bare name and waits for its end with form hidden.
void RunHidden(TForm& form, TExecFile& exec, const char* file);
