#include "programs/mkicons/TForm1.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/forms/Dialogs.h"
#include "platform/rodovod/RodovodApi.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/NoCaseFind.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/System.h"
#include "programs/shared/SuiteForm.h"

TForm1* Form1 = nullptr;

namespace {
ShortString directory;  // filled by creerClick

// What an item starts: the suite folder's copy of file when it is there, else the one installed
// beside mkicons, so that an item does not lead nowhere when the menus come from a package and
// Repertoire names another folder for the suite's programs. With neither there, the suite
// folder's, where the suite expects it (and no item is made for it). Each file is found whatever
// the case of its name (ENFANT.EXE from a Windows PC), and the item names it as found. UTF-8,
// never cut.
std::string ItemFor(const char* file) {
  std::string inSuite = directory.Empty() ? std::string() : PathNoCase(directory.ToUtf8(), file);
  if (!inSuite.empty() && FileExistsUtf8(inSuite)) return inSuite;
  std::string own = ProgramFolder().empty() ? std::string() : PathNoCase(ProgramFolder(), file);
  if (!own.empty() && (inSuite.empty() || FileExistsUtf8(own))) return own;
  return inSuite.empty() ? std::string(file) : inSuite;
}

// Why no item can be asked for that starts exactly path, or "" with its entry.
std::string ItemProblem(const std::string& path, ShortString& entry) {
  // An entry's fields end at commas, and nothing can quote one.
  if (path.find(',') != std::string::npos) return "its path holds a comma";
  if (path.empty() || path[0] != '/') return "its path is not absolute";
  // The Program Manager refuses them in an item, which would leave the group without it.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return "its path holds a control character";
  std::optional<ShortString> exact = ShortString::ExactFromUtf8(path);
  if (!exact)
    return path.size() > ShortString::MaxLength
               ? "its path is longer than " + std::to_string(ShortString::MaxLength) + " bytes"
               : "its path cannot be written in Windows-1252";
  std::size_t length = TProgMan::AddItemCommand(exact->View(), "", "").size();
  if (length > ShortString::MaxLength)
    return "its command would be " + std::to_string(length) + " bytes, more than " +
           std::to_string(ShortString::MaxLength);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
  // A menu shows no item whose program is not there; and the Program Manager takes a command
  // line, where only an existing file keeps blanks and quotes whole.
  if (!FileExistsUtf8(path)) return "its program file is not there";
  entry = *exact;
  return {};
}
}  // namespace

void TForm1::FormCreate(TObject*) {
  Form1->SetCaption(VERSIONETNOM());
  ColourButtons(*this, COULFOND("TZV2.INI"_ss), false);  // the borders stay as stored
}

void TForm1::creerClick(TObject*) {
  directory = QUELDIR();
  ProgMan1->programItems().Clear();
  failed_ = false;
  reasons_.clear();
  // Every item is checked before anything is sent, so that a refusal leaves no item behind.
  for (const char* file : {"enfant.exe", "toolmenu.exe"}) {
    std::string path = ItemFor(file);
    ShortString entry;
    if (std::string problem = ItemProblem(path, entry); !problem.empty()) {
      Diag("no item for " + path + ": " + problem);
      failed_ = true;
    } else {
      ProgMan1->programItems().Add(entry);
    }
  }
  if (!failed_) {
    ProgMan1->CreateProgramGroup();
    for (const std::string& reason : reasons_) Diag("the icons were not created: " + reason);
  }
  if (failed_)
    ShowMessage("Les icones du logiciel TZV11 n'ont pas pu être créées"_ss);
  else
    ShowMessage("Les icones du logiciel TZV11 ont été créées avec succès"_ss);
  Form1->Close();
}

void TForm1::quitterClick(TObject*) {
  Form1->Close();
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
  Action = TCloseAction::caFree;
}

void TForm1::ProgMan1GroupError(TObject*) {
  Failed();
}
void TForm1::ProgMan1ItemError(TObject*) {
  Failed();
}

void TForm1::Failed() {
  failed_ = true;
  // One line for each reason: without a bus, every command fails for the same one.
  std::string reason = ProgMan1->LastError().empty() ? "not sent" : ProgMan1->LastError();
  if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end())
    reasons_.push_back(reason);
}
