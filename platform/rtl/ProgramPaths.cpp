/*
 * Finds a program by trying candidate paths until the caller's test accepts one. The folders given
 * come first, then the one holding the running program, both with the name matched whatever its
 * case, and PATH last with the name exactly as given.
 */
#include "platform/rtl/ProgramPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/rtl/NoCaseFind.h"

std::string JoinPath(const std::string& dir, const std::string& name) {
  // dir must not be empty, as back() has no last character to read then; FindOnPath checks this
  // before it calls.
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ProgramFile() {
  // The link is read at the first call only; later calls copy the same string, even an empty one
  // after a failure.
  static const std::string file = [] {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // A path that fills the buffer may have been cut short: better none than a wrong one.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }();
  return file;
}

std::string ProgramFolder() {
  const std::string file = ProgramFile();
  const std::size_t slash = file.rfind('/');
  // Keeps the slash: "/opt/tzv/enfant" gives "/opt/tzv/".
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::optional<std::string> FindOnPath(const std::string& name, const TPathAccepts& accepts) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const std::size_t colon = rest.find(':');
    // At the last entry colon is npos, so substr takes all that remains.
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = JoinPath(dir, name);
      if (accepts(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> FindBesideProgramThenPath(const std::string& name,
                                                     const TPathAccepts& accepts,
                                                     std::initializer_list<std::string> first) {
  const auto tryIn = [&](const std::string& dir) -> std::optional<std::string> {
    if (dir.empty()) return std::nullopt;
    std::string candidate = PathNoCase(dir, name);
    if (accepts(candidate)) return candidate;
    return std::nullopt;
  };
  for (const std::string& dir : first)
    if (auto found = tryIn(dir)) return found;
  if (auto found = tryIn(ProgramFolder())) return found;
  return FindOnPath(name, accepts);
}
