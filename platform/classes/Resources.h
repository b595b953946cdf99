#pragma once
// Named resources linked into the program (the form stream "TFORM1").
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Empty when the program holds no resource of that name (case-insensitive).
std::span<const std::uint8_t> FindResource(std::string_view name);
void RegisterResource(std::string_view name, std::span<const std::uint8_t> bytes);
// Whether bytes lie wholly inside one of the program's resources, which live as long as it does:
// what is read from there can be kept as a view rather than copied.
bool IsResourceBytes(std::span<const std::uint8_t> bytes);
// Tells the system that a resource read once (the form) is not needed in memory any more: its
// pages leave the resident set and come back from the program file if ever read again.
void ReleaseResourcePages(std::span<const std::uint8_t> bytes);

// A static registrar, as the generated resource sources define one per resource.
struct TResourceRegistrar {
  TResourceRegistrar(const char* name, const std::uint8_t* data, std::size_t size) {
    RegisterResource(name, {data, size});
  }
};

// The marker written in front of an embedded resource so that tools can find it in the program
// file: the 8 marker bytes, the name as a short string, a 32-bit little-endian size, the bytes.
inline constexpr std::uint8_t kResourceMarker[8] = {'\0', 'T', 'Z', 'V', 'R', 'E', 'S', '\0'};
