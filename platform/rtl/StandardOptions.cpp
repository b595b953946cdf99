/*
 * Holds the help texts of the suite's programs in one table and answers from it. The caller's
 * entry is looked up first, then the arguments are scanned from left to right; an option that is
 * answered ends the process, and without one control returns to the caller.
 */
#include "platform/rtl/StandardOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct About {
  const char* Name;
  const char* Usage;    // what follows the name on the usage line
  const char* Summary;  // what the program does
  const char* Details;  // where its settings come from, what it writes
};

// A macro and not a constant, so that the compiler can join it to a neighbouring literal, as the
// mkicons entry does with its closing line.
#define TZV_SETTINGS                                                                  \
  "Settings (title, button colour, suite folder) come from TZV2.INI, looked for in\n" \
  "$XDG_CONFIG_HOME/tzv11/ (~/.config/tzv11/), then in the Wine prefix's Windows\n"   \
  "folder ($WINEPREFIX, else ~/.wine: drive_c/windows/), then in each folder of\n"    \
  "$XDG_CONFIG_DIRS followed by tzv11/ (/etc/xdg/tzv11/), then in the program's\n"    \
  "folder; each key from the first file that has it. Repertoire=C:\\TZV11\\ is the\n" \
  "folder Wine gives that path in the prefix."

// Name must equal, byte for byte, what the program passes to AnswerStandardOptions. Summary and
// Details end without a newline, since the help format adds the breaks after them.
constexpr About kPrograms[] = {
    {"toolmenu", "[--help] [--version]",
     "The utilities menu of TZV11, the school-library suite: a button for each of the\n"
     "suite's programs found in the suite folder. A button hides the menu, starts the\n"
     "program and shows the menu again when it ends.",
     TZV_SETTINGS},
    {"enfant", "[--help] [--version]",
     "The children's menu of TZV11, the school-library suite: borrow or return a\n"
     "book, search for a book, search for a document. A button hides the menu,\n"
     "starts the program and shows the menu again when it ends.",
     TZV_SETTINGS},
    {"mkicons", "[--help] [--version]",
     "The icon installer of TZV11, the school-library suite: puts the group \"tzv11\"\n"
     "with enfant and toolmenu into the desktop's application menu, through the\n"
     "Program Manager stand-in progman on the session bus.",
     TZV_SETTINGS "\nThe menu files are written for the current user by progman."},
    {"progman", "[--help] [--version] [TOPIC]",
     "The Program Manager stand-in of TZV11, the school-library suite: serves\n"
     "org.tzv11.dde.progman on the session bus and carries out group commands as\n"
     "desktop menu entries. The bus or mkicons starts it; it ends after a minute\n"
     "without work. TOPIC, given by the caller that starts it, is not needed.",
     "Writes $XDG_DATA_HOME/applications/progman-*.desktop,\n"
     "$XDG_DATA_HOME/desktop-directories/progman-*.directory and\n"
     "$XDG_CONFIG_HOME/menus/applications-merged/progman-*.menu\n"
     "(~/.local/share and ~/.config when unset)."},
};

// _Exit runs no exit procedures or static destructors and need not flush stdio, hence the explicit
// flush first. ferror also catches a write that failed earlier, while printf was still filling the
// buffer.
[[noreturn]] void Finish() {
  // A write error shows only when the buffer is flushed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) std::_Exit(1);
  std::_Exit(0);
}

}  // namespace

void AnswerStandardOptions(int argc, char** argv, const char* program) {
  const About* about = nullptr;
  for (const About& a : kPrograms)
    if (std::strcmp(a.Name, program) == 0) about = &a;
  // Checked before the arguments are read, so a missing entry shows at every start and not just
  // with --help.
  if (!about) std::abort();  // a program of the suite that has no text here
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // After "--" nothing is an option: "enfant -- --help" starts the program as usual.
    if (std::strcmp(arg, "--") == 0) return;
    if (std::strcmp(arg, "--help") == 0) {
      std::printf(
          "Usage: %s %s\n%s\n\n%s\n\n"
          "      --help     display this help and exit\n"
          "      --version  output version information and exit\n\n"
          "Any other argument is ignored. See %s(1).\n",
          about->Name, about->Usage, about->Summary, about->Details, about->Name);
      // Does not return, so "--help --version" prints the help alone.
      Finish();
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf(
          "%s (TZV11) %s\n"
          "Copyright (C) 2026 The TZV11 menus developers\n"
          "License MIT <https://spdx.org/licenses/MIT.html>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n",
          about->Name, TZV_VERSION);
      Finish();
    }
  }
}
