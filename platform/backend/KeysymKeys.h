#pragma once
// The Windows virtual-key code of a keysym (X11's and xkbcommon's are the same numbers), the one
// mapping every driver uses; 0 for a key the forms do not handle.
#include <cstdint>

namespace backend {

inline int VirtualKeyOfKeysym(std::uint32_t k) {
  switch (k) {
    case 0xFF0D:  // Return
    case 0xFF8D:  // KP_Enter
      return 0x0D;
    case 0xFF1B:
      return 0x1B;
    case 0x20:
      return 0x20;
    case 0xFF09:
    case 0xFE20:  // ISO_Left_Tab
      return 0x09;
    case 0xFF08:
      return 0x08;
    case 0xFF51:
      return 0x25;
    case 0xFF52:
      return 0x26;
    case 0xFF53:
      return 0x27;
    case 0xFF54:
      return 0x28;
    default:
      break;
  }
  if (k >= 'a' && k <= 'z') return static_cast<int>('A' + (k - 'a'));
  if (k >= 'A' && k <= 'Z') return static_cast<int>(k);
  if (k >= '0' && k <= '9') return static_cast<int>(k);
  return 0;
}

}  // namespace backend
