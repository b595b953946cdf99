#pragma once
// Program groups as freedesktop menus: a group is a .directory file and a menu fragment under
// Applications, an item is a .desktop file. Every text here is UTF-8.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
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
  // The system's menus, where common groups go: the first of $XDG_DATA_DIRS (/usr/local/share)
  // and of $XDG_CONFIG_DIRS (/etc/xdg), each the first place the desktop looks after the user's.
  static XdgDirs CommonFromEnvironment();
};

// Why this user cannot write the three folders of groups under dirs (a folder that is missing
// counts as its nearest parent that is there), or "".
std::string WriteProblem(const XdgDirs& dirs);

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

// A command line as the launcher splits it (words, double quotes grouping), except where it does
// not begin with a quote and holds a blank or a quote: then the program is its longest part,
// cut after a word, that names a file (a path with blanks the caller did not quote, or with
// quotes that no quoting could keep), and the rest are its arguments; with no such part it is
// refused. Error is set when there is no program, its path is not absolute or it is a folder.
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
// killed after its intent record was in place (WriteFilesAtomic); a batch may span the user's
// and the system's folders, all of them given here. "" when there was none or all were carried
// out.
std::string FinishInterruptedWrite(const std::vector<XdgDirs>& dirs);
// Removes temporaries of ours left by a server that was killed while writing; their number.
std::size_t RemoveStaleTemporaries(const XdgDirs& dirs);

// What AddItem asks for. Command, Title and IconPath as given; IconIndex and Minimize already
// read as numbers; DefDir empty for the program's own folder.
struct ItemRequest {
  std::string_view Command, Title, IconPath, DefDir;
  long IconIndex = 0;
  bool HasIconIndex = false;
  bool Minimize = false;
};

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
    // Into the group's list at position when one is given (an item replaced), else at its end;
    // an item that is there already keeps its place.
    std::string AddItem(std::string_view group, const ItemRequest& item,
                        std::optional<std::size_t> position = std::nullopt);
    // The group's menu, directory entry and items go.
    std::string DeleteGroup(std::string_view group);
    // The first item of the group with this title (ASCII letters in either case) goes; position
    // is where it was in the group's list.
    std::string DeleteItem(std::string_view group, std::string_view title, std::size_t& position);
    // The group is read again from its files (each group when group is empty); one that this
    // batch changed already cannot be.
    std::string Reload(std::string_view group);
    std::string Commit() { return Commit(nullptr); }
    // This batch's files and other's in one write: both or neither.
    std::string Commit(Batch* other);

   private:
    struct Delta {
      bool Create = false;
      bool Delete = false;
      std::vector<std::string> Added;  // new ids, in order, while Order is not set
      // The group's whole list, once an item went or took another's place (then Added is empty).
      std::optional<std::vector<std::string>> Order;
      std::unordered_map<std::string, std::string> Owners;  // id -> its Exec value
      std::unordered_map<std::string, std::string> Titles;  // id -> its Name
    };
    struct Pending {
      std::string Group, Id;
      TFileWrite File;
    };
    // Null when the id is free; else the Exec of the item that owns it ("" for an item whose
    // owner is unknown, which a new item may take over). Sets error when its file is refused.
    const std::string* OwnerOf(const std::string& group, Delta& delta, const std::string& id,
                               std::string& error);
    // Whether the group is there as the batch leaves it so far.
    bool Exists(std::string_view group, const MenuStore::Group& g) const;
    // The group's list as the batch leaves it so far.
    std::vector<std::string> OrderNow(const MenuStore::Group& g, const Delta& delta) const;
    // The files this batch writes and removes; Apply keeps them as the store's once written.
    std::vector<TFileWrite> Files();
    void Apply();

    // The group as it is on disk: checked against its files once per batch, reloaded when they
    // changed or went away behind the server's back.
    MenuStore::Group* Use(std::string_view group, std::string& error);

    MenuStore& store_;
    std::set<std::string, std::less<>> checked_;
    std::map<std::string, Delta, std::less<>> deltas_;
    std::vector<Pending> desktops_;
  };

 private:
  struct Item {
    bool Read = false;  // Exec and Title below were read from the item's file
    std::string Exec;   // empty: unknown (an entry that has none)
    std::string Title;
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
  // The item's Exec and Title, read from its file the first time; false with error set when
  // that file is refused.
  bool ReadItem(const std::string& id, Item& item, std::string& error);
  std::vector<TFileStamp> StampsOf(std::string_view name, std::size_t fragments) const;

  XdgDirs dirs_;
  std::map<std::string, Group, std::less<>> groups_;
};

}  // namespace progman
