#include "platform/progman_server/DesktopMenu.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/CommandWords.h"
#include "platform/rtl/ProgramPaths.h"
#include "platform/rtl/SameText.h"
#include "platform/rtl/System.h"
#include "platform/shell/ShellApi.h"

namespace progman {
namespace {

constexpr std::string_view kPrefix = "progman-";
constexpr std::string_view kSuiteIcon = "tzv11";
// Longest name parts kept whole in a file name; longer ones are cut and marked with a hash, so
// that every file name stays well under the 255-byte limit.
constexpr std::size_t kMaxGroupPart = 100;
constexpr std::size_t kMaxStemPart = 80;
// Temporaries are ".progman-" and six characters (mkstemp); the copy of a file being replaced
// adds a seventh.
constexpr std::string_view kTempPrefix = ".progman-";
// Items per menu fragment: adding an item rewrites one small fragment, not the whole group.
constexpr std::size_t kChunkItems = 256;

// With no home at all, the root folder's, as a last resort for a server that must write somewhere.
std::string XdgDir(const char* var, const char* fallback) {
  return XdgUserDir(var, fallback).value_or(std::string("/") + fallback);
}

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), IsControl);
}

std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// FileNamePart(name), or when that is longer than max, its start cut before any %XX or UTF-8
// sequence, '~' and a hash of the exact name ('~' is always escaped otherwise).
std::string BoundedPart(std::string_view name, std::size_t max) {
  std::string part = FileNamePart(name);
  if (part.size() <= max) return part;
  std::size_t n = max - 17;
  auto inside = [&](std::size_t i) {
    return (static_cast<unsigned char>(part[i]) & 0xC0) == 0x80 || part[i - 1] == '%' ||
           (i >= 2 && part[i - 2] == '%');
  };
  while (n > 0 && inside(n)) --n;
  return part.substr(0, n) + "~" + Hex(Hash(name));
}

std::string GroupPart(std::string_view group) {
  return BoundedPart(group, kMaxGroupPart);
}

std::string Xml(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnXml(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (auto [ent, c] : kEntities) {
      if (s.substr(i, ent.size()) == ent) {
        out += c;
        i += ent.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// One fragment of a group's menu: every fragment names the same submenu, which the desktop
// merges into one.
template <typename Ids>
std::string MenuText(std::string_view group, const Ids& ids) {
  std::string g = std::string(kPrefix) + GroupPart(group);
  std::string t =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
      "<Menu>\n"
      "  <Name>Applications</Name>\n"
      "  <Menu>\n"
      "    <Name>" +
      Xml(g) + "</Name>\n    <Directory>" + Xml(g + ".directory") +
      "</Directory>\n"
      "    <Include>\n";
  for (const std::string& id : ids) t += "      <Filename>" + Xml(id) + "</Filename>\n";
  t += "    </Include>\n  </Menu>\n</Menu>\n";
  return t;
}

std::vector<std::string> MenuIds(std::string_view text) {
  std::vector<std::string> ids;
  constexpr std::string_view kOpen = "<Filename>", kClose = "</Filename>";
  for (std::size_t pos = text.find(kOpen); pos != std::string::npos; pos = text.find(kOpen, pos)) {
    pos += kOpen.size();
    std::size_t end = text.find(kClose, pos);
    if (end == std::string::npos) break;
    ids.push_back(UnXml(text.substr(pos, end - pos)));
  }
  return ids;
}

// A key's value as written in a desktop entry we wrote ("" when it has none).
std::string KeyOf(std::string_view text, std::string_view key) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    pos = end + 1;
  }
  return {};
}

// A string value with its escapes undone, as DesktopString wrote it.
std::string UnDesktopString(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += v[i];
    }
  }
  return out;
}

