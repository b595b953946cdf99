/*
 * Sorts the drivers by preference, then returns the one named by the override or, failing that,
 * the first available one.
 */
#include "platform/backend/DriverChoice.h"

#include <algorithm>

namespace backend {

const Driver* ChooseDriver(std::vector<const Driver*> drivers, const char* override,
                           std::string& complaint) {
  complaint.clear();
  // Stable, so drivers of equal Preference keep the order they were passed in.
  std::stable_sort(drivers.begin(), drivers.end(),
                   [](const Driver* a, const Driver* b) { return a->Preference > b->Preference; });
  if (override && *override) {
    for (const Driver* d : drivers)
      if (std::string(d->Name) == override) return d;
    complaint = std::string("TZV_DRIVER=") + override + " names no driver of this build (";
    for (std::size_t i = 0; i < drivers.size(); ++i)
      complaint += (i ? ", " : "") + std::string(drivers[i]->Name);
    complaint += "): choosing one as without it";
  }
  // Stops before the last entry: with a single driver, Available() is never called.
  for (std::size_t i = 0; i + 1 < drivers.size(); ++i)
    if (!drivers[i]->Available || drivers[i]->Available()) return drivers[i];
  return drivers.back();
}

}  // namespace backend
