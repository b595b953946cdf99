#pragma once
// Starting programs and documents, and telling when they ended.
#include <cstdint>

#include "platform/messages/Messages.h"
#include "platform/rtl/ShortString.h"

// Show commands, as a Windows program receives them.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8;

// Error results of ShellExecute (every instance handle is 32 or more).
constexpr std::uint16_t SE_ERR_FNF = 2, SE_ERR_PNF = 3, SE_ERR_ACCESSDENIED = 5, SE_ERR_OOM = 8,
                        SE_ERR_BADFORMAT = 11, SE_ERR_NOASSOC = 31;

// The environment variable that carries the show command to a Windows program started through
// wine (a decimal number), whole: wine's start passes on only normal, minimised and maximised.
constexpr const char* kShowCommandVariable = "TZV_SHOW_COMMAND";

// Starts file: an executable directly (parameters split into words, double quotes grouping
// them, nothing else interpreted), a Windows program ("MZ") through wine's start, which lasts
// as long as the program, anything else through xdg-open when an application opens its type.
// A bare name is looked for in directory when one is given, then beside the running program,
// in both whatever the case of its letters (FindNoCase), then along PATH, never in the current
// directory. directory, when not empty, is the started
// program's working directory. operation: null or "open". Returns an instance handle (32 or
// more) or an error code below 32: SE_ERR_FNF/PNF not found, SE_ERR_ACCESSDENIED not allowed
// to run, SE_ERR_BADFORMAT not a program this computer runs (no wine, no 32-bit wine, or a
// Wine prefix made without it: LastWineLack), SE_ERR_NOASSOC nothing opens it; a refusal also
// writes one line on stderr. window, the caller's, is not used: no dialog is shown.
std::uint16_t ShellExecute(HWND window, const char* operation, const ShortString& file,
                           const ShortString& parameters, const ShortString& directory, int show);

// What kept the last ShellExecute from starting a Windows program through wine, so that a menu
// can say what to install or mend: no wine on PATH, no 32-bit wine for a 16- or 32-bit program,
// or a Wine prefix that was made before the 32-bit wine came (it cannot run such a program and
// wine would end at once with "could not load kernel32.dll", status 53). None after any other
// outcome.
enum class TWineLack { None, Wine, Wine32, PrefixWine32 };
TWineLack LastWineLack();

// The number of programs started under instance that are still running: 0 or 1. Unknown
// handles and error codes give 0.
int GetModuleUsage(std::uint16_t instance);

// Whether the document started under instance was not opened after all: its opener (xdg-open)
// has ended with a failure, which is also written in one line on stderr. False while it runs.
bool DocumentNotOpened(std::uint16_t instance);

// The show command a start was asked for (kept for every start); -1 for an unknown handle.
int ShowCommandOf(std::uint16_t instance);
