/*
 * Turns a list of comma-separated entries into Program Manager commands and sends them over one
 * DDE conversation. CreateProgramGroup drives the rest in a fixed order: connect, create and show
 * the group, then split, build and send one AddItem per entry, and disconnect. A failed
 * CreateGroup or AddItem raises its event and the run goes on with the next command.
 */
#include "components/progman_client/TProgMan.h"

#include "platform/classes/TypInfo.h"

namespace {
// A command argument that reads back as exactly the field.
std::string Argument(std::string_view field) {
  if (field.find_first_of("()[]\" \t") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  // Doubling the inner quotes keeps them from ending the argument: the field a "b" goes out as "a
  // ""b""".
  for (char c : field) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}

const TEnumType kActivateType{
    "TActivateType",
    {"activateNormalSize", "activateAndIconize", "activateMaximize", "iconizeNoActivate"}};
}  // namespace

int ShowGroupCode(TActivateType value) {
  switch (value) {
    case activateNormalSize:
      return 1;
    case activateAndIconize:
      return 2;
    case activateMaximize:
      return 3;
    case iconizeNoActivate:
      return 7;
  }
  // A value outside the enumeration, which its byte type can hold, gets the code of a normal
  // window.
  return 1;
}

TProgMan::TProgMan(TComponent* owner) : TDdeClientConv(owner), FprogramItems(new TStringList) {}

TProgMan::~TProgMan() {
  CloseLink();
  delete FprogramItems;
}

void TProgMan::SetprogramItems(const TStringList& value) {
  FprogramItems->Assign(value);
}

void TProgMan::CreateProgramGroup() {
  Connect();
  SendCreateGroup(programGroup);
  for (int i = 0; i < FprogramItems->Count(); ++i) {
    ShortString commandLine, title, iconFile;
    SplitItem(FprogramItems->Strings(i), commandLine, title, iconFile);
    SendAddItem(commandLine, title, iconFile);
  }
  Disconnect();
}

void TProgMan::Connect() {
  SetConnectMode(ddeAutomatic);
  SetLink(ShortString("progman"), DdeTopic());
}

void TProgMan::Disconnect() {
  CloseLink();
}

bool TProgMan::Send(const std::string& command) {
  return ExecuteMacroText(command, false);
}

void TProgMan::SendCreateGroup(const ShortString& Name) {
  if (!Send("[CreateGroup(" + Name.Str() + ")]\r\n")) OnGroupError(this);
  // Sent even when CreateGroup failed, and its own failure raises no event. For group Games and
  // activateMaximize the text is [ShowGroup(Games,3)].
  Send("[ShowGroup(" + Name.Str() + "," + std::to_string(ShowGroupCode(ShowGroup)) + ")]\r\n");
}

std::string TProgMan::AddItemCommand(std::string_view CommandLine, std::string_view Title,
                                     std::string_view IconFile) {
  std::string command = "[AddItem(" + Argument(CommandLine);
  if (!Title.empty()) command += "," + Argument(Title);
  if (!IconFile.empty()) command += "," + Argument(IconFile);
  return command + ")]\r\n";
}

void TProgMan::SendAddItem(const ShortString& CommandLine, const ShortString& Title,
                           const ShortString& IconFile) {
  if (!Send(AddItemCommand(CommandLine.View(), Title.View(), IconFile.View()))) OnItemError(this);
}

void TProgMan::SplitItem(const ShortString& Entry, ShortString& CommandLine, ShortString& Title,
                         ShortString& IconFile) {
  ShortString* fields[] = {&CommandLine, &Title, &IconFile};
  // Cleared first, because the loop below returns early on a short entry and the fields it did not
  // reach must not keep the caller's old text.
  for (ShortString* f : fields) *f = ShortString();
  std::string_view rest = Entry.View();
  // For a.exe,Notes the first pass takes a.exe and leaves Notes; the second finds no comma, stores
  // Notes and returns, so the icon stays empty.
  for (ShortString* f : fields) {
    std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      *f = ShortString(rest);
      return;
    }
    *f = ShortString(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
}

const TClassInfo& TProgMan::StaticClassInfo() {
  using C = TProgMan;
  static const TClassInfo info =
      TClassBuilder<C>("TProgMan", &TDdeClientConv::StaticClassInfo())
          .Object("programItems", [](C& p) -> TStringList& { return p.programItems(); })
          .String("programGroup", &C::programGroup, &C::programGroup)
          .Enum("ShowGroup", kActivateType, &C::ShowGroup, &C::ShowGroup)
          .Event<TNotifyEvent>("OnGroupError", &C::OnGroupError, &C::OnGroupError)
          .Event<TNotifyEvent>("OnItemError", &C::OnItemError, &C::OnItemError)
          .Build();
  // Runs once, on the first call: asking for the class info is also what registers the class.
  static const bool registered = (RegisterClass(info), true);
  (void)registered;
  return info;
}
