/*
 * Holds what the suite's forms share: colouring buttons, finding and running a program, and
 * wording failures. RunHidden resolves the file name, hides the form and waits for the program;
 * refusals reach the user through ShowStartFailure, which reads the launcher's own fields. Folder
 * problems take a separate path from QUELDIRPROBLEME to a message shortened to fit a ShortString.
 */
#include "programs/shared/SuiteForm.h"

#include <algorithm>
#include <string>
#include <vector>

#include "components/hemibtn/THemisphereButton.h"
#include "platform/forms/Dialogs.h"
#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/NoCaseFind.h"
#include "platform/shell/ShellApi.h"

void ColourButtons(TComponent& form, TColor colour, bool borders) {
  // Components of other classes fail the cast and keep their colours.
  for (int i = 0; i < form.ComponentCount(); ++i) {
    if (auto* button = dynamic_cast<THemisphereButton*>(form.Components(i))) {
      button->SetFaceColor(colour);
      if (borders) button->SetBorderColor(colour);
    }
  }
}

ShortString SuiteFileName(const ShortString& directory, const char* file) {
  // A name found for an ASCII one differs from it in case alone: it is ASCII too.
  if (directory.Empty()) return ShortString(file);
  // The spelling found in the folder wins, so packbase.exe may come back as PACKBASE.EXE; without
  // a match the asked name is kept, and a failure message can still name it.
  return ShortString(FindNoCase(directory.ToUtf8(), file).value_or(file));
}

void RunHidden(TForm& form, TExecFile& exec, const char* file, const ShortString& directory) {
  // Both fields are set before Execute because ShowStartFailure builds its message from them when
  // the start is refused.
  exec.FileName = SuiteFileName(directory, file);  // Parameters stay empty
  exec.FilePath = directory;
  form.Hide();
  // With Wait, returns once the program has ended; a refusal calls OnFail.
  if (exec.Execute() && DocumentNotOpened(exec.Instance()))
    ShowMessage(StartFailureText(exec.FileName, directory, SE_ERR_NOASSOC));
  // Reached after a refusal as well as after a normal end, so the menu comes back either way.
  form.Show();
}

ShortString StartFailureText(const ShortString& file, const ShortString& directory,
                             std::uint16_t code, TWineLack lack) {
  std::string why;
  switch (code) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
      why = directory.Empty() ? "Il est introuvable."
                              : "Il est introuvable dans le dossier " + directory.ToUtf8() + ".";
      break;
    case SE_ERR_ACCESSDENIED:
      why = "Vous n'avez pas le droit de le lancer.";
      break;
    case SE_ERR_BADFORMAT:
      // The lack only matters for a bad format; with None, the default says that the computer
      // cannot run the program.
      switch (lack) {
        case TWineLack::Wine:
          why =
              "C'est un programme Windows, et Wine n'est pas installé : il faut installer les "
              "paquets wine et wine32.";
          break;
        case TWineLack::Wine32:
          why =
              "C'est un programme Windows 16 ou 32 bits, et le Wine 32 bits n'est pas "
              "installé : il faut installer le paquet wine32.";
          break;
        case TWineLack::PrefixWine32:
          why =
              "Le dossier de Wine de cet utilisateur a été créé avant l'installation du Wine "
              "32 bits : il faut le recréer (voir le guide d'administration).";
          break;
        default:
          why = "Ce n'est pas un programme que cet ordinateur sait faire fonctionner.";
      }
      break;
    case SE_ERR_NOASSOC:
      why = "Aucun programme de cet ordinateur ne sait l'ouvrir.";
      break;
    case SE_ERR_OOM:
      why = "La mémoire de l'ordinateur ne suffit pas.";
      break;
    default:
      // A code without its own wording is shown as its number, so that the user can report it.
      why = "Erreur " + std::to_string(code) + ".";
  }
  return ShortString::FromUtf8("Le programme « " + file.ToUtf8() + " » n'a pas pu être lancé.\n" +
                               why);
}

