#include "platform/late/Fontconfig.h"

namespace late {

Library<FontconfigCalls>& Fontconfig() {
  // Never destroyed: what is freed at exit may still call through it.
  static auto* library = new Library<FontconfigCalls>("libfontconfig.so.1");
  return *library;
}

}  // namespace late
