// The built-in bitmap fonts and text drawn with them into page bitmaps
// (headlines of sent pages and other text lines on pages).
//
// Eight fixed-pitch fonts of the 256 Latin-1 characters, each glyph a page
// bitmap of the font's cell size: size 0 has cells of 22 x 33 pixels, size 1
// of 20 x 28; weight 0 regular, 1 bold; slant 0 upright, 1 italic.  The
// control characters, the space and 0x7F to 0x9F are blank cells.
#pragma once

#include "bitmap/bitmap.h"

struct BitmapFont {
    const Bitmap* glyph[256]; // by the character's Latin-1 byte value
};

extern const BitmapFont bm_BMS10;   // size 0, regular, upright
extern const BitmapFont bm_BMS10K;  // size 0, regular, italic
extern const BitmapFont bm_BMS10B;  // size 0, bold, upright
extern const BitmapFont bm_BMS10BK; // size 0, bold, italic
extern const BitmapFont bm_BMS12;   // size 1, regular, upright
extern const BitmapFont bm_BMS12K;
extern const BitmapFont bm_BMS12B;
extern const BitmapFont bm_BMS12BK;

// [size][weight][slant]
extern const BitmapFont* const bm_AllFonts[2][2][2];

// Merges the glyphs of text into bm one after the other from (x, y), each
// as bm_MergeBitmap does (ORed in, clipped); answers the x behind the text,
// at most bm's width.  bm_errno = 0; a size, weight or slant outside 0 and 1
// or a missing bitmap draws nothing (bm_errno = 22, x answered as given,
// within the width).
int bm_PrintToBitmap(Bitmap* bm, int x, int y, int size, int weight, int slant, const char* text);
// The text's width: the sum of its glyph widths (0 for an unknown font).
int bm_PrintStringLength(int size, int weight, int slant, const char* text);
// The largest glyph height of the text; 0 for an empty text or an unknown font.
int bm_PrintStringHeight(int size, int weight, int slant, const char* text);
