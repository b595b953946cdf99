#pragma once
// One line on standard error, starting with the running program's own name ("toolmenu: …"),
// so a desktop's session log tells which program said it.
#include <string>

// The program's file name without its folder and without a closing ".exe".
const std::string& ProgramName();
// Writes "name: text\n" in one write; control bytes in text become '?' so that peer or file
// text cannot forge or split lines.
void Diag(const std::string& text);
[[gnu::format(printf, 1, 2)]] void DiagF(const char* format, ...);
