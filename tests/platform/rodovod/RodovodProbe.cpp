// Prints what the suite library returns, one value a line: the title, the colour that COULFOND
// gives for argv[1] (default "TZV2.INI"), the directory, and what QUELDIRPROBLEME says of it
// ("PROBLEM FOLDER FILE"), then the Wine prefix it names. Texts are printed as their raw bytes.
#include <cstdio>

#include "platform/rodovod/RodovodApi.h"

int main(int argc, char** argv) {
  ShortString title = VERSIONETNOM();
  TColor colour = COULFOND(ShortString(argc > 1 ? argv[1] : "TZV2.INI"));
  ShortString dir = QUELDIR();
  RodovodFolderCheck check = QUELDIRPROBLEME();
  std::printf("%s\n%d\n%s\n%d %s %s\n%s\n", title.Str().c_str(), static_cast<int>(colour),
              dir.Str().c_str(), static_cast<int>(check.Problem), check.Folder, check.File,
              check.Prefix);
  return 0;
}
