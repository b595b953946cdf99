#pragma once
// fontconfig, loaded when a face is asked for that the font cache does not know: on most starts
// it is never mapped.
#include <fontconfig/fontconfig.h>

#include "platform/late/LateLibrary.h"

#define TZV_FONTCONFIG_FUNCTIONS(X) \
  X(FcConfigGetConfigDirs)          \
  X(FcConfigGetConfigFiles)         \
  X(FcConfigGetFontDirs)            \
  X(FcConfigSubstitute)             \
  X(FcDefaultSubstitute)            \
  X(FcFini)                         \
  X(FcFontMatch)                    \
  X(FcInit)                         \
  X(FcPatternAddBool)               \
  X(FcPatternAddInteger)            \
  X(FcPatternAddString)             \
  X(FcPatternCreate)                \
  X(FcPatternDestroy)               \
  X(FcPatternGetInteger)            \
  X(FcPatternGetString)             \
  X(FcStrListDone)                  \
  X(FcStrListNext)

namespace late {

TZV_LATE_TABLE(FontconfigCalls, TZV_FONTCONFIG_FUNCTIONS);

// libfontconfig.so.1.
Library<FontconfigCalls>& Fontconfig();

}  // namespace late
