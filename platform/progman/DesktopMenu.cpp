/*
 * Writes program groups and their items as files that a freedesktop menu reads. A group is a
 * .directory file plus a menu fragment, and an item is a .desktop file that the fragment lists by
 * id. CreateGroup and AddItem build the texts, write the entry first and then rebuild the fragment
 * through WriteMenu. No state is kept in memory: the fragment on disk is read back by MenuItems
 * before each rewrite. Errors travel as strings, empty meaning success.
 */
#include "platform/progman/DesktopMenu.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace progman {
namespace {

// Starts each group and item file name. GroupExists and MenuItems find groups by these names, so a
// changed prefix would lose those already written.
constexpr std::string_view kPrefix = "progman-";
// In bytes. With a group name of at most MaxGroupName, the longest id is 8 + 100 + 1 + 100 + 8 =
// 217 bytes.
constexpr std::size_t kMaxStem = 100;
constexpr std::string_view kSuiteIcon = "tzv11";

// An empty HOME counts as unset; the user database is asked next, and the root folder is the last
// resort.
std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Relative values are invalid for the XDG variables and are ignored, as the base-directory rules
// say.
std::string XdgDir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return v;
  return HomeDir() + "/" + fallback;
}

// Reads errno, so it must be called before any cleanup call such as close or unlink can change it.
std::string SysError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Creates each missing parent in turn: for "/a/b" first "/a", then "/a/b". The search starts at 1
// to step over the leading slash.
std::string MakeDirs(const std::string& dir) {
  std::size_t pos = 1;
  for (;;) {
    pos = dir.find('/', pos);
    std::string part = dir.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return SysError("cannot create folder", part);
    if (pos == std::string::npos) break;
    ++pos;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the final path is checked
  // to be a folder.
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "not a folder: " + dir;
  return {};
}

// Cuts at most max bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte dropped. While it is a continuation byte the cut moves back, so a
  // two-byte character with max 1 is left out whole.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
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

// Reverses Xml in one pass. Decoded text is not scanned again, so "&amp;lt;" gives "&lt;" and not
// "<"; an unknown entity is copied as it stands.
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

// The path must hold a slash; without one it comes back whole.
std::string DirOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// A file that cannot be opened reads as empty, which is how a group without a fragment comes to
// have no items.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The Directory element must name the same file that DirectoryFile builds. Names are still escaped
// after SafeFileName, which lets '&' and the apostrophe through.
std::string MenuText(std::string_view group, const std::vector<std::string>& ids) {
  std::string s = SafeFileName(group);
  std::string t =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
      "<Menu>\n"
      "  <Name>Applications</Name>\n"
      "  <Menu>\n"
      "    <Name>" +
      Xml(std::string(kPrefix) + s) +
      "</Name>\n"
      "    <Directory>" +
      Xml(std::string(kPrefix) + s + ".directory") +
      "</Directory>\n"
      "    <Include>\n";
  for (const std::string& id : ids) t += "      <Filename>" + Xml(id) + "</Filename>\n";
  t += "    </Include>\n  </Menu>\n</Menu>\n";
  return t;
}

std::string WriteMenu(const XdgDirs& dirs, std::string_view group, const std::string& newId) {
  std::vector<std::string> ids;
  // Keep the items that are still installed, so a later conversation adds to the group.
  for (std::string& id : MenuItems(dirs, group))
    if (access((dirs.DataHome + "/applications/" + id).c_str(), F_OK) == 0)
      ids.push_back(std::move(id));
  // An id already listed keeps its place and is not added twice. CreateGroup passes an empty id,
  // which only rewrites the list.
  if (!newId.empty() && std::find(ids.begin(), ids.end(), newId) == ids.end()) ids.push_back(newId);
  return WriteFileAtomic(MenuFile(dirs, group), MenuText(group, ids));
}

}  // namespace

XdgDirs XdgDirs::FromEnvironment() {
  return {XdgDir("XDG_DATA_HOME", ".local/share"), XdgDir("XDG_CONFIG_HOME", ".config")};
}

// Replaces byte for byte, so the length stays the same and UTF-8 sequences pass unchanged. For
// example, "a/b" becomes "a_b" and ".." becomes "_.".
std::string SafeFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c)) c = '_';
  }
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

std::string DesktopString(std::string_view value) {
  std::string out;
  for (char c : value) {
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
      default:
        out += c;
    }
  }
  return out;
}

