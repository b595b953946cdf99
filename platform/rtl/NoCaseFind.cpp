#include "platform/rtl/NoCaseFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "platform/rtl/SameText.h"
#include "platform/rtl/System.h"

namespace {

struct Listing {
  TFileStamp Stamp;
  bool Settled = false;  // the folder had not changed for a while when it was listed
  int Error = 0;
  std::vector<std::string> Names;
};

// Modification times advance by the kernel's clock tick: a folder changed within one tick of
// its listing may change again under the same stamp, so such a listing is not kept.
constexpr long long kTickNs = 20'000'000;

bool SettledAt(const TFileStamp& stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - stamp.Sec) * 1'000'000'000LL +
                  (now.tv_nsec - stamp.Nsec);
  return age > kTickNs;
}

std::string Slashed(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The folder's entries, listed again only when the folder changed since (an entry added,
// removed or renamed gives it a new modification time) or had just changed then.
const Listing& ListingOf(const std::string& folder) {
  static std::map<std::string, Listing> listings;
  TFileStamp stamp = StampOf(folder);
  auto it = listings.find(folder);
  if (it != listings.end() && stamp.State == TFileStamp::Present && it->second.Settled &&
      it->second.Stamp == stamp)
    return it->second;
  Listing l;
  l.Stamp = stamp;
  l.Settled = stamp.State == TFileStamp::Present && SettledAt(stamp);
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string_view entry = e->d_name;
      if (entry != "." && entry != "..") l.Names.emplace_back(entry);
    }
    closedir(dir);
  } else {
    l.Error = errno;
  }
  return listings.insert_or_assign(folder, std::move(l)).first->second;
}

std::mutex mutex;

}  // namespace

std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name,
                                      int* error) {
  if (error) *error = 0;
  const std::string dir = Slashed(folder);
  struct stat st;
  // The exact name costs one look and no listing: a suite in small letters never lists.
  if (lstat((dir + std::string(name)).c_str(), &st) == 0) return std::string(name);
  std::lock_guard lock(mutex);
  const Listing& l = ListingOf(dir);
  if (l.Error != 0) {
    if (error) *error = l.Error;
    return std::nullopt;
  }
  const std::string* best = nullptr;
  for (const std::string& entry : l.Names)
    if (SameText(entry, name) && (!best || entry < *best)) best = &entry;
  if (!best) return std::nullopt;
  return *best;
}

std::string PathNoCase(const std::string& folder, std::string_view name) {
  return Slashed(folder) + FindNoCase(folder, name).value_or(std::string(name));
}
