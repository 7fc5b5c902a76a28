/*
 * Cuts a picture into cells, sends each distinct cell to the terminal as a glyph and prints the
 * picture as lines of characters. gen_chars numbers the cells and sends new ones through
 * s97801_define_char; s97801_fill_bitmap_display then prints the codes it left in the GlyphSet.
 * The definition calls share the counter batch, so they belong between s97801_begin_define_chars
 * and s97801_end_define_chars. s97801_init must run first, because it sets the glyph_limit that
 * decides which glyph numbers have a code.
 */
#include "c_97801.h"

#include "bitmap/bitmap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tc_97801 {

namespace {

// Gives sleep the signature without argument or result that pause_after_batch needs.
void sleep_one() {
    sleep(1);
}

constexpr char ESC = 0x1B, SO = 0x0E, SI = 0x0F;

// Glyphs sent in the definition string now open; 0 means that none is open and the next glyph has
// to start one.
int batch = 0;

void put(const char* s) {
    fputs(s, out);
}

void putch(char c) {
    fputc(c, out);
}

void flush() {
    fflush(out);
}

void esc(const char* s) {
    putch(ESC);
    put(s);
}

// Glyph number ranges and the constant that gives their terminal codes.
struct Range {
    int first, last, add;
};
// The resulting codes do not overlap, and none is 0 or 32, which s97801_char_idx keeps for "no
// code" and the blank. Glyph 109 gives 396 and glyph 110 gives 398, so 397 is passed over.
constexpr Range ranges[] = {{1, 109, 287},   {110, 111, 288}, {112, 132, 299},
                            {133, 196, 315}, {197, 228, 59},  {229, 259, -228},
                            {260, 291, -132}, {292, 804, 220}};

} // namespace

FILE* out = stdout;
void (*pause_after_batch)() = sleep_one;
int glyph_limit = 292;

void goto_pos(int row, int column) {
    fprintf(out, "%c[%d;%dH", ESC, row, column);
}

// Defines code 020 hex, the 32 that s97801_char_idx gives for glyph 0, with sixteen empty rows.
// Any variant other than 1 gets the limit 804.
int s97801_init(int variant) {
    putch(SO);
    esc("RB020");
    for (int i = 0; i < 16; i++) put("00");
    esc("\\");
    esc("Q 020");
    esc("\\");
    flush();
    glyph_limit = variant == 1 ? 292 : 804;
    return glyph_limit;
}

void s97801_exit() {
    esc(")w");
    putch(SI);
    s97801_clear_screen();
}

void s97801_clear_screen() {
    for (int r = 0; r < ROWS; r++) {
        goto_pos(5 + r, 10);
        for (int j = 0; j < COLUMNS; j++) putch(' ');
    }
    flush();
}

// The mark sits at row 4, column 9, just outside the picture region, so s97801_clear_screen does
// not wipe it.
void s97801_show_busy() {
    goto_pos(4, 9);
    esc(")w");
    putch(SO);
    putch('=');
    flush();
}

void s97801_show_idle() {
    goto_pos(4, 9);
    putch(SO);
    putch(' ');
    flush();
}

void s97801_begin_define_chars() {
    batch = 0;
    putch(SO);
    flush();
}

// With a limit of 292, glyph 291 gives 291 - 132 = 159, while 292 gives 0 although the table has a
// range for it.
int s97801_char_idx(int glyph) {
    if (glyph == 0) return 32;
    if (glyph < 0 || glyph >= glyph_limit) return 0;
    for (const Range& r : ranges)
        if (glyph >= r.first && glyph <= r.last) return glyph + r.add;
    return 0;
}

// The first glyph of a batch opens the string and later ones follow after a semicolon, each as a
// three-digit hex code and 16 row bytes mapped through bm_InvByte. The glyph that brings batch to
// BATCH closes the string, waits, clears the region and starts afresh, so 803 glyphs go out as 404
// and 399.
bool s97801_define_char(const Bitmap* cell, int glyph) {
    int code = s97801_char_idx(glyph);
    if (code == 0) return true;
    if (batch == 0)
        esc("RB");
    else
        putch(';');
    fprintf(out, "%03X", code);
    for (int y = 0; y < 16; y++) fprintf(out, "%02X", bm_InvByte[bm_row(cell, y)[0]]);
    flush();
    if (++batch == BATCH) {
        s97801_end_define_chars();
        s97801_clear_screen();
        s97801_begin_define_chars();
    }
    return false;
}

// Closes the string and pauses only if a glyph was sent; an all-white picture needs neither.
void s97801_end_define_chars() {
    if (batch > 0) {
        esc("\\");
        flush();
        pause_after_batch();
    }
    batch = 0;
}

