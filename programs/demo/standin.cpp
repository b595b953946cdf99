// A demonstration stand-in for one of the suite's programs: it says which program it stands
// for and ends when its message is closed. Installed under the suite program's file name.
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/forms/Dialogs.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/ShortString.h"

namespace {
struct Program {
  std::string_view file, what;
};
constexpr Program kPrograms[] = {
    {"tzv11.exe", "le programme principal : gérer la TZV"},
    {"packbase.exe", "l'utilitaire qui compacte la base"},
    {"wipeout.exe", "l'utilitaire qui efface des données"},
    {"intake.exe", "l'utilitaire d'importation"},
    {"copyset.exe", "l'utilitaire de copie"},
    {"patrons.exe", "le fichier des lecteurs"},
    {"dupfind.exe", "la recherche des doubles"},
    {"blanktab.exe", "la création des tables vides"},
    {"printout.exe", "l'impression"},
    {"backup.exe", "la sauvegarde"},
    {"sheets.exe", "le tableur"},
    {"lending.exe", "le prêt et le retour des livres"},
    {"findbook.exe", "la recherche d'un livre"},
    {"finddoc.exe", "la recherche d'un document"},
};

std::string OwnFileName() {
  const std::string exe = ProgramFile();
  return exe.substr(exe.find_last_of('/') + 1);
}
}  // namespace

int main(int, char** argv) {
  // Called through a link, argv[0] carries the suite program's name.
  std::string name(argv[0] ? argv[0] : "");
  name = name.substr(name.find_last_of('/') + 1);
  if (name.empty()) name = OwnFileName();
  std::string what = "un programme de la suite";
  for (const Program& p : kPrograms)
    if (p.file == name) what = std::string(p.what);
  ShowMessage(ShortString::FromUtf8("Démonstration : ce programme tient la place de « " + name +
                                    " », " + what + "."));
  return 0;
}
