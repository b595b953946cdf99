#include "platform/rodovod/TzvIni.h"

#include <ini.h>

#include <charconv>
#include <cstdint>

#include "platform/rtl/Cp1252.h"
#include "platform/rtl/SameText.h"

namespace {

bool IsValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    if (DecodeUtf8(s, pos) == 0xFFFD && pos - start == 1) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<long> ParseNumber(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 9 || s.front() < '0' || s.front() > '9') return std::nullopt;
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

int OnKey(void* user, const char* section, const char* name, const char* value) {
  auto* values = static_cast<TzvIniValues*>(user);
  if (!SameText(section, "TZV11")) return 1;
  if (SameText(name, "VersionEtNom"))
    values->VersionEtNom = value;
  else if (SameText(name, "Repertoire"))
    values->Repertoire = value;
  else if (SameText(name, "CouleurFond"))
    values->CouleurFond = value;
  return 1;
}

// The longest line content the INI parser keeps whole (its buffer also holds CR, LF and NUL).
constexpr std::size_t kMaxLine = INI_MAX_LINE - 3;

}  // namespace

std::string TzvIniToCp1252(std::string_view bytes) {
  if (!IsValidUtf8(bytes)) return std::string(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return Utf8ToCp1252(bytes);
}

bool TzvIniLooksBinary(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return true;
  return false;
}

TzvIniValues ParseTzvIni(std::string_view bytes, std::vector<std::string>* problems) {
  std::string text = TzvIniToCp1252(bytes);
  // The parser would cut an over-long line and read its tail as a line of its own; such a line
  // is dropped whole instead. A DOS end-of-file byte ends the text.
  std::string kept;
  kept.reserve(text.size());
  std::size_t lineNo = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t eol = text.find('\n', pos);
    std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
    std::string_view line(text.data() + pos, next - pos);
    ++lineNo;
    std::size_t eof = line.find('\x1A');
    if (eof != std::string_view::npos) line = line.substr(0, eof);
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
      content.remove_suffix(1);
    if (content.size() > kMaxLine) {
      if (problems)
        problems->push_back("line " + std::to_string(lineNo) + " is longer than " +
                            std::to_string(kMaxLine) + " bytes and is ignored");
      kept += '\n';  // keeps the line numbers of later lines
    } else {
      kept.append(content);
      kept += '\n';
    }
    if (eof != std::string_view::npos) break;
    pos = next;
  }
  TzvIniValues values;
  int bad = ini_parse_string(kept.c_str(), OnKey, &values);
  if (bad > 0 && problems)
    problems->push_back("line " + std::to_string(bad) + " is neither a section nor a key");
  return values;
}

std::optional<TColor> ParseTzvColour(std::string_view text) {
  std::size_t c1 = text.find(',');
  if (c1 == std::string_view::npos) {
    auto v = ParseNumber(text);
    if (!v || *v > 0xFFFFFF) return std::nullopt;
    return static_cast<TColor>(*v);
  }
  std::size_t c2 = text.find(',', c1 + 1);
  if (c2 == std::string_view::npos || text.find(',', c2 + 1) != std::string_view::npos)
    return std::nullopt;
  auto r = ParseNumber(text.substr(0, c1));
  auto g = ParseNumber(text.substr(c1 + 1, c2 - c1 - 1));
  auto b = ParseNumber(text.substr(c2 + 1));
  if (!r || !g || !b || *r > 255 || *g > 255 || *b > 255) return std::nullopt;
  return RGB(static_cast<int>(*r), static_cast<int>(*g), static_cast<int>(*b));
}
