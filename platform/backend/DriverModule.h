#pragma once
// The driver modules the seam loads: their files and their one entry, looked up after loading.
#include <cstddef>

#include "platform/backend/Backend.h"

// Connects to the compositor named by WAYLAND_DISPLAY and returns the driver, or null with the
// reason in reason (size bytes) when the compositor cannot serve it. phase marks the start's
// phases as the program's own marks do.
extern "C" [[gnu::visibility("default")]] const backend::Driver* tzv_wayland_driver(
    void (*phase)(const char*), char* reason, std::size_t size);
// Its name, as the seam looks it up.
inline constexpr const char* kWaylandDriverEntry = "tzv_wayland_driver";
// The module's file, found along the programs' run path (beside them once installed).
inline constexpr const char* kWaylandDriverModule = "tzv11-wayland.so";
