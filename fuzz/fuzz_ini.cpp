// The suite's INI text and colour values: any bytes parse without fault, and a colour that
// parses reads back the same from its decimal and from its R,G,B form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rodovod/TzvIni.h"

namespace {
void CheckColour(std::string_view text) {
  auto c = ParseTzvColour(text);
  if (!c) return;
  if (*c > 0xFFFFFF) std::abort();
  std::uint32_t v = *c;
  std::string rgb = std::to_string(v & 0xFF) + "," + std::to_string((v >> 8) & 0xFF) + "," +
                    std::to_string((v >> 16) & 0xFF);
  if (ParseTzvColour(std::to_string(v)) != c || ParseTzvColour(rgb) != c) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > kTzvIniMaxBytes) return 0;  // refused before parsing
  (void)TzvIniLooksBinary(bytes);
  std::vector<std::string> problems;
  TzvIniValues values = ParseTzvIni(bytes, &problems);
  for (const auto* v : {&values.VersionEtNom, &values.RepertoireUtf8, &values.CouleurFond})
    if (*v && v->value().find('\n') != std::string::npos) std::abort();
  if (values.CouleurFond) CheckColour(*values.CouleurFond);
  CheckColour(bytes);
  return 0;
}
