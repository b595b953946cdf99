#pragma once
// Program groups as freedesktop menus: a group is a .directory file and a menu fragment under
// Applications, an item is a .desktop file. Every text here is UTF-8.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/System.h"

namespace progman {

struct XdgDirs {
  std::string DataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::string ConfigHome;  // $XDG_CONFIG_HOME or ~/.config
  static XdgDirs FromEnvironment();
};

// Longest group name accepted, in bytes.
constexpr std::size_t MaxGroupName = 100;
// Largest files of ours that are read back: a menu fragment, a desktop entry.
constexpr std::size_t MaxMenuBytes = 16 << 20;
constexpr std::size_t MaxEntryBytes = 64 << 10;

// One file-name component that stands for exactly one name, so that no two names share a file:
// control characters, / \ : * ? " < > |, and the characters we join or mark names with (% - ~)
// become %XX, and so does a leading dot; everything else, UTF-8 included, stays as it is.
std::string FileNamePart(std::string_view name);
// A value of a desktop-entry string key that reads back as exactly the value: \ and line breaks
// as escapes, and a blank at either end as \s (readers drop those).
std::string DesktopString(std::string_view value);
// One Exec argument, quoted when it needs it and escaped so that it reads back as itself.
std::string DesktopExecArg(std::string_view arg);

// A command line as the launcher splits it (words, double quotes grouping), except that a line
// that names an existing file as a whole is that program alone: a path with blanks the caller
// did not quote, or with quotes that no quoting could keep. Error is set when there is no program,
// its path is not absolute or it is a folder.
struct CommandLine {
  std::vector<std::string> Words;
  std::string Error;
};
CommandLine SplitCommandLine(std::string_view command);
// The Exec value that runs exactly these words, as GLib and libgnome-menu read it.
std::string ExecValue(const std::vector<std::string>& words);
// The file name of a program without its directory and extension.
std::string ProgramStem(std::string_view program);

// A file of ours read back: a regular file (a link to one is followed), opened without blocking,
// at most max bytes. Exists is false when there is no such file; Error says why it is refused.
struct FileRead {
  bool Exists = false;
  std::string Text;
  std::string Error;
};
FileRead ReadOwnedFile(const std::string& path, std::size_t max);

// At start, before stale temporaries go: carries out the renames of a batch whose server was
// killed after its intent record was in place (WriteFilesAtomic). "" when there was none or all
// were carried out.
std::string FinishInterruptedWrite(const XdgDirs& dirs);
// Removes temporaries of ours left by a server that was killed while writing; their number.
std::size_t RemoveStaleTemporaries(const XdgDirs& dirs);

// The groups on disk and, once a group was used, its items in memory: the files are read once
// per group while the server runs, and each batch of commands writes the part of a group's menu
// that changed once.
class MenuStore {
  struct Group;

 public:
  explicit MenuStore(XdgDirs dirs) : dirs_(std::move(dirs)) {}

  std::string DirectoryFile(std::string_view group) const;
  // A group's menu comes in fragments of a few hundred items each, all naming the same
  // submenu: fragment 0 is progman-<group>.menu, the next progman-<group>~2.menu, and so on.
  std::string MenuFile(std::string_view group, std::size_t fragment = 0) const;
  std::string DesktopFile(std::string_view id) const;
  // The desktop-file ids of a group in its menu's order (loading it if needed; empty when it
  // cannot be read).
  std::vector<std::string> Items(std::string_view group);

  // Commands carried out together: each call checks and plans; nothing is written or kept until
  // Commit, which writes all the batch's files or none. Each returns "" or why it is refused.
  class Batch {
   public:
    explicit Batch(MenuStore& store) : store_(store) {}
    std::string CreateGroup(std::string_view group);
    std::string ShowGroup(std::string_view group);  // the group must exist
    std::string AddItem(std::string_view group, std::string_view command, std::string_view title,
                        std::string_view icon);
    std::string Commit();

   private:
    struct Delta {
      bool Create = false;
      std::vector<std::string> Added;                       // new ids, in order
      std::unordered_map<std::string, std::string> Owners;  // id -> its Exec value
    };
    // Null when the id is free; else the Exec of the item that owns it ("" for an item whose
    // owner is unknown, which a new item may take over). Sets error when its file is refused.
    const std::string* OwnerOf(const std::string& group, Delta& delta, const std::string& id,
                               std::string& error);

    // The group as it is on disk: checked against its files once per batch, reloaded when they
    // changed or went away behind the server's back.
    MenuStore::Group* Use(std::string_view group, std::string& error);

    MenuStore& store_;
    std::set<std::string, std::less<>> checked_;
    std::map<std::string, Delta, std::less<>> deltas_;
    std::vector<TFileWrite> desktops_;
  };

 private:
  struct Item {
    bool Read = false;  // Exec below was read from the item's file
    std::string Exec;   // empty: unknown (an entry that has none)
  };
  struct Group {
    std::vector<TFileStamp> Stamps;  // the .directory, each fragment and the first one not there
    bool Exists = false;             // its .directory is there
    bool Dirty = false;              // the menu fragments on disk differ from Order
    std::size_t DiskFragments = 0;
    std::vector<std::string> Order;
    std::unordered_map<std::string, Item> Items;
  };
  // The group, read from disk the first time; null with error set when its files are refused.
  Group* Load(std::string_view name, std::string& error);
  std::vector<TFileStamp> StampsOf(std::string_view name, std::size_t fragments) const;

  XdgDirs dirs_;
  std::map<std::string, Group, std::less<>> groups_;
};

}  // namespace progman
