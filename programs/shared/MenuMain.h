#pragma once
// The main block of the suite's three window programs: the same steps in the same order, with
// what differs between them as data.
#include "platform/rtl/ShortString.h"

struct TMenuMain {
  const char* Program;   // its name: --help and --version, and its window class "tzv11-" Program
  ShortString Title;     // the application title
  void (*CreateForm)();  // Application.CreateForm(Form1) with the program's own TForm1
  void (*BeforeRun)() = nullptr;  // after the form and before the loop, when set
};

// Answers --help and --version, sets the title, creates the main form, joins the accessibility
// bus after the first frame and runs the loop until the form closes. Returns the exit code.
int MenuMain(int argc, char** argv, const TMenuMain& menu);
