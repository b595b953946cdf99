#pragma once
// --help and --version, the same in every program of the suite: answered on standard output
// before any display or bus is opened, so they work in a terminal, over ssh and in a package's
// build. Every other argument is left alone, as the programs take no command line.

// program is "toolmenu", "enfant", "mkicons" or "progman". Prints the help or the version and
// exits with 0 when argv holds --help or --version (the first of them counts, "--" ends the
// options); returns otherwise. Exits with 1 when the text cannot be written, as GNU programs do
// on a full disk or a closed pipe.
void AnswerStandardOptions(int argc, char** argv, const char* program);
