#include "platform/progman_server/ProgmanCommands.h"

#include "platform/rtl/SameText.h"

namespace progman {
namespace {

const CommandSyntax kCommands[] = {
    {"CreateGroup", 1, {"GroupName", "GroupPath or CommonGroupFlag"}},
    {"ShowGroup", 2, {"GroupName", "ShowCommand", "CommonGroupFlag"}},
    {"AddItem",
     1,
     {"CmdLine", "Name", "IconPath", "IconIndex", "xPos", "yPos", "DefDir", "HotKey", "fMinimize",
      "fSeparateMemSpace"}},
    {"DeleteGroup", 1, {"GroupName", "CommonGroupFlag"}},
    {"DeleteItem", 1, {"ItemName"}},
    {"ReplaceItem", 1, {"ItemName"}},
    {"Reload", 0, {"GroupName", "CommonGroupFlag"}},
    {"ExitProgman", 0, {"bSaveGroups"}},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  ParseResult Run() {
    ParseResult r;
    if (t_.size() > MaxTextLength)
      return Fail("text longer than " + std::to_string(MaxTextLength) + " bytes");
    SkipBlanks();
    if (pos_ == t_.size()) return Fail("no command");
    while (pos_ < t_.size()) {
      if (r.Commands.size() == MaxCommands)
        return Fail("more than " + std::to_string(MaxCommands) + " commands");
      Command c;
      if (!ParseOne(c)) return Fail(error_);
      r.Commands.push_back(std::move(c));
      SkipBlanks();
    }
    return r;
  }

 private:
  ParseResult Fail(std::string msg) {
    ParseResult r;
    r.Error = std::move(msg);
    return r;
  }
  // The command and the argument it concerns lead the reason, where they are known.
  bool Error(const std::string& what) {
    error_ = (name_.empty() ? "" : name_ + ": ") +
             (argument_ ? ArgumentLabel(name_, argument_ - 1) + ": " : "") + what + " at offset " +
             std::to_string(pos_);
    return false;
  }
  void SkipBlanks() {
    while (pos_ < t_.size() && IsBlank(t_[pos_])) ++pos_;
  }
  bool At(char c) const { return pos_ < t_.size() && t_[pos_] == c; }

  bool ParseOne(Command& c) {
    name_.clear();
    argument_ = 0;
    if (!At('[')) return Error("expected '['");
    ++pos_;
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < t_.size() && IsNameChar(t_[pos_])) ++pos_;
    if (pos_ == start) return Error("expected a command name");
    c.Name = std::string(t_.substr(start, pos_ - start));
    name_ = c.Name;
    SkipBlanks();
    if (At('(')) {
      ++pos_;
      for (;;) {
        if (c.Args.size() == MaxArgs) return Error("too many arguments");
        argument_ = c.Args.size() + 1;
        std::string arg;
        if (!ParseArg(arg)) return false;
        c.Args.push_back(std::move(arg));
        if (At(',')) {
          ++pos_;
          continue;
        }
        if (At(')')) {
          ++pos_;
          break;
        }
        return Error("expected ',' or ')'");
      }
      argument_ = 0;
      SkipBlanks();
    }
    if (!At(']')) return Error("expected ']'");
    ++pos_;
    return true;
  }

  // Up to the next ',' or ')' outside double quotes, trimmed. An argument that is one quoted
  // text is that text, blanks kept, with "" inside for a quote; one that only holds quotes
  // keeps them, for the command line of AddItem, whose program path may be quoted ahead of its
  // arguments. Brackets and an opening parenthesis belong to the command's own syntax: outside
  // quotes they would end or open a command, so the text is refused rather than read as some
  // other command than the one written.
  bool ParseArg(std::string& arg) {
    SkipBlanks();
    std::size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != ')') {
      if (t_[pos_] == '[' || t_[pos_] == ']' || t_[pos_] == '(')
        return Error(std::string("unquoted '") + t_[pos_] + "' (quote the argument)");
      if (t_[pos_] == '"') {
        std::size_t close = t_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return Error("unterminated quoted argument");
        pos_ = close + 1;
      } else {
        ++pos_;
      }
      // Room for the quotes and for each quote inside written twice.
      if (pos_ - start > 2 * MaxArgLength + 2) return Error("argument too long");
    }
    std::string_view v = Trim(t_.substr(start, pos_ - start));
    if (IsOneQuotedText(v)) {
      arg.clear();
      for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        arg += v[i];
        if (v[i] == '"') ++i;  // "" inside stands for one quote
      }
    } else {
      arg = std::string(v);
    }
    if (arg.size() > MaxArgLength) return Error("argument too long");
    return true;
  }

  // "..." with no quote inside but doubled ones.
  static bool IsOneQuotedText(std::string_view v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] != '"') continue;
      if (i + 2 >= v.size() || v[i + 1] != '"') return false;
      ++i;
    }
    return true;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  std::string error_;
  std::string name_;          // of the command being read
  std::size_t argument_ = 0;  // its argument being read, from 1; 0 outside the list
};

}  // namespace

ParseResult ParseCommands(std::string_view text) {
  return Parser(text).Run();
}

const CommandSyntax* FindCommand(std::string_view name) {
  for (const CommandSyntax& c : kCommands)
    if (SameText(c.Name, name)) return &c;
  return nullptr;
}

std::string ArgumentLabel(std::string_view command, std::size_t index) {
  std::string label = "argument " + std::to_string(index + 1);
  const CommandSyntax* c = FindCommand(command);
  if (c && index < c->Args.size()) label += std::string(" (") + c->Args[index] + ")";
  return label;
}

}  // namespace progman