bool IsTemporaryName(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  std::string_view rest = name.substr(kTempPrefix.size());
  return (rest.size() == 6 || rest.size() == 7) &&
         std::all_of(rest.begin(), rest.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Reasons that concern the group's name lead with "GroupName: ", as the commands call it.
std::string GroupNameProblem(std::string_view group) {
  if (group.empty()) return "GroupName: empty group name";
  if (group.size() > MaxGroupName)
    return "GroupName: group name longer than " + std::to_string(MaxGroupName) + " bytes";
  if (HasControl(group)) return "GroupName: control character in the group name";
  return {};
}

bool IsNonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
  return {XdgDir("XDG_DATA_HOME", ".local/share"), XdgDir("XDG_CONFIG_HOME", ".config")};
}

namespace {
// The first absolute entry of a list of folders such as $XDG_DATA_DIRS, else fallback.
std::string FirstDir(const char* var, const char* fallback) {
  std::string_view list = std::getenv(var) ? std::getenv(var) : "";
  for (std::size_t pos = 0; pos <= list.size();) {
    std::size_t end = std::min(list.find(':', pos), list.size());
    std::string_view dir = list.substr(pos, end - pos);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (!dir.empty() && dir[0] == '/') return std::string(dir);
    pos = end + 1;
  }
  return fallback;
}
}  // namespace

XdgDirs XdgDirs::CommonFromEnvironment() {
  return {FirstDir("XDG_DATA_DIRS", "/usr/local/share"), FirstDir("XDG_CONFIG_DIRS", "/etc/xdg")};
}

std::string FileNamePart(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (IsControl(c) || std::strchr("/\\:*?\"<>|%-~", c) || (i == 0 && c == '.')) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The string escapes of a desktop entry's value; an Exec value also doubles '%', since its
// field codes are read after these escapes are undone.
std::string EscapeDesktopValue(std::string_view value, bool exec) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += (i == 0 || i + 1 == value.size()) ? "\\s" : " ";
        break;
      case '%':
        out += exec ? "%%" : "%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string DesktopString(std::string_view value) {
  return EscapeDesktopValue(value, false);
}

std::string DesktopExecArg(std::string_view arg) {
  bool quote =
      arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
  std::string quoted;
  if (quote) {
    quoted += '"';
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = arg;
  }
  // Blanks inside the quotes stay blanks (not \s), which every reader keeps: a quoted word
  // starts and ends with '"', and a word without quotes has no blank.
  return EscapeDesktopValue(quoted, true);
}

CommandLine SplitCommandLine(std::string_view command) {
  CommandLine r;
  struct stat st;
  // A line that does not begin with a quote, with blanks or quotes in it: blanks or quotes in a
  // path cannot always be written as words, so the program is the longest part, cut after a
  // word, that names a file, and what follows are its arguments. A part that is a folder is no
  // program, unless it is the whole line (refused below).
  bool plain = !command.empty() && command[0] == '/' &&
               command.find_first_of(" \t\"") != std::string_view::npos;
  if (plain) {
    std::size_t end = command.size();
    for (;;) {
      std::string part(command.substr(0, end));
      if (stat(part.c_str(), &st) == 0 &&
          (S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && end == command.size()))) {
        r.Words = {part};
        for (std::string& w : SplitCommandWords(command.substr(end))) r.Words.push_back(w);
        break;
      }
      while (end > 0 && command[end - 1] != ' ' && command[end - 1] != '\t') --end;
      while (end > 0 && (command[end - 1] == ' ' || command[end - 1] == '\t')) --end;
      if (end == 0) {
        r.Error =
            "no program file: no part of the command line, cut after a word, names a file "
            "(quote a program path that holds blanks)";
        return r;
      }
    }
  } else {
    r.Words = SplitCommandWords(command);
  }
  if (r.Words.empty() || r.Words[0].empty())
    r.Error = "AddItem needs a program file";
  else if (r.Words[0][0] != '/')
    r.Error = "the program's path is not absolute: " + r.Words[0];
  else if (stat(r.Words[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    r.Error = "the program is a folder: " + r.Words[0];
  else if (ProgramStem(r.Words[0]).empty())
    r.Error = "AddItem needs a program file";
  return r;
}

std::string ExecValue(const std::vector<std::string>& words) {
  std::string exec;
  // GLib and libgnome-menu look for the Exec's first word as it is written, before "%%" means
  // '%': a program whose path holds '%' is run through sh, which they find, with that path
  // unchanged as sh's $0.
  if (!words.empty() && words[0].find('%') != std::string::npos)
    exec = "/bin/sh -c " + DesktopExecArg("exec \"$0\" \"$@\"");
  for (const std::string& w : words) exec += (exec.empty() ? "" : " ") + DesktopExecArg(w);
  return exec;
}

std::string ProgramStem(std::string_view program) {
  std::string_view base = program.substr(program.rfind('/') + 1);
  if (std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  return std::string(base);
}

FileRead ReadOwnedFile(const std::string& path, std::size_t max) {
  TCappedRead c = ReadRegularFileCapped(path, max);
  FileRead r;
  r.Exists = c.Outcome != TCappedRead::Missing;
  switch (c.Outcome) {
    case TCappedRead::Read:
      r.Text = std::move(c.Bytes);
      break;
    case TCappedRead::Missing:
      break;
    case TCappedRead::CannotOpen:
      r.Error = SysError("cannot open", path, c.Errno);
      break;
    case TCappedRead::NotRegular:
      r.Error = "not a regular file: " + path;
      break;
    case TCappedRead::CannotRead:
      r.Error = SysError("cannot read", path, c.Errno);
      break;
    case TCappedRead::TooLarge:
      r.Error = "larger than " + std::to_string(max) + " bytes: " + path;
      break;
  }
  return r;
}

namespace {

constexpr std::string_view kIntentName = ".progman.intent";

std::vector<std::string> OurFolders(const XdgDirs& dirs) {
  return {dirs.DataHome + "/applications", dirs.DataHome + "/desktop-directories",
          dirs.ConfigHome + "/menus/applications-merged"};
}

}  // namespace

std::string WriteProblem(const XdgDirs& dirs) {
  for (std::string dir : OurFolders(dirs)) {
    struct stat st;
    while (lstat(dir.c_str(), &st) != 0 && errno == ENOENT && dir.rfind('/') != 0)
      dir.erase(dir.rfind('/'));
    if (stat(dir.c_str(), &st) != 0) return SysError("cannot write in", dir);
    if (!S_ISDIR(st.st_mode)) return "not a folder: " + dir;
    if (access(dir.c_str(), W_OK | X_OK) != 0) return SysError("cannot write in", dir);
  }
  return {};
}

std::string FinishInterruptedWrite(const std::vector<XdgDirs>& dirs) {
  std::vector<std::string> ours;
  for (const XdgDirs& d : dirs)
    for (std::string& f : OurFolders(d)) ours.push_back(std::move(f));
  // Only moves of ours: a file of our naming in one of our folders, from a temporary of ours
  // beside it, or removed (no temporary).
  auto accepts = [&](const std::string& path, const std::string& temp) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos ||
        (!temp.empty() &&
         (temp.rfind('/') != slash || temp.compare(0, slash, path, 0, slash) != 0)))
      return false;
    std::string dir = path.substr(0, slash);
    return std::find(ours.begin(), ours.end(), dir) != ours.end() &&
           path.compare(slash + 1, kPrefix.size(), kPrefix) == 0 &&
           (temp.empty() || IsTemporaryName(std::string_view(temp).substr(slash + 1)));
  };
  std::string error;
  for (const std::string& dir : ours)
    if (std::string e = FinishFilesAtomic(dir + "/" + std::string(kIntentName), accepts);
        !e.empty() && error.empty())
      error = e;
  return error;
}

std::size_t RemoveStaleTemporaries(const XdgDirs& dirs) {
  std::size_t removed = 0;
  for (const std::string& dir : OurFolders(dirs)) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      if (!IsTemporaryName(e->d_name)) continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
        ++removed;
    }
    closedir(d);
  }
  return removed;
}

