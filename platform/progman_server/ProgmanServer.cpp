/*
 * Carries out Program Manager command texts for connected peers, turning groups and items into
 * changes of two menu stores, the user's and the system's. A conversation, keyed by peer and
 * topic, must be opened with Connect before Execute is accepted, and it remembers the current
 * group between calls. Execute parses a text, lets Run plan each command in a pair of batches
 * against a copy of the conversation, then commits both batches together. The first refusal ends
 * the text, with neither files nor conversation changed, and its reason is returned; an empty
 * string means success.
 */
#include "platform/progman_server/ProgmanServer.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes above 127 are
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A value quoted on one bounded line.
std::string Shown(std::string_view v) {
  constexpr std::size_t kMax = 80;
  std::string out = "\"" + std::string(v.substr(0, kMax)) + "\"";
  return v.size() > kMax ? out + "..." : out;
}

// Any decimal integer form: an optional sign, then digits (leading zeros allowed).
std::optional<long> Integer(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (LONG_MAX - 9) / 10) v = LONG_MAX / 10;  // far beyond every range asked for
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// Words the refusals of one command. It keeps references, so it must not outlive the command's
// arguments.
class Refusal {
 public:
  Refusal(const progman::CommandSyntax& syntax, const std::vector<std::string>& args)
      : syntax_(syntax), args_(args) {}
  // "Cmd: argument N (Name) "value": why".
  std::string Argument(std::size_t index, const std::string& why) const {
    return std::string(syntax_.Name) + ": " + progman::ArgumentLabel(syntax_.Name, index) + " " +
           Shown(args_[index]) + ": " + why;
  }
  std::string Command(const std::string& why) const {
    return std::string(syntax_.Name) + ": " + why;
  }
  // A reason from the menu store that leads with an argument's name ("DefDir: ...") names
  // that argument; any other concerns the command.
  std::string FromStore(const std::string& why) const {
    for (std::size_t i = 0; i < syntax_.Args.size() && i < args_.size(); ++i) {
      std::string lead = std::string(syntax_.Args[i]) + ": ";
      if (why.compare(0, lead.size(), lead) == 0) return Argument(i, why.substr(lead.size()));
    }
    return Command(why);
  }

 private:
  const progman::CommandSyntax& syntax_;
  const std::vector<std::string>& args_;
};

}  // namespace

bool ProgmanServer::TopicServed(std::string_view topic) {
  return topic.empty() || Lower(topic) == "progman";
}

// The topic's case is folded so that "PROGMAN" and "progman" share a conversation; an empty topic
// is served too, but under a key of its own.
ProgmanServer::Key ProgmanServer::MakeKey(const std::string& peer, std::string_view topic) {
  return {peer, Lower(topic)};
}

std::string ProgmanServer::Connect(const std::string& peer, std::string_view topic) {
  if (!TopicServed(topic)) return "topic not served";
  // A repeated Connect joins the same conversation: after two, the current group survives the
  // first Disconnect and goes with the second.
  ++conversations_[MakeKey(peer, topic)].Opens;
  return {};
}

std::string ProgmanServer::Disconnect(const std::string& peer, std::string_view topic) {
  auto it = conversations_.find(MakeKey(peer, topic));
  if (it == conversations_.end()) return "no conversation on this topic";
  if (--it->second.Opens == 0) conversations_.erase(it);
  return {};
}

// Unlike Disconnect, ends the peer's conversations on all topics, however often each was opened.
void ProgmanServer::DropPeer(const std::string& peer) {
  std::erase_if(conversations_, [&](const auto& kv) { return kv.first.first == peer; });
}

std::string ProgmanServer::Execute(const std::string& peer, std::string_view topic,
                                   std::string_view text) {
  auto it = conversations_.find(MakeKey(peer, topic));
  if (it == conversations_.end()) return "no conversation on this topic";
  progman::ParseResult parsed = progman::ParseCommands(text);
  if (!parsed.Ok()) return parsed.Error;
  Batches batches{progman::MenuStore::Batch(store_), progman::MenuStore::Batch(common_)};
  // The commands work on a copy, so a text refused halfway leaves the current group and any
  // pending replacement as they were.
  Conversation state = it->second;
  for (const progman::Command& c : parsed.Commands)
    if (std::string e = Run(batches, state, c); !e.empty()) return e;
  // One write covers both stores, as a text may change personal and common groups alike; the new
  // state is kept only after it succeeds.
  if (std::string e = batches.Personal.Commit(&batches.Common); !e.empty()) return e;
  it->second = std::move(state);
  return {};
}