// Two layers of escaping: the quoting of the Exec line first, then the string escapes over the
// result. A single backslash is doubled by each, so it ends up as four; '$' becomes two
// backslashes and '$'.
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
  // Field codes are read after the string escapes are undone, so '%' doubles at this level too.
  std::string out;
  for (char c : DesktopString(quoted)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string ProgramStem(std::string_view command) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole command is taken.
  std::string_view base = command.substr(command.rfind('/') + 1);
  // Only the last extension goes, so "run.tar.sh" gives "run.tar". A leading dot starts no
  // extension: ".profile" stays whole.
  if (std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  return std::string(base);
}

std::string DirectoryFile(const XdgDirs& dirs, std::string_view group) {
  return dirs.DataHome + "/desktop-directories/" + std::string(kPrefix) + SafeFileName(group) +
         ".directory";
}

std::string MenuFile(const XdgDirs& dirs, std::string_view group) {
  return dirs.ConfigHome + "/menus/applications-merged/" + std::string(kPrefix) +
         SafeFileName(group) + ".menu";
}

std::string DesktopId(std::string_view group, std::string_view command) {
  return std::string(kPrefix) + SafeFileName(group) + "-" +
         SafeFileName(CutUtf8(ProgramStem(command), kMaxStem)) + ".desktop";
}

std::string DesktopFile(const XdgDirs& dirs, std::string_view group, std::string_view command) {
  return dirs.DataHome + "/applications/" + DesktopId(group, command);
}

std::string WriteFileAtomic(const std::string& path, std::string_view content) {
  std::string dir = DirOf(path);
  if (std::string e = MakeDirs(dir); !e.empty()) return e;
  // The temporary lies in the target's own folder because rename cannot cross file systems.
  std::string tmp = dir + "/.progman-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return SysError("cannot write in", dir);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    // Interrupted before anything was written: try again. A short write just moves done forward.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      std::string e = SysError("cannot write", path);
      close(fd);
      unlink(tmp.c_str());
      return e;
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file for its owner alone, hence the wider mode. The data is synced before
  // the rename, so the final name does not come to stand for content still unwritten.
  if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) {
    std::string e = SysError("cannot write", path);
    close(fd);
    unlink(tmp.c_str());
    return e;
  }
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    std::string e = SysError("cannot write", path);
    unlink(tmp.c_str());
    return e;
  }
  return {};
}

// Creating an existing group again rewrites its .directory file but keeps its installed items.
std::string CreateGroup(const XdgDirs& dirs, std::string_view group) {
  if (group.empty()) return "empty group name";
  if (group.size() > MaxGroupName)
    return "group name longer than " + std::to_string(MaxGroupName) + " bytes";
  std::string entry = "[Desktop Entry]\nType=Directory\nName=" + DesktopString(group) +
                      "\nIcon=" + std::string(kSuiteIcon) + "\n";
  if (std::string e = WriteFileAtomic(DirectoryFile(dirs, group), entry); !e.empty()) return e;
  return WriteMenu(dirs, group, {});
}

bool GroupExists(const XdgDirs& dirs, std::string_view group) {
  return !group.empty() && group.size() <= MaxGroupName &&
         access(DirectoryFile(dirs, group).c_str(), F_OK) == 0;
}

std::vector<std::string> MenuItems(const XdgDirs& dirs, std::string_view group) {
  std::vector<std::string> ids;
  std::string text = ReadFile(MenuFile(dirs, group));
  constexpr std::string_view kOpen = "<Filename>", kClose = "</Filename>";
  // A plain text search that fits what MenuText writes, not an XML parser. Each search goes on
  // from the text after the last opening tag, and an unclosed tag ends the list.
  for (std::size_t pos = text.find(kOpen); pos != std::string::npos; pos = text.find(kOpen, pos)) {
    pos += kOpen.size();
    std::size_t end = text.find(kClose, pos);
    if (end == std::string::npos) break;
    ids.push_back(UnXml(std::string_view(text).substr(pos, end - pos)));
  }
  return ids;
}

// The group and the program's stem choose the file, so adding the same program again replaces its
// entry. An empty title falls back to the stem, and an empty icon to the suite's.
std::string AddItem(const XdgDirs& dirs, std::string_view group, std::string_view command,
                    std::string_view title, std::string_view icon) {
  for (std::string_view field : {command, title, icon})
    for (char c : field)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "control character in AddItem";
  std::string stem = ProgramStem(command);
  if (stem.empty()) return "AddItem needs a program file";
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" +
                      DesktopString(title.empty() ? stem : title) +
                      "\nExec=" + DesktopExecArg(command) + "\n";
  // The working folder is the program's own: "/opt/app/run" gives "/opt/app", and "/run" gives "/"
  // instead of an empty path. A bare program name gets no Path line.
  if (std::size_t slash = command.rfind('/'); slash != std::string_view::npos)
    entry += "Path=" + DesktopString(slash == 0 ? "/" : command.substr(0, slash)) + "\n";
  entry += "Icon=" + DesktopString(icon.empty() ? kSuiteIcon : icon) + "\nTerminal=false\n";
  if (std::string e = WriteFileAtomic(DesktopFile(dirs, group, command), entry); !e.empty())
    return e;
  // Comes after the entry is in place, so the fragment does not list an item whose file failed to
  // be written.
  return WriteMenu(dirs, group, DesktopId(group, command));
}

}  // namespace progman