// Linear search over the 16 bytes from row 0 on, which takes the rows of a cell as one contiguous
// block. Gives -1 when the cell is new.
int LookupBm(const GlyphSet* set, const Bitmap* cell) {
    for (int g = 0; g < set->count; g++)
        if (memcmp(bm_row(set->glyphs[g], 0), bm_row(cell, 0), 16) == 0) return g;
    return -1;
}

// The caller frees the result with free_chars. The limit must be at least 2, because glyph 1 is
// stored before the count is compared with it.
GlyphSet* gen_chars(const Bitmap* picture, int limit) {
    auto* set = static_cast<GlyphSet*>(calloc(1, sizeof(GlyphSet)));
    if (!set) return nullptr;
    set->glyphs = static_cast<Bitmap**>(calloc(static_cast<size_t>(limit), sizeof(Bitmap*)));
    if (set->glyphs) set->glyphs[0] = bm_CreateBitmap(8, 16);
    if (!set->glyphs || !set->glyphs[0]) {
        free_chars(set);
        return nullptr;
    }
    set->count = 1;
    s97801_begin_define_chars();
    for (int i = 0; i < ROWS; i++) {
        bool stop = false;
        for (int j = 0; j < COLUMNS && !stop; j++) {
            Bitmap* cell = bm_CreateBitmap(8, 16);
            if (!cell) {
                stop = true;
                break;
            }
            for (int y = 0; y < 16; y++) {
                int py = 16 * i + y;
                if (py < picture->height && 8 * j < picture->width) {
                    unsigned v = bm_row(picture, py)[j];
                    int left = picture->width - 8 * j;
                    // Clears the bits beyond the right edge so that they cannot make equal cells
                    // differ. A picture 476 wide has 4 pixels left in column 59, and the mask 0x0F
                    // keeps the low four bits.
                    if (left < 8) v &= (1u << left) - 1;
                    bm_row(cell, y)[0] = static_cast<unsigned char>(v);
                }
            }
            int g = LookupBm(set, cell);
            if (g >= 0) {
                set->codes[i][j] = g;
                bm_DeleteBitmap(cell);
                continue;
            }
            int number = set->count;
            set->codes[i][j] = number;
            // From here the set owns the cell; a cell that matched an earlier glyph was deleted
            // above.
            set->glyphs[number] = cell;
            bool no_code = s97801_define_char(cell, number);
            // Counted even when the glyph got no code, since free_chars releases only the entries
            // below count.
            set->count++;
            // With a limit of 292, storing glyph 291 raises the count to 292 and ends the cutting.
            if (set->count >= limit || no_code) {
                // The row stays only when it is whole.
                if (j < COLUMNS - 1 || no_code)
                    memset(set->codes[i], 0, sizeof set->codes[i]);
                else
                    set->complete_rows++;
                stop = true;
            }
        }
        if (stop) {
            s97801_end_define_chars();
            return set;
        }
        set->complete_rows++;
    }
    s97801_end_define_chars();
    return set;
}

// Also takes the half-built set of gen_chars: count is still 0 there, so no glyph entry is
// touched.
void free_chars(GlyphSet* set) {
    if (!set) return;
    if (set->glyphs)
        for (int g = 0; g < set->count; g++) bm_DeleteBitmap(set->glyphs[g]);
    free(set->glyphs);
    free(set);
}

// Column i is printed as character 33 + i, and the string before the text ties that character to
// the cell's code. Codes {0, 5, 5} send the characters 34 and 35, both with 124 hex (5 + 287 =
// 292), and then print a blank and those two characters. n may be 94 at most if the characters are
// to stay within printable ASCII.
void print_block(const int* codes, int n) {
    if (n == 0) return;
    bool any = false;
    for (int i = 0; i < n; i++) any = any || codes[i] != 0;
    if (any) {
        esc("Q");
        for (int i = 0; i < n; i++)
            if (codes[i]) fprintf(out, "%c%03X", 33 + i, s97801_char_idx(codes[i]));
        esc("\\");
    }
    esc(")x");
    putch(SO);
    for (int i = 0; i < n; i++) putch(codes[i] ? static_cast<char>(33 + i) : ' ');
    flush();
}

// Prints all 13 rows; those gen_chars did not reach hold zeros and come out blank, covering what
// stood there before.
void s97801_fill_bitmap_display(const int (*codes)[COLUMNS]) {
    for (int r = 0; r < ROWS; r++) {
        goto_pos(5 + r, 10);
        print_block(codes[r], COLUMNS);
    }
    esc(")w");
    putch(SI);
    flush();
}

} // namespace tc_97801
