#pragma once
// The keys held down while a window has the keyboard, by key code: a press of a key that is
// held already is a repeat. A key that was down when the focus came (pressed while another
// window, or none, had it) counts as held, so that its auto-repeat presses are repeats too and
// only a new press after its release counts. No window system in it: the driver feeds it.
#include <bitset>
#include <cstdint>

namespace backend {

class HeldKeys {
 public:
  // A press of code; true when it is a repeat (the key was held already).
  bool Press(std::uint8_t code) {
    const bool held = down_[code];
    down_[code] = true;
    return held;
  }
  void Release(std::uint8_t code) { down_[code] = false; }
  // The focus came with these keys down: the keyboard's map of 256 bits, code c in bit c % 8 of
  // byte c / 8, as the window system reports it.
  void FocusIn(const std::uint8_t (&keys)[32]) {
    for (int c = 0; c < 256; ++c) down_[static_cast<std::size_t>(c)] = (keys[c / 8] >> (c % 8)) & 1;
  }
  // The focus went: the releases of the keys held now go elsewhere.
  void FocusOut() { down_.reset(); }
  bool Held(std::uint8_t code) const { return down_[code]; }

 private:
  std::bitset<256> down_;
};

}  // namespace backend
