// SPDX-License-Identifier: MIT
// What the floors with text draw: toolmenu's 13 captions, each glyph rendered by FreeType in
// black, as plainly as a program can draw them from a font file.
#pragma once
#include <ft2build.h>
#include <stdint.h>
#include FT_FREETYPE_H

static const char* const kCaptions[] = {
    "Gestion",      "Lecteurs", "Imprimer", "Compacter", "Effacer", "Importer", "Copier",
    "Tables vides", "Doubles",  "Icones",   "Sauver",    "Tableur", "Quitter"};

static void DrawText(uint32_t* px, int w, int h, FT_Face face, const char* text, int x, int y) {
  for (const char* c = text; *c; ++c) {
    if (FT_Load_Char(face, (unsigned char)*c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
      continue;
    FT_GlyphSlot g = face->glyph;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        int X = x + g->bitmap_left + (int)col, Y = y - g->bitmap_top + (int)r;
        const unsigned char* row = g->bitmap.buffer + r * g->bitmap.pitch;
        if (X >= 0 && X < w && Y >= 0 && Y < h && ((row[col >> 3] >> (7 - (col & 7))) & 1))
          px[Y * w + X] = 0;
      }
    x += (int)((g->advance.x + 32) >> 6);
  }
}

// The 13 captions in toolmenu's two columns.
static void DrawCaptions(uint32_t* px, int w, int h, FT_Face face) {
  for (int i = 0; i < 13; ++i)
    DrawText(px, w, h, face, kCaptions[i], 40 + (i % 2) * 240, 30 + i * 30);
}
