#pragma once
// The Program Manager stand-in's conversations: who is connected on which topic, each one's
// current group, and carrying out the command texts they send. Knows nothing of the bus.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/progman_server/DesktopMenu.h"
#include "platform/progman_server/ProgmanCommands.h"

class ProgmanServer {
 public:
  // The user's folders, and the system's, where common groups go.
  ProgmanServer(progman::XdgDirs dirs, progman::XdgDirs common)
      : store_(dirs), common_(common), commonDirs_(std::move(common)) {}

  // Each returns an empty string on success, else the reason for refusing. An Execute is all or
  // nothing: every command of the text is checked before anything is written, and a write that
  // fails takes back what the text had written. A refusal names the command, and the argument
  // when it is one argument that is refused.
  std::string Connect(const std::string& peer, std::string_view topic);
  std::string Disconnect(const std::string& peer, std::string_view topic);
  std::string Execute(const std::string& peer, std::string_view topic, std::string_view text);
  // The peer left the bus: its conversations end.
  void DropPeer(const std::string& peer);

  std::size_t ConversationCount() const { return conversations_.size(); }

 private:
  // "" and "progman", in any case.
  static bool TopicServed(std::string_view topic);
  using Key = std::pair<std::string, std::string>;  // peer, topic in lower case
  struct Conversation {
    int Opens = 0;
    std::string Group;  // the group last created or shown
    bool Common = false;
    // Where the next AddItem goes, after a ReplaceItem in the current group.
    std::optional<std::size_t> ReplaceAt;
  };
  struct Batches {
    progman::MenuStore::Batch Personal, Common;
    progman::MenuStore::Batch& Of(bool common) { return common ? Common : Personal; }
  };
  static Key MakeKey(const std::string& peer, std::string_view topic);
  std::string Run(Batches& batches, Conversation& state, const progman::Command& command);

  progman::MenuStore store_, common_;
  progman::XdgDirs commonDirs_;
  std::map<Key, Conversation> conversations_;
};