std::string MenuStore::DirectoryFile(std::string_view group) const {
  return dirs_.DataHome + "/desktop-directories/" + std::string(kPrefix) + GroupPart(group) +
         ".directory";
}

std::string MenuStore::MenuFile(std::string_view group, std::size_t fragment) const {
  return dirs_.ConfigHome + "/menus/applications-merged/" + std::string(kPrefix) +
         GroupPart(group) + (fragment ? "~" + std::to_string(fragment + 1) : "") + ".menu";
}

std::string MenuStore::DesktopFile(std::string_view id) const {
  return dirs_.DataHome + "/applications/" + std::string(id);
}

std::vector<std::string> MenuStore::Items(std::string_view group) {
  std::string error;
  Group* g = Load(group, error);
  return g ? g->Order : std::vector<std::string>{};
}

MenuStore::Group* MenuStore::Load(std::string_view name, std::string& error) {
  if (auto it = groups_.find(name); it != groups_.end()) return &it->second;
  Group g;
  g.Exists = FileExistsUtf8(DirectoryFile(name));
  // Only items of this group's own naming, and only those still installed (an empty one is
  // what a crash can leave of a new file). When the fragments on disk do not hold the items
  // as they are kept here, every fragment is written again with the next change.
  std::string prefix = std::string(kPrefix) + GroupPart(name) + "-";
  for (;; ++g.DiskFragments) {
    FileRead menu = ReadOwnedFile(MenuFile(name, g.DiskFragments), MaxMenuBytes);
    if (!menu.Error.empty()) {
      error = menu.Error;
      return nullptr;
    }
    if (!menu.Exists) break;
    if (g.Order.size() != g.DiskFragments * kChunkItems) g.Dirty = true;
    std::size_t kept = 0;
    for (std::string& id : MenuIds(menu.Text)) {
      if (id.compare(0, prefix.size(), prefix) != 0 || id.size() < prefix.size() + 9 ||
          id.compare(id.size() - 8, 8, ".desktop") != 0 || id.find('/') != std::string::npos ||
          g.Items.count(id) || !IsNonEmptyFile(DesktopFile(id))) {
        g.Dirty = true;
        continue;
      }
      g.Items.emplace(id, Item{});
      g.Order.push_back(std::move(id));
      ++kept;
    }
    if (kept > kChunkItems) g.Dirty = true;
  }
  g.Stamps = StampsOf(name, g.DiskFragments);
  return &groups_.emplace(std::string(name), std::move(g)).first->second;
}

