#pragma once
// The Program Manager stand-in's conversations: who is connected on which topic, each one's
// current group, and carrying out the command texts they send. Knows nothing of the bus.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/progman_server/DesktopMenu.h"

class ProgmanServer {
 public:
  explicit ProgmanServer(progman::XdgDirs dirs) : store_(std::move(dirs)) {}

  // Each returns an empty string on success, else the reason for refusing. An Execute is all or
  // nothing: every command of the text is checked before anything is written, and a write that
  // fails takes back what the text had written.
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
  };
  static Key MakeKey(const std::string& peer, std::string_view topic);
  static std::string Run(progman::MenuStore::Batch& batch, std::string& group,
                         const std::string& name, const std::vector<std::string>& args);

  progman::MenuStore store_;
  std::map<Key, Conversation> conversations_;
};
