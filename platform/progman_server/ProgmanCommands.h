#pragma once
// Parser for Program Manager command texts: "[Name(arg,arg)]" repeated, with optional blanks and
// line breaks between commands, arguments trimmed, "..." keeping commas and parentheses (an
// argument that is one quoted text loses its quotes, and "" inside it is one quote).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace progman {

struct Command {
  std::string Name;               // as written; compare without regard to case
  std::vector<std::string> Args;  // "[Name]" has none, "[Name()]" one empty argument
};

// Caps that keep a hostile text from costing more than a bounded amount of work and memory.
constexpr std::size_t MaxTextLength = 64 * 1024;
constexpr std::size_t MaxArgLength = 4096;
constexpr std::size_t MaxCommands = 256;
constexpr std::size_t MaxArgs = 16;

struct ParseResult {
  std::vector<Command> Commands;
  std::string Error;  // empty on success; otherwise nothing in Commands is to be carried out
  bool Ok() const { return Error.empty(); }
};

ParseResult ParseCommands(std::string_view text);

// A command the server carries out, with its arguments by the names the Program Manager's
// documentation gives them (the optional ones last).
struct CommandSyntax {
  const char* Name;
  std::size_t MinArgs;
  std::vector<const char*> Args;
};
// The command of that name in any case of its letters; null for any other.
const CommandSyntax* FindCommand(std::string_view name);
// "argument N (Name)", or "argument N" where the command has no such argument.
std::string ArgumentLabel(std::string_view command, std::size_t index);

}  // namespace progman
