// Shows its one argument (UTF-8) in the message dialog and ends when the dialog is closed: what
// the dialog looks like for that text, to hold against a program's dialog on screen.
#include "platform/forms/Dialogs.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ShowMessage(ShortString::FromUtf8(argv[1]));
  return 0;
}
