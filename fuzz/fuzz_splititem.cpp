// An item entry splits into at most three fields, none holding a comma, that joined with commas
// are the start of the entry.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "components/progman_client/TProgMan.h"

namespace {
// Reaches the protected splitter without widening the component's interface.
struct SplitAccess : TProgMan {
  using TProgMan::SplitItem;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShortString entry(std::string_view(reinterpret_cast<const char*>(data), size));
  ShortString f[3];
  SplitAccess::SplitItem(entry, f[0], f[1], f[2]);
  for (const ShortString& field : f)
    if (field.View().find(',') != std::string_view::npos) std::abort();
  std::string_view e = entry.View();
  std::size_t commas = 0;
  for (char c : e) commas += c == ',';
  // Each comma among the first three starts a field, empty or not.
  int fields = static_cast<int>(std::min<std::size_t>(commas, 2)) + 1;
  std::string joined;
  for (int i = 0; i < fields; ++i) joined += (i ? "," : "") + f[i].Str();
  if (!e.starts_with(joined)) std::abort();
  // Fewer than three commas: the fields are the whole entry.
  if (commas < 3 && joined != e) std::abort();
  // A fourth field is dropped with the comma before it.
  if (commas >= 3 && !e.starts_with(joined + ",")) std::abort();
  for (int i = fields; i < 3; ++i)
    if (!f[i].Empty()) std::abort();
  return 0;
}
