/*
 * Checks, from a table of keysyms and expected codes, that windowevents::VirtualKey maps the
 * listed keys to Windows virtual-key codes and gives 0 for the others.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/forms/WindowEvents.h"

namespace {

// Keysyms by their xkbcommon-keysyms.h names, as any driver delivers them.
TEST(VirtualKey, OfTheKeysymsTheFormsUse) {
  struct Case {
    const char* name;
    std::uint32_t keysym;
    int want;
  } cases[] = {
      {"Return", 0xff0d, 0x0D},
      {"KP_Enter", 0xff8d, 0x0D},
      {"Escape", 0xff1b, 0x1B},
      {"space", 0x20, 0x20},
      {"Tab", 0xff09, 0x09},
      {"ISO_Left_Tab", 0xfe20, 0x09},
      {"BackSpace", 0xff08, 0x08},
      {"Left", 0xff51, 0x25},
      {"Up", 0xff52, 0x26},
      {"Right", 0xff53, 0x27},
      {"Down", 0xff54, 0x28},
      {"a", 'a', 'A'},
      {"z", 'z', 'Z'},
      {"A", 'A', 'A'},
      {"Q", 'Q', 'Q'},
      {"0", '0', '0'},
      {"9", '9', '9'},
      {"ampersand", '&', 0},
      {"eacute", 0xe9, 0},
      {"KP_1", 0xffb1, 0},
      {"F1", 0xffbe, 0},
      {"Shift_L", 0xffe1, 0},
      {"NoSymbol", 0, 0},
      {"a Unicode keysym", 0x1000263, 0},
  };
  // Both cases of a letter give the capital's code: 'a' and 'A' both become 0x41. Streaming the
  // name shows which row failed, as the loop goes on after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(windowevents::VirtualKey(c.keysym), c.want) << c.name;
}

}  // namespace
