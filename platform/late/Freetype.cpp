#include "platform/late/Freetype.h"

namespace late {

Library<FreetypeCalls>& Freetype() {
  // Never destroyed: faces freed at exit still call through it.
  static auto* library = new Library<FreetypeCalls>("libfreetype.so.6");
  return *library;
}

}  // namespace late
