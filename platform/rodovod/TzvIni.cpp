#include "platform/rodovod/TzvIni.h"

#include <ini.h>

#include <algorithm>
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

// Stands for a character that Windows-1252 lacks while the file is parsed: a control byte that
// no text file that is read holds (TzvIniLooksBinary), so that the folder can tell.
constexpr char kUnsaid = '\x01';

std::string ToCp1252Marked(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t start = pos;
    DecodeUtf8(utf8, pos);
    std::size_t lost = 0;
    std::string b = Utf8ToCp1252(utf8.substr(start, pos - start), &lost);
    out += lost ? std::string(1, kUnsaid) : b;
  }
  return out;
}

std::string Said(std::string text) {
  for (char& c : text)
    if (c == kUnsaid) c = '?';
  return text;
}

// Two passes over one file: the converted text for every key, then, for a UTF-8 file, the
// file's own text for the folder's exact name.
struct Parsed {
  TzvIniValues Values;
  std::optional<std::string> Marked;  // Repertoire of the first pass, kUnsaid and all
  std::optional<std::string> Own;     // Repertoire of the second pass
  bool OwnPass = false;
};

int OnKey(void* user, const char* section, const char* name, const char* value) {
  auto* parsed = static_cast<Parsed*>(user);
  if (!SameText(section, "TZV11")) return 1;
  if (parsed->OwnPass) {
    if (SameText(name, "Repertoire")) parsed->Own = value;
  } else if (SameText(name, "VersionEtNom")) {
    parsed->Values.VersionEtNom = Said(value);
  } else if (SameText(name, "Repertoire")) {
    parsed->Marked = value;
  } else if (SameText(name, "CouleurFond")) {
    parsed->Values.CouleurFond = Said(value);
  }
  return 1;
}

// The longest line content the INI parser keeps whole (its buffer also holds CR, LF and NUL).
constexpr std::size_t kMaxLine = INI_MAX_LINE - 3;

}  // namespace

bool TzvIniLooksBinary(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return true;
  return false;
}

TzvIniValues ParseTzvIni(std::string_view bytes, std::vector<std::string>* problems) {
  const bool utf8 = IsValidUtf8(bytes);
  if (utf8 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Each line goes to the parser ending in LF alone: it would read a file with CR-only line
  // ends as one line. An over-long line, which the parser would cut and read the tail of as a
  // line of its own, is dropped whole; its length counts in Windows-1252, as the suite holds
  // the text. A DOS end-of-file byte ends the text.
  std::string text, own;
  text.reserve(bytes.size());
  if (utf8) own.reserve(bytes.size());
  std::size_t lineNo = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t end = std::min(bytes.find_first_of("\r\n", pos), bytes.size());
    std::size_t next = end == bytes.size()              ? end
                       : bytes.substr(end, 2) == "\r\n" ? end + 2
                                                        : end + 1;
    std::string_view line = bytes.substr(pos, end - pos);
    ++lineNo;
    std::size_t eof = line.find('\x1A');
    if (eof != std::string_view::npos) line = line.substr(0, eof);
    std::string converted = utf8 ? ToCp1252Marked(line) : std::string(line);
    if (converted.size() > kMaxLine) {
      if (problems)
        problems->push_back("line " + std::to_string(lineNo) + " is longer than " +
                            std::to_string(kMaxLine) + " bytes and is ignored");
      converted.clear();  // the empty line keeps the numbers of later lines
      line = {};
    }
    text += converted;
    text += '\n';
    if (utf8) {
      own += line;
      own += '\n';
    }
    if (eof != std::string_view::npos) break;
    pos = next;
  }
  Parsed parsed;
  int bad = ini_parse_string(text.c_str(), OnKey, &parsed);
  if (bad > 0 && problems)
    problems->push_back("line " + std::to_string(bad) + " is neither a section nor a key");
  if (parsed.Marked) {
    TzvIniValues& v = parsed.Values;
    v.RepertoireInCodePage = parsed.Marked->find(kUnsaid) == std::string::npos;
    if (utf8) {
      parsed.OwnPass = true;
      ini_parse_string(own.c_str(), OnKey, &parsed);
    }
    // The file's own text names the folder when it is the same value: a UTF-8 line longer than
    // the parser's line may have been cut in the second pass.
    if (parsed.Own && ToCp1252Marked(*parsed.Own) == *parsed.Marked)
      v.RepertoireUtf8 = *parsed.Own;
    else
      v.RepertoireUtf8 = Cp1252ToUtf8(Said(*parsed.Marked));
  }
  return parsed.Values;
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
