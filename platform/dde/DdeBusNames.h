#pragma once
// The names a DDE conversation goes by on the D-Bus session bus, for the client, the progman
// server, the tests and the bench alike. Service S is the bus name kBusNamePrefix followed by S
// in lower case. The Python tests read the values from this file.
#define TZV_DDE_ "org.tzv11.dde"
namespace dde {
inline constexpr const char* kBusNamePrefix = TZV_DDE_ ".";
inline constexpr const char* kProgmanBusName = TZV_DDE_ ".progman";
inline constexpr const char* kObjectPath = "/org/tzv11/dde";
inline constexpr const char* kInterface = TZV_DDE_ ".Server";
// The error the server answers a command it does not carry out with.
inline constexpr const char* kRefusedError = TZV_DDE_ ".Error.Refused";
}  // namespace dde
#undef TZV_DDE_