std::vector<TFileStamp> MenuStore::StampsOf(std::string_view name, std::size_t fragments) const {
  std::vector<TFileStamp> stamps;
  stamps.reserve(fragments + 2);
  for (std::size_t f = 0; f <= fragments + 1; ++f) {
    std::string path = f == 0 ? DirectoryFile(name) : MenuFile(name, f - 1);
    stamps.push_back(StampOf(path));
  }
  return stamps;
}

MenuStore::Group* MenuStore::Batch::Use(std::string_view group, std::string& error) {
  if (checked_.find(group) == checked_.end()) {
    checked_.emplace(group);
    auto it = store_.groups_.find(group);
    if (it != store_.groups_.end() &&
        store_.StampsOf(group, it->second.DiskFragments) != it->second.Stamps)
      store_.groups_.erase(it);
  }
  return store_.Load(group, error);
}

bool MenuStore::ReadItem(const std::string& id, Item& item, std::string& error) {
  if (item.Read) return true;
  FileRead f = ReadOwnedFile(DesktopFile(id), MaxEntryBytes);
  if (!f.Error.empty()) {
    error = f.Error;
    return false;
  }
  item.Exec = KeyOf(f.Text, "Exec");
  item.Title = UnDesktopString(KeyOf(f.Text, "Name"));
  item.Read = true;
  return true;
}

bool MenuStore::Batch::Exists(std::string_view group, const MenuStore::Group& g) const {
  auto d = deltas_.find(group);
  if (d == deltas_.end()) return g.Exists;
  return d->second.Create || (g.Exists && !d->second.Delete);
}

std::vector<std::string> MenuStore::Batch::OrderNow(const MenuStore::Group& g,
                                                    const Delta& delta) const {
  if (delta.Order) return *delta.Order;
  std::vector<std::string> order = g.Order;
  order.insert(order.end(), delta.Added.begin(), delta.Added.end());
  return order;
}

std::string MenuStore::Batch::CreateGroup(std::string_view group) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
  // A group whose items could not be written is refused before anything of it is.
  if (std::string e = WriteProblem(store_.dirs_); !e.empty()) return e;
  std::string error;
  if (!Use(group, error)) return error;
  deltas_[std::string(group)].Create = true;
  return {};
}

std::string MenuStore::Batch::ShowGroup(std::string_view group) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
  std::string error;
  Group* g = Use(group, error);
  if (!g) return error;
  if (!Exists(group, *g)) {
    // Nothing to keep of a name that only was asked for.
    if (deltas_.find(group) == deltas_.end() && g->Order.empty() && g->DiskFragments == 0)
      store_.groups_.erase(store_.groups_.find(group));
    return "GroupName: no such group";
  }
  return {};
}

