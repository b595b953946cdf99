#pragma once
// The names the desktop's accessibility stack goes by on the buses, for the programs, the
// tests' stand-ins and readers, and the bench alike. The Python tests read the values from
// this file.
namespace accessibility {
// The launcher on the session bus: its name, object and interface, and the status it keeps.
inline constexpr const char* kA11yBusName = "org.a11y.Bus";
inline constexpr const char* kA11yBusPath = "/org/a11y/bus";
inline constexpr const char* kA11yStatusInterface = "org.a11y.Status";
// The accessibility bus: the registry, and where an application's objects are.
inline constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
inline constexpr const char* kAccessiblePrefix = "/org/a11y/atspi/accessible";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kCacheInterface = "org.a11y.atspi.Cache";
inline constexpr const char* kSocketInterface = "org.a11y.atspi.Socket";
}  // namespace accessibility
