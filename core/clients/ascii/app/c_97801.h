// Pictures on the 97801 terminal: a rectangle of 480 x 208 pixels cut into
// 13 rows of 60 cells of 8 x 16 pixels; the distinct cells are loaded as
// user-defined glyphs and then printed like text in the display region
// (columns 10 to 69, rows 5 to 17).
#pragma once

#include "bitmap/bitmap.h"

#include <cstdio>

namespace tc_97801 {

constexpr int ROWS = 13;
constexpr int COLUMNS = 60;
constexpr int BATCH = 404; // glyphs in one definition string

// Where the terminal's bytes go (standard output) and the pause after a
// definition string (one second); tests put their own.
extern FILE* out;
extern void (*pause_after_batch)();

// Glyph limit of the configured variant (1 "97801_512", 2 "97801_1024").
extern int glyph_limit;

void goto_pos(int row, int column);
int s97801_init(int variant);
void s97801_exit();
void s97801_clear_screen();
void s97801_show_busy();
void s97801_show_idle();
void s97801_begin_define_chars();
// true when the glyph has no terminal code (nothing is sent then).
bool s97801_define_char(const Bitmap* cell, int glyph);
void s97801_end_define_chars();
// Terminal code of a glyph number: 32 for 0 (the blank), 0 when the
// number is at or above the limit.
int s97801_char_idx(int glyph);

// The glyphs of one picture.
struct GlyphSet {
    int codes[ROWS][COLUMNS]; // glyph number per cell, 0 blank
    Bitmap** glyphs;          // glyph_limit entries, [0] the blank cell
    int count;                // glyphs defined + 1
    int complete_rows;
};
// Cuts the picture (at least 480 x 208; the rest is white) into cells and
// defines the distinct ones; stops at the row where the limit is reached.
GlyphSet* gen_chars(const Bitmap* picture, int limit);
int LookupBm(const GlyphSet* set, const Bitmap* cell);
void free_chars(GlyphSet* set);
void print_block(const int* codes, int n);
void s97801_fill_bitmap_display(const int (*codes)[COLUMNS]);

} // namespace tc_97801