std::string MenuStore::Batch::DeleteGroup(std::string_view group) {
  if (std::string e = ShowGroup(group); !e.empty()) return e;
  Delta& delta = deltas_[std::string(group)];
  delta = Delta{};
  delta.Delete = true;
  delta.Order.emplace();
  return {};
}

std::string MenuStore::Batch::DeleteItem(std::string_view group, std::string_view title,
                                         std::size_t& position) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
  std::string error;
  Group* g = Use(group, error);
  if (!g) return error;
  Delta& delta = deltas_[std::string(group)];
  std::vector<std::string> order = OrderNow(*g, delta);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& id = order[i];
    const std::string* name = nullptr;
    if (auto t = delta.Titles.find(id); t != delta.Titles.end()) {
      name = &t->second;
    } else {
      Item& item = g->Items[id];
      if (!store_.ReadItem(id, item, error)) return error;
      name = &item.Title;
    }
    if (!SameText(*name, title)) continue;
    delta.Owners.erase(id);
    delta.Titles.erase(id);
    delta.Added.clear();
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    delta.Order = std::move(order);
    position = i;
    return {};
  }
  return "ItemName: no item of that title in the group";
}

std::string MenuStore::Batch::Reload(std::string_view group) {
  if (!group.empty()) {
    if (std::string e = GroupNameProblem(group); !e.empty()) return e;
    if (deltas_.find(group) != deltas_.end())
      return "GroupName: the group was changed earlier in this text";
    if (auto it = store_.groups_.find(group); it != store_.groups_.end()) store_.groups_.erase(it);
    std::string error;
    Group* g = Use(group, error);
    if (!g) return error;
    return g->Exists ? "" : "GroupName: no such group";
  }
  // Every group this batch has not changed; each is read again when it is next used.
  std::erase_if(store_.groups_, [&](const auto& kv) { return !deltas_.count(kv.first); });
  return {};
}

const std::string* MenuStore::Batch::OwnerOf(const std::string& group, Delta& delta,
                                             const std::string& id, std::string& error) {
  if (auto it = delta.Owners.find(id); it != delta.Owners.end()) return &it->second;
  // An item that went in this batch leaves its name free.
  if (delta.Order && std::find(delta.Order->begin(), delta.Order->end(), id) == delta.Order->end())
    return nullptr;
  Group* g = Use(group, error);
  if (!g) return nullptr;
  auto it = g->Items.find(id);
  if (it == g->Items.end()) return nullptr;
  if (!store_.ReadItem(id, it->second, error)) return nullptr;
  return &it->second.Exec;
}

namespace {
bool IsWindowsProgram(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[2] = {};
  bool mz = read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return mz;
}

// An icon the menus can show, as far as can be told: not one of a Windows program's icons, which
// a menu cannot reach (an index other than the first, or a program file itself). A file that is
// not there yet may be installed later, and a name may be a theme's icon.
bool UsableIcon(const ItemRequest& item) {
  if (item.IconPath.empty() || (item.HasIconIndex && item.IconIndex != 0)) return false;
  return !IsWindowsProgram(std::string(item.IconPath));
}
}  // namespace

