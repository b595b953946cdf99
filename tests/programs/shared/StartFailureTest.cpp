// The message a menu shows when a suite program cannot start.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/shell/ShellApi.h"
#include "programs/shared/SuiteForm.h"

// Compares whole texts, so the quotes, the accents and the line break count too. The folder is
// named only where the program was not found; a code without a sentence of its own, such as 26, is
// given as a number.
TEST(StartFailureText, NamesTheProgramAndTheReason) {
  struct Case {
    std::uint16_t Code;
    const char* Reason;
  } cases[] = {
      {SE_ERR_FNF, "Il est introuvable dans le dossier /srv/tzv11/."},
      {SE_ERR_PNF, "Il est introuvable dans le dossier /srv/tzv11/."},
      {SE_ERR_ACCESSDENIED, "Vous n'avez pas le droit de le lancer."},
      {SE_ERR_BADFORMAT, "Ce n'est pas un programme que cet ordinateur sait faire fonctionner."},
      {SE_ERR_NOASSOC, "Aucun programme de cet ordinateur ne sait l'ouvrir."},
      {SE_ERR_OOM, "La mémoire de l'ordinateur ne suffit pas."},
      {26, "Erreur 26."},
  };
  for (const Case& c : cases) {
    std::string text = StartFailureText("packbase.exe"_ss, "/srv/tzv11/"_ss, c.Code).ToUtf8();
    EXPECT_EQ(text,
              std::string("Le programme « packbase.exe » n'a pas pu être lancé.\n") + c.Reason)
        << c.Code;
  }
  // A Windows program that wine cannot run: what to install or mend.
  const struct {
    // With SE_ERR_BADFORMAT, a lack replaces the general sentence of the table above by one that
    // says what to do.
    TWineLack Lack;
    const char* Reason;
  } wine[] = {
      {TWineLack::Wine,
       "C'est un programme Windows, et Wine n'est pas installé : il faut installer les paquets "
       "wine et wine32."},
      {TWineLack::Wine32,
       "C'est un programme Windows 16 ou 32 bits, et le Wine 32 bits n'est pas installé : il "
       "faut installer le paquet wine32."},
      {TWineLack::PrefixWine32,
       "Le dossier de Wine de cet utilisateur a été créé avant l'installation du Wine 32 bits : "
       "il faut le recréer (voir le guide d'administration)."},
  };
  // The name must appear in the capitals it was passed in, not folded to one case.
  for (const auto& c : wine)
    EXPECT_EQ(
        StartFailureText("PACKBASE.EXE"_ss, "/srv/tzv11/"_ss, SE_ERR_BADFORMAT, c.Lack).ToUtf8(),
        std::string("Le programme « PACKBASE.EXE » n'a pas pu être lancé.\n") + c.Reason);
  // Without a folder the sentence ends after "introuvable" instead of pointing to an empty name.
  EXPECT_EQ(StartFailureText("tzv11.exe"_ss, ShortString(), SE_ERR_FNF).ToUtf8(),
            "Le programme « tzv11.exe » n'a pas pu être lancé.\nIl est introuvable.");
}
