// A text form either is refused with EParserError or compiles; what compiles must print as text
// and compile again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/classes/TReader.h"
#include "platform/classes/TextForm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> binary;
  try {
    binary = TextToBinary(text, "fuzz.txt");
  } catch (const EParserError&) {
    return 0;
  }
  std::string printed = BinaryToText(binary);  // our own output must print
  if (TextToBinary(printed, "printed.txt") != binary) std::abort();
  return 0;
}
