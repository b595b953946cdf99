// Program Manager command texts: any text parses or is refused within the caps, and what
// parses, written back with every argument quoted, parses to the same commands.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/progman_server/ProgmanCommands.h"

using progman::Command;

namespace {
bool Same(const std::vector<Command>& a, const std::vector<Command>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Name != b[i].Name || a[i].Args != b[i].Args) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  progman::ParseResult r = progman::ParseCommands(text);
  if (!r.Ok()) {
    if (!r.Commands.empty()) std::abort();
    return 0;
  }
  if (r.Commands.empty() || r.Commands.size() > progman::MaxCommands) std::abort();
  std::string again;
  for (const Command& c : r.Commands) {
    if (c.Name.empty() || c.Args.size() > progman::MaxArgs) std::abort();
    again += "[" + c.Name;
    if (!c.Args.empty()) {
      again += "(";
      for (std::size_t i = 0; i < c.Args.size(); ++i) {
        const std::string& a = c.Args[i];
        if (a.size() > progman::MaxArgLength) std::abort();
        if (i) again += ",";
        // Quoted, with each quote inside written twice: any argument reads back as itself.
        again += '"';
        for (char ch : a) again += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        again += '"';
      }
      again += ")";
    }
    again += "]\r\n";
  }
  if (again.size() > progman::MaxTextLength) return 0;
  progman::ParseResult back = progman::ParseCommands(again);
  if (!back.Ok() || !Same(back.Commands, r.Commands)) std::abort();
  return 0;
}