std::string MenuStore::Batch::AddItem(std::string_view group, const ItemRequest& item,
                                      std::optional<std::size_t> position) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
  const std::pair<const char*, std::string_view> fields[] = {{"CmdLine", item.Command},
                                                             {"Name", item.Title},
                                                             {"IconPath", item.IconPath},
                                                             {"DefDir", item.DefDir}};
  for (auto [name, field] : fields)
    if (HasControl(field)) return std::string(name) + ": a control character";
  CommandLine line = SplitCommandLine(item.Command);
  if (!line.Error.empty()) return "CmdLine: " + line.Error;
  const std::string& program = line.Words[0];
  std::string folder;
  if (item.DefDir.empty()) {
    std::size_t slash = program.rfind('/');
    folder = slash == 0 ? "/" : program.substr(0, slash);
  } else {
    folder = item.DefDir;
    struct stat st;
    if (folder[0] != '/') return "DefDir: not an absolute path: " + folder;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return "DefDir: no such folder: " + folder;
  }
  std::string exec = ExecValue(line.Words);
  // Minimised, a Windows program gets its show command as the menus' launcher gives it one:
  // wine's start with /min, and the whole code in the environment. The menus then check for
  // wine, which they run, rather than for the program, which wine reads.
  std::string runs = program;
  bool minimised = false;
  if (item.Minimize && IsWindowsProgram(program)) {
    std::optional<std::string> wine = FindOnPath("wine", IsExecutableFile);
    std::optional<std::string> env = FindOnPath("env", IsExecutableFile);
    if (wine && env) {
      std::vector<std::string> words = {
          *env,   std::string(kShowCommandVariable) + "=" + std::to_string(SW_SHOWMINNOACTIVE),
          *wine,  "start",
          "/min", "/unix"};
      words.insert(words.end(), line.Words.begin(), line.Words.end());
      exec = ExecValue(words);
      runs = *wine;
      minimised = true;
    }
  }

  // The item's file: named after its program, unless another command line of the group has that
  // name already; then the name also carries a hash of this command line's Exec.
  std::string error;
  if (!Use(group, error)) return error;
  const std::string g(group);
  Delta& delta = deltas_[g];
  std::string stem = std::string(kPrefix) + GroupPart(group) + "-" +
                     BoundedPart(ProgramStem(program), kMaxStemPart);
  std::string plain = stem + ".desktop", hashed = stem + "-" + Hex(Hash(exec)) + ".desktop";
  std::string id;
  const std::string* hashedOwner = OwnerOf(g, delta, hashed, error);
  if (!error.empty()) return error;
  if (hashedOwner && *hashedOwner == exec) {
    id = hashed;
  } else {
    const std::string* plainOwner = OwnerOf(g, delta, plain, error);
    if (!error.empty()) return error;
    if (!plainOwner || plainOwner->empty() || *plainOwner == exec)
      id = plain;
    else if (!hashedOwner || hashedOwner->empty())
      id = hashed;
    else
      return "no free file name for this command line";
  }

  std::string title(item.Title.empty() ? ProgramStem(program) : item.Title);
  std::string entry =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + DesktopString(title) +
      "\nExec=" + exec + "\nTryExec=" + DesktopString(runs) + "\nPath=" + DesktopString(folder) +
      "\n";
  // An icon the menus cannot show is kept beside the suite's, for whoever reads the entry.
  bool usable = UsableIcon(item);
  entry += "Icon=" + DesktopString(usable ? item.IconPath : kSuiteIcon) + "\nTerminal=false\n";
  if (!usable && !item.IconPath.empty())
    entry += "X-Progman-IconPath=" + DesktopString(item.IconPath) + "\n";
  if (!usable && item.HasIconIndex)
    entry += "X-Progman-IconIndex=" + std::to_string(item.IconIndex) + "\n";
  if (item.Minimize && !minimised)
    entry += "X-Progman-ShowCommand=" + std::to_string(SW_SHOWMINNOACTIVE) + "\n";

  Group& stored = store_.groups_.find(g)->second;
  bool listed =
      delta.Owners.count(id) ||
      (delta.Order ? std::find(delta.Order->begin(), delta.Order->end(), id) != delta.Order->end()
                   : stored.Items.count(id) != 0);
  if (!listed) {
    if (position && !delta.Order) {
      delta.Order = OrderNow(stored, delta);
      delta.Added.clear();
    }
    if (delta.Order)
      delta.Order->insert(
          delta.Order->begin() + static_cast<std::ptrdiff_t>(
                                     std::min(position.value_or(SIZE_MAX), delta.Order->size())),
          id);
    else
      delta.Added.push_back(id);
  }
  delta.Owners[id] = exec;
  delta.Titles[id] = title;
  std::string path = store_.DesktopFile(id);
  auto same = std::find_if(desktops_.begin(), desktops_.end(),
                           [&](const Pending& p) { return p.File.Path == path; });
  if (same != desktops_.end())
    same->File.Text = std::move(entry);
  else
    desktops_.push_back({g, id, {std::move(path), std::move(entry)}});
  return {};
}

