#pragma once
// Which driver a start uses: plain choice over the tables, apart from any window system.
#include <string>
#include <vector>

#include "platform/backend/Driver.h"

namespace backend {

// The driver named by override (TZV_DRIVER, null or empty when unset), used as it is, without
// asking whether its system is there: its own calls report what fails. Otherwise the drivers
// from the most preferred down, the first whose Available() holds; the last one left is taken
// without asking, so that a start without any window system hears why from it. A name that no
// driver has gives one line in complaint (with the names there are) and the choice without it.
// drivers is not empty.
const Driver* ChooseDriver(std::vector<const Driver*> drivers, const char* override,
                           std::string& complaint);

}  // namespace backend
