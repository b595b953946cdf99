/*
 * Keeps one process-wide map from names to byte spans and answers lookups by name or by address.
 * It stores views and copies no bytes, so what is registered must stay alive and in place.
 */
#include "platform/classes/Resources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include <map>
#include <string>

#include "platform/rtl/SameText.h"

namespace {
// Function-local so that registrars running during static initialisation find it built.
std::map<std::string, std::span<const std::uint8_t>, TextLess>& Table() {
  static std::map<std::string, std::span<const std::uint8_t>, TextLess> table;
  return table;
}
}  // namespace

std::span<const std::uint8_t> FindResource(std::string_view name) {
  auto it = Table().find(name);
  return it == Table().end() ? std::span<const std::uint8_t>{} : it->second;
}

void RegisterResource(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Registering an equal name again replaces the earlier span.
  Table()[std::string(name)] = bytes;
}

bool IsResourceBytes(std::span<const std::uint8_t> bytes) {
  // std::less orders pointers into unrelated arrays, which a plain < does not promise.
  const std::less<const std::uint8_t*> before;
  for (const auto& [name, r] : Table())
    if (!before(bytes.data(), r.data()) &&
        !before(r.data() + r.size(), bytes.data() + bytes.size()))
      return true;
  return false;
}

void ReleaseResourcePages(std::span<const std::uint8_t> bytes) {
  // Only the pages wholly inside the resource: its neighbours may be in use.
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, bytes 5000 to 13000 give begin 8192 and end 12288, so one page is
  // released.
  const std::uintptr_t begin =
      (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const std::uintptr_t end =
      (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