std::vector<TFileWrite> MenuStore::Batch::Files() {
  std::vector<TFileWrite> files;
  for (Pending& p : desktops_) {
    // Only items still listed when the batch ends: one that went again is not written.
    const Delta& d = deltas_.find(p.Group)->second;
    if (d.Order && std::find(d.Order->begin(), d.Order->end(), p.Id) == d.Order->end()) continue;
    files.push_back(std::move(p.File));
  }
  desktops_.clear();
  for (auto& [name, delta] : deltas_) {
    Group& g = store_.groups_.find(name)->second;
    bool exists = Exists(name, g);
    if (delta.Create)
      files.push_back({store_.DirectoryFile(name),
                       "[Desktop Entry]\nType=Directory\nName=" + DesktopString(name) +
                           "\nIcon=" + std::string(kSuiteIcon) + "\n"});
    else if (!exists && g.Exists)
      files.push_back({store_.DirectoryFile(name), {}, true});
    if (delta.Order) {
      // The whole list is written again; fragments, and items, that are no longer go.
      const std::vector<std::string>& ids = *delta.Order;
      std::set<std::string_view> kept(ids.begin(), ids.end());
      std::size_t needed =
          exists ? std::max<std::size_t>(1, (ids.size() + kChunkItems - 1) / kChunkItems) : 0;
      for (std::size_t f = 0; f < needed; ++f) {
        auto from =
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), f * kChunkItems));
        auto to =
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), (f + 1) * kChunkItems));
        files.push_back(
            {store_.MenuFile(name, f), MenuText(name, std::vector<std::string>(from, to))});
      }
      for (std::size_t f = needed; f < g.DiskFragments; ++f)
        files.push_back({store_.MenuFile(name, f), {}, true});
      for (const std::string& id : g.Order)
        if (!kept.count(id)) files.push_back({store_.DesktopFile(id), {}, true});
      continue;
    }
    // The fragments that change: the first when the group is created, those that take the
    // added items, or all of them when those on disk are not as kept here.
    std::size_t before = g.Order.size(), after = before + delta.Added.size();
    std::size_t needed = std::max<std::size_t>(1, (after + kChunkItems - 1) / kChunkItems);
    std::vector<bool> write(std::max(needed, g.DiskFragments), g.Dirty);
    if (delta.Create) write[0] = true;
    if (!delta.Added.empty())
      for (std::size_t f = before / kChunkItems; f < needed; ++f) write[f] = true;
    for (std::size_t f = 0; f < write.size(); ++f) {
      if (!write[f]) continue;
      std::vector<std::string> ids;
      for (std::size_t i = f * kChunkItems; i < std::min(after, (f + 1) * kChunkItems); ++i)
        ids.push_back(i < before ? g.Order[i] : delta.Added[i - before]);
      files.push_back({store_.MenuFile(name, f), MenuText(name, ids)});
    }
  }
  return files;
}

void MenuStore::Batch::Apply() {
  for (auto& [name, delta] : deltas_) {
    Group& g = store_.groups_.find(name)->second;
    bool exists = Exists(name, g);
    if (delta.Order) {
      std::set<std::string_view> kept(delta.Order->begin(), delta.Order->end());
      std::erase_if(g.Items, [&](const auto& kv) { return !kept.count(kv.first); });
      g.Order = std::move(*delta.Order);
      g.DiskFragments =
          exists ? std::max<std::size_t>(1, (g.Order.size() + kChunkItems - 1) / kChunkItems) : 0;
      g.Dirty = false;
    } else if (g.Dirty || delta.Create || !delta.Added.empty()) {
      std::size_t after = g.Order.size() + delta.Added.size();
      g.DiskFragments = std::max(g.DiskFragments, (after + kChunkItems - 1) / kChunkItems);
      g.Dirty = false;
    }
    g.Exists = exists;
    for (auto& [id, exec] : delta.Owners)
      g.Items[id] = Item{true, std::move(exec), std::move(delta.Titles[id])};
    for (std::string& id : delta.Added) g.Order.push_back(std::move(id));
    g.Stamps = store_.StampsOf(name, g.DiskFragments);
  }
  deltas_.clear();
}

std::string MenuStore::Batch::Commit(Batch* other) {
  std::vector<TFileWrite> files = Files();
  if (other)
    for (TFileWrite& f : other->Files()) files.push_back(std::move(f));
  if (std::string e = WriteFilesAtomic(files, kTempPrefix, kIntentName); !e.empty()) return e;
  Apply();
  if (other) other->Apply();
  return {};
}

}  // namespace progman
