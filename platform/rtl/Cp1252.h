#pragma once
// Windows-1252 <-> UTF-8, used only at the edges (file names, titles, D-Bus, desktop files, fonts).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The code point of one Windows-1252 byte. The five undefined bytes (81 8D 8F 90 9D) map to the
// C1 control with the same number, as Windows itself maps them, so every byte survives a round
// trip.
char32_t Cp1252ToCodePoint(std::uint8_t byte);
std::string Cp1252ToUtf8(std::string_view bytes);

// Code points with no Windows-1252 byte, and malformed UTF-8 sequences, become '?'; their number
// is added to *unmappable when given, so a caller can tell a lossy conversion.
std::string Utf8ToCp1252(std::string_view utf8, std::size_t* unmappable = nullptr);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the UTF-8 sequence at utf8[pos], advancing pos; malformed input gives U+FFFD and
// advances by one byte.
char32_t DecodeUtf8(std::string_view utf8, std::size_t& pos);
