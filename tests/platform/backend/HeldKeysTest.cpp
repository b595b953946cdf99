/*
 * Plays short scripts of key and focus events into a new backend::HeldKeys for each case and
 * checks whether Press calls the key a repeat. The order of the steps matters, because each answer
 * rests on what came before: a press or the map given to FocusIn marks a key as held, and a
 * release or FocusOut forgets it.
 */
#include "platform/backend/HeldKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A run of what the window is told: P press, R release, I focus in (with the codes that are
// down then), O focus out; each press followed by whether it must be a repeat.
struct Step {
  char What;
  std::uint8_t Code;
  // Compared only for 'P' steps.
  bool Repeat = false;
};

TEST(HeldKeys, RepeatsAreTheKeysHeldAlready) {
  constexpr std::uint8_t kEnter = 36, kSpace = 65, kHigh = 255;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a press and its release", {{'P', kEnter, false}, {'R', kEnter}, {'P', kEnter, false}}},
      {"auto-repeat", {{'P', kEnter, false}, {'P', kEnter, true}, {'P', kEnter, true}}},
      {"another key meanwhile", {{'P', kEnter, false}, {'P', kSpace, false}, {'P', kEnter, true}}},
      {"held when the focus came",
       {{'I', kEnter},
        {'P', kEnter, true},
        {'P', kEnter, true},
        {'R', kEnter},
        {'P', kEnter, false}}},
      {"only the keys held then", {{'I', kEnter}, {'P', kSpace, false}}},
      {"the focus went and came back without the key",
       {{'P', kEnter, false}, {'O', 0}, {'I', 0}, {'P', kEnter, false}}},
      {"the focus went and came back with the key held",
       {{'P', kEnter, false},
        {'O', 0},
        {'I', kEnter},
        {'P', kEnter, true},
        {'R', kEnter},
        {'P', kEnter, false}}},
      {"the last key code", {{'I', kHigh}, {'P', kHigh, true}, {'R', kHigh}, {'P', kHigh, false}}},
  };
  for (const Case& c : cases) {
    backend::HeldKeys keys;
    int i = 0;
    for (const Step& s : c.steps) {
      // Counted from 1 for the failure text.
      ++i;
      switch (s.What) {
        case 'P':
          EXPECT_EQ(keys.Press(s.Code), s.Repeat) << c.name << ", step " << i;
          break;
        case 'R':
          keys.Release(s.Code);
          EXPECT_FALSE(keys.Held(s.Code)) << c.name << ", step " << i;
          break;
        case 'I': {
          std::uint8_t map[32] = {};
          // One bit per key code, 256 in 32 bytes: code 36 is bit 4 of byte 4, and 255 is bit 7 of
          // the last byte. Code 0 stands for no key down and leaves the map empty.
          if (s.Code) map[s.Code / 8] |= static_cast<std::uint8_t>(1u << (s.Code % 8));
          keys.FocusIn(map);
          break;
        }
        case 'O':
          keys.FocusOut();
          break;
      }
    }
  }
}

}  // namespace
