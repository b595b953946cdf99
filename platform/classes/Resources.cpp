#include "platform/classes/Resources.h"

#include <strings.h>

#include <map>
#include <string>

namespace {
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};
// Function-local so that registrars running during static initialisation find it built.
std::map<std::string, std::span<const std::uint8_t>, CaseLess>& Table() {
  static std::map<std::string, std::span<const std::uint8_t>, CaseLess> table;
  return table;
}
}  // namespace

std::span<const std::uint8_t> FindResource(std::string_view name) {
  auto it = Table().find(std::string(name));
  return it == Table().end() ? std::span<const std::uint8_t>{} : it->second;
}

void RegisterResource(std::string_view name, std::span<const std::uint8_t> bytes) {
  Table()[std::string(name)] = bytes;
}
