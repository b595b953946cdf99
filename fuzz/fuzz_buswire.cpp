// The status watch's D-Bus reader: any bytes are taken message by message without fault, each
// message taken holds exactly the values of its signature, and a body reads to its end however
// it is asked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility/BusWire.h"
#include "platform/accessibility/StatusWatch.h"

using namespace accessibility::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (accessibility::SessionSocketPath(std::string(bytes)).size() > 108) std::abort();
  while (!bytes.empty()) {
    Message m;
    std::size_t used = 0;
    if (Parse(bytes, &m, &used) != Parsed::kDone) break;
    if (used == 0 || used > bytes.size() || m.body.size() > used) std::abort();
    if (!ValidSignature(m.signature) || !ValuesFit(m.body, m.signature, m.bigEndian)) std::abort();
    // Read as the watch reads its answers and signals, then whole, value by value.
    BodyReader dict(m);
    std::vector<BodyReader::Entry> entries;
    (void)dict.Dict(&entries);
    BodyReader strings(m);
    std::string s;
    while (strings.String(&s)) {
    }
    BodyReader all(m);
    while (!all.AtEnd())
      if (!all.Skip()) std::abort();  // the body was checked whole: each value skips
    bytes.remove_prefix(used);
  }
  return 0;
}
