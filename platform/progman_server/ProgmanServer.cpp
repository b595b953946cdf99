/*
 * Keeps conversations keyed by peer and topic and carries out the command texts sent on them.
 * Connect counts opens and Disconnect undoes one, so a peer that connects twice must disconnect
 * twice before its conversation goes. Execute needs an open conversation; it parses the text, runs
 * the commands in order against one batch and commits at the end.
 */
#include "platform/progman_server/ProgmanServer.h"

#include <algorithm>
#include <cctype>

#include "platform/progman_server/ProgmanCommands.h"

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
bool IsShowCode(const std::string& s) {
  // Program Manager's show commands are 1 to 8.
  return s.size() == 1 && s[0] >= '1' && s[0] <= '8';
}
}  // namespace

bool ProgmanServer::TopicServed(std::string_view topic) {
  return topic.empty() || Lower(topic) == "progman";
}

// The empty topic and "progman" are both served but give different keys, so a conversation opened
// on one is not found under the other.
ProgmanServer::Key ProgmanServer::MakeKey(const std::string& peer, std::string_view topic) {
  return {peer, Lower(topic)};
}

std::string ProgmanServer::Connect(const std::string& peer, std::string_view topic) {
  if (!TopicServed(topic)) return "topic not served";
  ++conversations_[MakeKey(peer, topic)].Opens;
  return {};
}

std::string ProgmanServer::Disconnect(const std::string& peer, std::string_view topic) {
  auto it = conversations_.find(MakeKey(peer, topic));
  if (it == conversations_.end()) return "no conversation on this topic";
  // The last close also forgets the current group; a later Connect starts with none.
  if (--it->second.Opens == 0) conversations_.erase(it);
  return {};
}

void ProgmanServer::DropPeer(const std::string& peer) {
  std::erase_if(conversations_, [&](const auto& kv) { return kv.first.first == peer; });
}

std::string ProgmanServer::Execute(const std::string& peer, std::string_view topic,
                                   std::string_view text) {
  auto it = conversations_.find(MakeKey(peer, topic));
  if (it == conversations_.end()) return "no conversation on this topic";
  progman::ParseResult parsed = progman::ParseCommands(text);
  if (!parsed.Ok()) return parsed.Error;
  progman::MenuStore::Batch batch(store_);
  // Run works on a copy, so a text that fails in a command or in the commit leaves the
  // conversation's current group as it was.
  std::string group = it->second.Group;
  for (const progman::Command& c : parsed.Commands)
    if (std::string e = Run(batch, group, c.Name, c.Args); !e.empty()) return c.Name + ": " + e;
  if (std::string e = batch.Commit(); !e.empty()) return e;
  it->second.Group = std::move(group);
  return {};
}

std::string ProgmanServer::Run(progman::MenuStore::Batch& batch, std::string& group,
                               const std::string& name, const std::vector<std::string>& args) {
  std::string cmd = Lower(name);
  if (cmd == "creategroup") {
    if (args.size() != 1) return "takes one argument";
    if (std::string e = batch.CreateGroup(args[0]); !e.empty()) return e;
    group = args[0];
    return {};
  }
  if (cmd == "showgroup") {
    if (args.size() != 2) return "takes two arguments";
    // The show code is only checked; it reaches neither the batch nor the conversation.
    if (!IsShowCode(args[1])) return "show code must be 1 to 8";
    if (std::string e = batch.ShowGroup(args[0]); !e.empty()) return e;
    group = args[0];
    return {};
  }
  if (cmd == "additem") {
    if (args.empty() || args.size() > 3) return "takes one to three arguments";
    // The group may come from an earlier text of this conversation or from a command earlier in
    // this one.
    if (group.empty()) return "no current group";
    return batch.AddItem(group, args[0], args.size() > 1 ? args[1] : "",
                         args.size() > 2 ? args[2] : "");
  }
  return "unknown command";
}
