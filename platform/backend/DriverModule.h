#pragma once
// The driver modules the seam loads, one per window system, so that a start maps only its own
// system's libraries: their files, found along the programs' run path (beside them once
// installed), and their one entry, looked up after loading.
#include <cstddef>

#include "platform/backend/Backend.h"

// The driver, or null with the reason in reason (size bytes) when it cannot serve this session
// (Wayland's connects to the compositor here; X11's opens its display with the first window).
// phase receives the start's phase marks (PhaseMark) of the module.
extern "C" [[gnu::visibility("default")]] const backend::Driver* tzv_driver(
    void (*phase)(const char*), char* reason, std::size_t size);
inline constexpr const char* kDriverEntry = "tzv_driver";
inline constexpr const char* kX11DriverModule = "tzv11-x11.so";
inline constexpr const char* kWaylandDriverModule = "tzv11-wayland.so";

namespace backend {
// Within a module: where its PhaseMark goes (the program's own, given to the entry).
void SetModulePhaseMark(void (*phase)(const char*));
}  // namespace backend
