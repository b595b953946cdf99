#pragma once
// FreeType, loaded when a glyph or a face's metrics are asked for that the font cache does not
// hold: a start that draws what it drew before never maps it, nor the libraries it needs.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/late/LateLibrary.h"

#define TZV_FREETYPE_FUNCTIONS(X) \
  X(FT_Done_Face)                 \
  X(FT_Done_FreeType)             \
  X(FT_Get_Char_Index)            \
  X(FT_Get_Sfnt_Table)            \
  X(FT_GlyphSlot_Embolden)        \
  X(FT_GlyphSlot_Oblique)         \
  X(FT_Init_FreeType)             \
  X(FT_Load_Glyph)                \
  X(FT_New_Face)                  \
  X(FT_Render_Glyph)              \
  X(FT_Select_Size)               \
  X(FT_Set_Pixel_Sizes)

namespace late {

TZV_LATE_TABLE(FreetypeCalls, TZV_FREETYPE_FUNCTIONS);

// libfreetype.so.6.
Library<FreetypeCalls>& Freetype();

}  // namespace late
