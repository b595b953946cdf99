// The message a menu shows at start when the suite folder that TZV2.INI names cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "platform/rodovod/RodovodApi.h"
#include "programs/shared/SuiteForm.h"

// The folder is quoted as given, with its slash at the end, and the last line names the file to
// correct.
TEST(SuiteFolderFailureText, NamesTheFolderTheReasonAndTheFile) {
  struct Case {
    std::int32_t Problem;
    const char* Folder;
    const char* Reason;
  } cases[] = {
      {rodFolderMissing, "/srv/tzv11/", "Il est introuvable."},
      {rodFolderNotAFolder, "/srv/tzv11/", "Ce n'est pas un dossier."},
      {rodFolderUnreadable, "/srv/tzv11/", "Vous n'avez pas le droit de le lire."},
      {rodFolderRelative, "tzv11/",
       "Ce n'est pas un chemin complet : il doit commencer par « / »."},
      // The dialog says what it can: the letters the code page lacks become '?'.
      {rodFolderNotInCodePage,
       "/srv/?"
       "?/",
       "Son nom a des lettres que ce logiciel ne sait pas écrire."},
  };
  for (const Case& c : cases) {
    std::string folder = c.Problem == rodFolderNotInCodePage ? "/srv/日本/" : c.Folder;
    std::string text =
        SuiteFolderFailureText(c.Problem, folder, "/etc/xdg/tzv11/TZV2.INI").ToUtf8();
    EXPECT_EQ(text, std::string("Le dossier des programmes « ") + c.Folder +
                        " » n'a pas pu être utilisé.\n" + c.Reason +
                        "\nIl est donné par Repertoire dans /etc/xdg/tzv11/TZV2.INI.")
        << c.Problem;
  }
  // A usable folder gives no text at all, so an empty result means there is nothing to report.
  EXPECT_TRUE(SuiteFolderFailureText(rodFolderUsable, "", "").Empty());
}

// The prefix matters to the reason: the same problem code names the Wine folder when one is
// passed, and blames WINEPREFIX when it is empty. The drive is shown as a capital, "d:" becoming
// "D:", while the folder itself stays as written.
TEST(SuiteFolderFailureText, AWindowsPathSaysWhatWineLacks) {
  struct Case {
    std::int32_t Problem;
    const char* Folder;
    const char* Prefix;
    const char* Reason;
  } cases[] = {
      {rodFolderNoWinePrefix, "C:\\TZV11\\", "/home/cdi/.wine/",
       "C'est un chemin Windows, et le dossier de Wine « /home/cdi/.wine/ » est introuvable."},
      {rodFolderNoWinePrefix, "C:\\TZV11\\", "",
       "C'est un chemin Windows, et WINEPREFIX n'est pas un chemin complet."},
      {rodFolderNoWineDrive, "d:\\TZV11\\", "/home/cdi/.wine/",
       "Le lecteur D: n'existe pas dans le dossier de Wine « /home/cdi/.wine/ »."},
      {rodFolderNetwork, "\\\\serveur\\tzv11\\", "",
       "C'est un chemin réseau : le partage doit être monté sur cet ordinateur, et son dossier "
       "donné."},
  };
  for (const Case& c : cases) {
    std::string text =
        SuiteFolderFailureText(c.Problem, c.Folder, "/etc/xdg/tzv11/TZV2.INI", c.Prefix).ToUtf8();
    EXPECT_EQ(text, std::string("Le dossier des programmes « ") + c.Folder +
                        " » n'a pas pu être utilisé.\n" + c.Reason +
                        "\nIl est donné par Repertoire dans /etc/xdg/tzv11/TZV2.INI.")
        << c.Problem;
  }
}

TEST(SuiteFolderFailureText, LongNamesGiveWayInTheMiddleAndTheMessageKeepsItsEnd) {
  const std::string folder = "/srv/" + std::string(300, 'a') + "/fin/";
  const std::string file = "/home/" + std::string(100, 'b') + "/TZV2.INI";
  // Both names too long, then the folder alone, then the file alone: 310 characters for the
  // folder, 115 for the file.
  struct Case {
    std::string Folder, File;
  } cases[] = {{folder, file}, {folder, "/etc/xdg/tzv11/TZV2.INI"}, {"/srv/x/", file}};
  for (const Case& c : cases) {
    ShortString said = SuiteFolderFailureText(rodFolderRelative, c.Folder, c.File);
    std::string text = said.ToUtf8();
    // Counted in the ShortString and not in text, where "«", "é" and the like take two bytes each.
    EXPECT_LE(said.Length(), ShortString::MaxLength) << text;
    // The last 12 characters and the full stop, such as "bbb/TZV2.INI.", show that the message was
    // shortened inside and not cut off at its end.
    EXPECT_TRUE(text.ends_with(c.File.substr(c.File.size() - 12) + ".")) << text;
    EXPECT_NE(text.find("» n'a pas pu être utilisé.\nCe n'est pas un chemin complet"),
              std::string::npos)
        << text;
    // Each name whole, or its start and its end around "…".
    for (const std::string& name : {c.Folder, c.File}) {
      if (text.find(name) != std::string::npos) continue;  // whole
      // For the long folder this looks for "/srv/aaaaa", then "…" after it, then "aaaaa/fin/"
      // after that. A start that isn't found gives npos, from which the next search finds nothing
      // either, so the check fails as it should.
      std::size_t head = text.find(name.substr(0, 10));
      std::size_t cut = text.find("…", head);
      EXPECT_TRUE(head != std::string::npos && cut != std::string::npos &&
                  text.find(name.substr(name.size() - 10), cut) != std::string::npos)
          << name << " in " << text;
    }
  }
  // Short names stay whole.
  EXPECT_NE(SuiteFolderFailureText(rodFolderRelative, "/srv/x/", "/etc/xdg/tzv11/TZV2.INI")
                .ToUtf8()
                .find("« /srv/x/ »"),
            std::string::npos);
}
