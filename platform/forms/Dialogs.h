#pragma once
#include "platform/rtl/ShortString.h"

// The plain message dialog: the text and an OK button, centred on the screen, titled with the
// program file's name. Returns when it is closed (OK, Enter, Escape or the window's close).
void ShowMessage(const ShortString& text);
