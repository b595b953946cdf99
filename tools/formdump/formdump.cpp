// formdump FILE: prints a binary form stream as text. FILE is a .res or a program file, in which
// the embedded TFORM1 stream is found behind its resource marker.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/classes/Resources.h"
#include "platform/classes/TStreamIn.h"
#include "platform/classes/TextForm.h"

namespace {
// The stream of the named resource behind a marker; empty when there is none.
std::span<const std::uint8_t> FindEmbedded(std::span<const std::uint8_t> file,
                                           std::string_view name) {
  std::span<const std::uint8_t> marker(kResourceMarker);
  auto at = file.begin();
  while ((at = std::search(at, file.end(), marker.begin(), marker.end())) != file.end()) {
    std::size_t pos = static_cast<std::size_t>(at - file.begin()) + marker.size();
    ++at;
    if (pos >= file.size()) break;
    std::size_t len = file[pos++];
    if (len != name.size() || file.size() - pos < len + 4) continue;
    if (!std::equal(name.begin(), name.end(), file.begin() + static_cast<std::ptrdiff_t>(pos)))
      continue;
    pos += len;
    std::uint32_t size = file[pos] | (file[pos + 1] << 8) | (file[pos + 2] << 16) |
                         (static_cast<std::uint32_t>(file[pos + 3]) << 24);
    pos += 4;
    if (file.size() - pos < size) continue;
    return file.subspan(pos, size);
  }
  return {};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: formdump FILE\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "formdump: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::span<const std::uint8_t> stream(file);
  bool isStream = StartsWithFormSignature(file);
  if (!isStream) {
    stream = FindEmbedded(file, "TFORM1");
    if (stream.empty()) {
      std::cerr << "formdump: " << argv[1]
                << " holds neither a form stream nor a TFORM1 resource\n";
      return 1;
    }
  }
  try {
    std::cout << BinaryToText(stream);
  } catch (const std::exception& e) {
    std::cerr << "formdump: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
