/*
 * Runs ChooseDriver over a table of driver lists and override names, and checks the driver picked,
 * the number of presence checks made and the complaint text. The two probes, Yes and No, share one
 * counter, which the loop sets back to zero before each case. Drivers are compared by address,
 * which tells apart the two that are both named "wayland".
 */
#include "platform/backend/DriverChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int asked = 0;
bool Yes() {
  ++asked;
  return true;
}
bool No() {
  ++asked;
  return false;
}

const backend::Driver kX11{.Name = "x11", .Preference = 0};
const backend::Driver kThere{.Name = "wayland", .Preference = 10, .Available = Yes};
const backend::Driver kAbsent{.Name = "wayland", .Preference = 10, .Available = No};
// Between the other two in preference: with kAbsent (10), kOther (5) and kX11 (0), two probes
// answer no and kX11 is taken, so asked ends at 2.
const backend::Driver kOther{.Name = "other", .Preference = 5, .Available = No};

TEST(DriverChoice, ByNameElseByPreferenceAndPresence) {
  struct Case {
    const char* name;
    std::vector<const backend::Driver*> drivers;
    const char* override;
    const backend::Driver* want;
    int asked;  // how many Available() calls the choice makes
    const char* complaint;
  } cases[] = {
      {"one driver, taken without asking", {&kX11}, nullptr, &kX11, 0, ""},
      {"the preferred one that is there", {&kX11, &kThere}, nullptr, &kThere, 1, ""},
      {"the preferred one is absent: the next", {&kX11, &kAbsent}, nullptr, &kX11, 1, ""},
      {"by preference, not by order", {&kAbsent, &kOther, &kX11}, nullptr, &kX11, 2, ""},
      {"an empty override chooses nothing", {&kX11, &kThere}, "", &kThere, 1, ""},
      {"named: taken without asking", {&kX11, &kAbsent}, "wayland", &kAbsent, 0, ""},
      {"named x11 over a preferred one", {&kX11, &kThere}, "x11", &kX11, 0, ""},
      {"an unknown name: said, and chosen as without it",
       {&kX11, &kThere},
       "quartz",
       &kThere,
       1,
       "TZV_DRIVER=quartz names no driver of this build (wayland, x11): choosing one as "
       "without it"},
      {"names are whole and exact",
       {&kX11},
       "X11",
       &kX11,
       0,
       "TZV_DRIVER=X11 names no driver of this build (x11): choosing one as without it"},
  };
  for (const Case& c : cases) {
    asked = 0;
    // Starts non-empty so that a case wanting "" proves the call clears what an earlier choice
    // left.
    std::string complaint = "left over";
    EXPECT_EQ(backend::ChooseDriver(c.drivers, c.override, complaint), c.want) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(complaint, c.complaint) << c.name;
  }
}

}  // namespace
