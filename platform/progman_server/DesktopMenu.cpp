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
#include "platform/rtl/System.h"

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

// The Exec value of a desktop entry we wrote ("" when it has none).
std::string ExecOf(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (line.substr(0, 5) == "Exec=") return std::string(line.substr(5));
    pos = end + 1;
  }
  return {};
}

bool IsTemporaryName(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  std::string_view rest = name.substr(kTempPrefix.size());
  return (rest.size() == 6 || rest.size() == 7) &&
         std::all_of(rest.begin(), rest.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::string GroupNameProblem(std::string_view group) {
  if (group.empty()) return "empty group name";
  if (group.size() > MaxGroupName)
    return "group name longer than " + std::to_string(MaxGroupName) + " bytes";
  if (HasControl(group)) return "control character in the group name";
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
  // Blanks or quotes in a path cannot always be written as words: a line that names an
  // existing file as a whole is that file (and one that names a folder is refused).
  struct stat st;
  bool whole = !command.empty() && command[0] == '/' &&
               command.find_first_of(" \t\"") != std::string_view::npos &&
               stat(std::string(command).c_str(), &st) == 0;
  if (whole && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    r.Words = {std::string(command)};
  else
    r.Words = SplitCommandWords(command);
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

std::string FinishInterruptedWrite(const XdgDirs& dirs) {
  const std::vector<std::string> ours = OurFolders(dirs);
  // Only moves of ours: a file of our naming in one of our folders, from a temporary of ours
  // beside it.
  auto accepts = [&](const std::string& path, const std::string& temp) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || temp.rfind('/') != slash ||
        temp.compare(0, slash, path, 0, slash) != 0)
      return false;
    std::string dir = path.substr(0, slash);
    return std::find(ours.begin(), ours.end(), dir) != ours.end() &&
           path.compare(slash + 1, kPrefix.size(), kPrefix) == 0 &&
           IsTemporaryName(std::string_view(temp).substr(slash + 1));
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

std::string MenuStore::Batch::CreateGroup(std::string_view group) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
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
  auto d = deltas_.find(group);
  if (!g->Exists && (d == deltas_.end() || !d->second.Create)) {
    // Nothing to keep of a name that only was asked for.
    if (d == deltas_.end() && g->Order.empty() && g->DiskFragments == 0)
      store_.groups_.erase(store_.groups_.find(group));
    return "no such group";
  }
  return {};
}

const std::string* MenuStore::Batch::OwnerOf(const std::string& group, Delta& delta,
                                             const std::string& id, std::string& error) {
  if (auto it = delta.Owners.find(id); it != delta.Owners.end()) return &it->second;
  Group* g = Use(group, error);
  if (!g) return nullptr;
  auto it = g->Items.find(id);
  if (it == g->Items.end()) return nullptr;
  if (!it->second.Read) {
    FileRead f = ReadOwnedFile(store_.DesktopFile(id), MaxEntryBytes);
    if (!f.Error.empty()) {
      error = f.Error;
      return nullptr;
    }
    it->second.Exec = ExecOf(f.Text);
    it->second.Read = true;
  }
  return &it->second.Exec;
}

std::string MenuStore::Batch::AddItem(std::string_view group, std::string_view command,
                                      std::string_view title, std::string_view icon) {
  if (std::string e = GroupNameProblem(group); !e.empty()) return e;
  for (std::string_view field : {command, title, icon})
    if (HasControl(field)) return "control character in AddItem";
  CommandLine line = SplitCommandLine(command);
  if (!line.Error.empty()) return line.Error;
  const std::string& program = line.Words[0];
  std::string exec = ExecValue(line.Words);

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

  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" +
                      DesktopString(title.empty() ? ProgramStem(program) : title) +
                      "\nExec=" + exec + "\nTryExec=" + DesktopString(program) + "\n";
  std::size_t slash = program.rfind('/');
  entry += "Path=" + DesktopString(slash == 0 ? "/" : program.substr(0, slash)) + "\n";
  entry += "Icon=" + DesktopString(icon.empty() ? kSuiteIcon : icon) + "\nTerminal=false\n";

  bool listed = store_.groups_.find(g)->second.Items.count(id) || delta.Owners.count(id);
  if (!listed) delta.Added.push_back(id);
  delta.Owners[id] = exec;
  std::string path = store_.DesktopFile(id);
  auto same = std::find_if(desktops_.begin(), desktops_.end(),
                           [&](const TFileWrite& f) { return f.Path == path; });
  if (same != desktops_.end())
    same->Text = std::move(entry);
  else
    desktops_.push_back({std::move(path), std::move(entry)});
  return {};
}

std::string MenuStore::Batch::Commit() {
  std::vector<TFileWrite> files = std::move(desktops_);
  for (auto& [name, delta] : deltas_) {
    Group& g = store_.groups_.find(name)->second;
    if (delta.Create)
      files.push_back({store_.DirectoryFile(name),
                       "[Desktop Entry]\nType=Directory\nName=" + DesktopString(name) +
                           "\nIcon=" + std::string(kSuiteIcon) + "\n"});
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
  if (std::string e = WriteFilesAtomic(files, kTempPrefix, kIntentName); !e.empty()) return e;
  for (auto& [name, delta] : deltas_) {
    Group& g = store_.groups_.find(name)->second;
    if (delta.Create) g.Exists = true;
    if (g.Dirty || delta.Create || !delta.Added.empty()) {
      std::size_t after = g.Order.size() + delta.Added.size();
      g.DiskFragments = std::max(g.DiskFragments, (after + kChunkItems - 1) / kChunkItems);
      g.Dirty = false;
    }
    for (auto& [id, exec] : delta.Owners) g.Items[id] = Item{true, std::move(exec)};
    for (std::string& id : delta.Added) g.Order.push_back(std::move(id));
    g.Stamps = store_.StampsOf(name, g.DiskFragments);
  }
  deltas_.clear();
  return {};
}

}  // namespace progman