void ShowStartFailure(const TExecFile& exec) {
  ShowMessage(StartFailureText(exec.FileName, exec.FilePath, exec.Instance(), LastWineLack()));
}

namespace {
std::size_t Characters(const std::string& utf8) {
  std::size_t n = 0;
  // DecodeUtf8 moves pos past one character, so this counts characters and not bytes: "é" is two
  // bytes but adds one.
  for (std::size_t pos = 0; pos < utf8.size(); ++n) DecodeUtf8(utf8, pos);
  return n;
}

// At most max characters: the middle of a longer name gives way to "…".
std::string Abridged(const std::string& utf8, std::size_t max) {
  if (Characters(utf8) <= max) return utf8;
  // Byte offsets of the characters, so that both cuts fall between characters and never inside a
  // UTF-8 sequence.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < utf8.size();) {
    starts.push_back(pos);
    DecodeUtf8(utf8, pos);
  }
  // One character is kept back for the "…": with max 60, head is 29 and tail 30, which makes 60 in
  // all.
  std::size_t head = (max - 1) / 2, tail = max - 1 - head;
  return utf8.substr(0, starts[head]) + "…" + utf8.substr(starts[starts.size() - tail]);
}
}  // namespace

ShortString SuiteFolderFailureText(std::int32_t problem, const std::string& folder,
                                   const std::string& file, const std::string& prefix) {
  std::string why;
  switch (problem) {
    case rodFolderUsable:
      return {};
    case rodFolderMissing:
      why = "Il est introuvable.";
      break;
    case rodFolderNotAFolder:
      why = "Ce n'est pas un dossier.";
      break;
    case rodFolderUnreadable:
      why = "Vous n'avez pas le droit de le lire.";
      break;
    case rodFolderRelative:
      why = "Ce n'est pas un chemin complet : il doit commencer par « / ».";
      break;
    case rodFolderNoWinePrefix:
      why = prefix.empty() ? "C'est un chemin Windows, et WINEPREFIX n'est pas un chemin complet."
                           : "C'est un chemin Windows, et le dossier de Wine « " +
                                 Abridged(prefix, 60) + " » est introuvable.";
      break;
    case rodFolderNoWineDrive:
      // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: 'd' (0x64) becomes 'D'
      // (0x44). An empty folder gives '?'.
      why = std::string("Le lecteur ") +
            static_cast<char>(folder.empty() ? '?' : folder[0] & ~0x20) +
            ": n'existe pas dans le dossier de Wine « " + Abridged(prefix, 60) + " ».";
      break;
    case rodFolderNetwork:
      why =
          "C'est un chemin réseau : le partage doit être monté sur cet ordinateur, et son "
          "dossier donné.";
      break;
    default:
      why = "Son nom a des lettres que ce logiciel ne sait pas écrire.";
  }
  // between takes in why, so these are built after the switch, and a longer reason leaves less
  // room for the names.
  const std::string before = "Le dossier des programmes « ",
                    between = " » n'a pas pu être utilisé.\n" + why +
                              "\nIl est donné par Repertoire dans ",
                    after = ".";
  // The message is a short string: long names give way, each character one byte, so that its
  // end stays. The file's name keeps at least half the room.
  std::size_t room = ShortString::MaxLength - Characters(before + between + after);
  std::size_t folderChars = Characters(folder);
  // The file gets half the room, or what the folder leaves if that is more, but no more than its
  // own length. With room 100 and a file of 70, a folder of 80 gives each 50; a folder of 30
  // leaves the file its full 70.
  std::size_t fileRoom =
      std::min(Characters(file), std::max(room / 2, room > folderChars ? room - folderChars : 0));
  return ShortString::FromUtf8(before + Abridged(folder, room - fileRoom) + between +
                               Abridged(file, fileRoom) + after);
}
void ShowSuiteFolderFailure() {
  RodovodFolderCheck check = QUELDIRPROBLEME();
  // A usable folder gives an empty text, so the test keeps an empty dialog from appearing.
  if (check.Problem != rodFolderUsable)
    ShowMessage(SuiteFolderFailureText(check.Problem, check.Folder, check.File, check.Prefix));
}