std::string ProgmanServer::Run(Batches& batches, Conversation& state,
                               const progman::Command& command) {
  const progman::CommandSyntax* syntax = progman::FindCommand(command.Name);
  if (!syntax) return command.Name + ": unknown command";
  const std::vector<std::string>& args = command.Args;
  Refusal refuse(*syntax, args);
  std::size_t max = syntax->Args.size();
  if (args.size() < syntax->MinArgs || args.size() > max) {
    std::string range = syntax->MinArgs == max
                            ? std::to_string(max)
                            : std::to_string(syntax->MinArgs) + " to " + std::to_string(max);
    return refuse.Command("takes " + range + " argument" + (max == 1 ? "" : "s") + ", not " +
                          std::to_string(args.size()));
  }
  // Optional arguments left out read as empty. The empty string is static because a reference to
  // it is returned, and AddItem's request holds views of it.
  auto arg = [&](std::size_t i) -> const std::string& {
    static const std::string kNone;
    return i < args.size() ? args[i] : kNone;
  };
  // An integer argument within [low, high]; empty ones count as fallback.
  auto number = [&](std::size_t i, long low, long high, long fallback, std::string& error) {
    if (arg(i).empty()) return fallback;
    std::optional<long> v = Integer(arg(i));
    if (!v)
      error = refuse.Argument(i, "not a number");
    else if (*v < low || *v > high)
      error = refuse.Argument(i, "must be " + std::to_string(low) + " to " + std::to_string(high));
    return v.value_or(fallback);
  };
  // The common group flag at i: 0 for the user's own groups, 1 for the system's.
  auto common = [&](std::size_t i, bool writes, std::string& error) {
    bool c = number(i, 0, 1, 0, error) == 1;
    if (c && error.empty() && writes)
      if (std::string e = progman::WriteProblem(commonDirs_); !e.empty())
        error = refuse.Argument(i, "a common group goes into the system's menus, and " + e);
    return c;
  };
  std::string cmd = Lower(syntax->Name), error;

  if (cmd == "creategroup") {
    // The second argument is the common group flag when it is a number, else the group file
    // of the 16-bit Program Manager, which has no place here.
    bool isCommon = !arg(1).empty() && Integer(arg(1)) && common(1, true, error);
    if (!error.empty()) return error;
    if (std::string e = batches.Of(isCommon).CreateGroup(args[0]); !e.empty())
      return refuse.FromStore(e);
    // The new group becomes current for the item commands that follow. Opens must be carried over,
    // and a pending replacement is dropped because its position belongs to the former group's
    // list.
    state = {state.Opens, args[0], isCommon, std::nullopt};
    return {};
  }
  if (cmd == "showgroup") {
    // Called just for its check: the show command must be a number from 1 to 8, but has no effect
    // on the menu.
    number(1, 1, 8, 1, error);
    // An empty value passes the check above as the fallback. Quoting argument 1 is fine here, as
    // ShowGroup takes at least two arguments.
    if (error.empty() && arg(1).empty()) error = refuse.Argument(1, "a show command is needed");
    bool isCommon = common(2, false, error);
    if (!error.empty()) return error;
    if (std::string e = batches.Of(isCommon).ShowGroup(args[0]); !e.empty())
      return refuse.FromStore(e);
    state = {state.Opens, args[0], isCommon, std::nullopt};
    return {};
  }
  if (cmd == "deletegroup") {
    bool isCommon = common(1, true, error);
    if (!error.empty()) return error;
    if (std::string e = batches.Of(isCommon).DeleteGroup(args[0]); !e.empty())
      return refuse.FromStore(e);
    // Deleting the current group leaves none, so later item commands are refused until a group is
    // created or shown. A group of the same name in the other store doesn't count.
    if (state.Group == args[0] && state.Common == isCommon) state = {state.Opens, {}, false, {}};
    return {};
  }
  if (cmd == "reload") {
    bool isCommon = common(1, false, error);
    if (!error.empty()) return error;
    // Without a name, the groups of the chosen store alone are read again: "[Reload]" covers the
    // user's, not the system's.
    if (std::string e = batches.Of(isCommon).Reload(arg(0)); !e.empty()) return refuse.FromStore(e);
    return {};
  }
  if (cmd == "exitprogman") {
    // The server ends by itself once no conversation is left; while this one is open, the
    // request is answered and nothing is lost.
    number(0, LONG_MIN, LONG_MAX, 0, error);
    return error;
  }
  // The commands below name no group and act on the current one, which an earlier text of the same
  // conversation may have set.
  if (state.Group.empty())
    return refuse.Command("no current group (CreateGroup or ShowGroup first)");
  progman::MenuStore::Batch& batch = batches.Of(state.Common);
  if (cmd == "deleteitem" || cmd == "replaceitem") {
    std::size_t position = 0;
    if (std::string e = batch.DeleteItem(state.Group, args[0], position); !e.empty())
      return refuse.FromStore(e + " " + Shown(state.Group));
    // ReplaceItem is a deletion that remembers the place: if the item was at position 2, the next
    // AddItem goes in at 2 instead of at the end. A plain DeleteItem forgets any remembered place,
    // since positions may have shifted.
    state.ReplaceAt.reset();
    if (cmd == "replaceitem") state.ReplaceAt = position;
    return {};
  }
  // AddItem.
  progman::ItemRequest item;
  item.Command = args[0];
  item.Title = arg(1);
  item.IconPath = arg(2);
  item.IconIndex = number(3, LONG_MIN, LONG_MAX, 0, error);
  // Tells an explicit index 0 from none given, as both read as 0.
  item.HasIconIndex = !arg(3).empty();
  item.DefDir = arg(6);
  // xPos, yPos, HotKey and fSeparateMemSpace have no meaning in a desktop's menu.
  item.Minimize = number(8, LONG_MIN, LONG_MAX, 0, error) != 0;
  if (!error.empty()) return error;
  if (std::string e = batch.AddItem(state.Group, item, state.ReplaceAt); !e.empty())
    return refuse.FromStore(e);
  // The place serves one item; further AddItem commands append again. A refused AddItem returns
  // before this.
  state.ReplaceAt.reset();
  return {};
}
