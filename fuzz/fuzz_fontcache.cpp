// The font cache's file: any bytes parse without fault, and a file that is taken is written
// back as text that is taken again and gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/graphics/FontCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tzv::FontCache cache;
  if (!cache.Parse(bytes)) {
    if (cache.Size() != 0) std::abort();  // nothing known from a file that is refused
    return 0;
  }
  const std::string text = cache.Text();
  tzv::FontCache again;
  if (!again.Parse(text) || again.Text() != text || again.Size() != cache.Size()) std::abort();
  return 0;
}
