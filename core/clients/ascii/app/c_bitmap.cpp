/*
 * Keeps one fax page with three reductions in memory and serves it as attribute rows for text
 * screens or as a picture on the 97801. AplInt_ReadOrigBitmap fetches the page by RPC and hands it
 * to AplInt_StoreOrigBitmap, which checks the size, expands, turns and reduces it. The functions
 * that read pixels or sizes get their bitmap from SetResolution and cope with a null when no page
 * is loaded. Loading drops the previous page first, so after a failure there is no page at all.
 */
#include "c_bitmap.h"

#include "c_97801.h"

#include "base/lib_comp.h"
#include "bitmap/bm_barcode.h"
#include "bitmap/bm_rotate.h"
#include "datlib/screen/wi_term.h"
#include "datlib/textdb.h"
#include "proto/alpha_clnt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tc_bitmap {

int terminal_variant = 0;

namespace {

// Outside a running load these four are either all set or all null.
Bitmap* bm_orig = nullptr;
Bitmap* bm_reduced2 = nullptr;
Bitmap* bm_reduced4 = nullptr;
Bitmap* bm_reduced8 = nullptr;
// Points to a string constant, so nobody frees it.
const char* load_error = "err.display_bitmap.load.labelString";

// The first eight bytes of the expanded stream: the page's width and
// height, read without expanding the rest.
struct Head {
    // Context of the two callbacks: data, length and read describe the compressed input, bytes and
    // have the expanded output collected so far.
    const unsigned char* data;
    long length;
    long read;
    unsigned char bytes[8];
    size_t have;
};

// Hands out at most what is left, and 0 once the input is used up.
long head_read(void* ctx, unsigned char* buf, size_t n) {
    auto* h = static_cast<Head*>(ctx);
    long left = h->length - h->read;
    long take = left < static_cast<long>(n) ? left : static_cast<long>(n);
    memcpy(buf, h->data + h->read, static_cast<size_t>(take));
    h->read += take;
    return take;
}

// Bytes beyond the eighth are dropped, and the false returned then ends the expansion early.
bool head_write(void* ctx, const unsigned char* data, size_t n) {
    auto* h = static_cast<Head*>(ctx);
    while (n > 0 && h->have < sizeof h->bytes) {
        h->bytes[h->have++] = *data++;
        n--;
    }
    return h->have < sizeof h->bytes; // enough: stop the coder
}

// 0 a page of sensible size, 1 no page, 2 too large.
int check_head(const unsigned char* data, long length) {
    // The coder's result is not used, because stopping it early is the normal case here; the
    // number of bytes collected decides.
    Head h{data, length, 0, {}, 0};
    lzw_code(true, head_read, head_write, &h);
    if (h.have < 8) return 1;
    int32_t w = bm_get_be32(h.bytes), hgt = bm_get_be32(h.bytes + 4);
    if (w <= 0 || hgt <= 0) return 1;
    // A side of exactly 16384 still passes; 16385 gives 2.
    return w > MAX_SIDE || hgt > MAX_SIDE ? 2 : 0;
}

// Lets a caller set the message and return its failure code in one statement.
int fail(const char* key) {
    load_error = key;
    return 1;
}

} // namespace

const char* AplInt_LoadError() {
    return load_error;
}

// The general message is set up front, so the plain "return 1" exits need not name one. Only the
// size check replaces it.
int AplInt_StoreOrigBitmap(const unsigned char* data, long length, int rotation) {
    AplInt_DestroyOrigBitmap();
    load_error = "err.display_bitmap.load.labelString";
    if (!data || length <= 0) return 1;
    int head = check_head(data, length);
    if (head == 2) return fail("err.display_bitmap.too_large.labelString");
    if (head != 0) return 1;
    // CompBitmap wants a pointer to non-const data, hence the cast.
    CompBitmap cbm{static_cast<int32_t>(length), const_cast<unsigned char*>(data)};
    Bitmap* bm = bm_CreateBitmapFromCompBitmap(&cbm);
    if (!bm) return 1;
    // Counts quarter turns: 3 means 270 degrees, and values outside 1 to 3 leave the page as it
    // is. The turn comes before the reductions so that all levels have the same orientation.
    if (rotation >= 1 && rotation <= 3) {
        Bitmap* turned = bm_RotateBitmapAny(bm, rotation * 90);
        bm_DeleteBitmap(bm);
        if (!turned) return 1;
        bm = turned;
    }
    bm_orig = bm;
    bm_reduced2 = bm_ReduceBitmap2(bm_orig);
    bm_reduced4 = bm_ReduceBitmap4(bm_orig);
    bm_reduced8 = bm_ReduceBitmap8(bm_orig);
    // A page without all its reductions is given up, which keeps the four pointers all set or all
    // null.
    if (!bm_reduced2 || !bm_reduced4 || !bm_reduced8) {
        AplInt_DestroyOrigBitmap();
        return 1;
    }
    return 0;
}

int AplInt_ReadOrigBitmap(const a_get_page_i* request, CLIENT* clnt, int rotation) {
    AplInt_DestroyOrigBitmap();
    load_error = "err.display_bitmap.load.labelString";
    // The RPC stub takes a non-const argument, so it gets a copy of the caller's request.
    a_get_page_i q = *request;
    page_dat* r = a_get_page_1(&q, clnt);
    if (!r) return 1;
    int rc = AplInt_StoreOrigBitmap(reinterpret_cast<unsigned char*>(r->page_dat_val),
                                    static_cast<long>(r->page_dat_len), rotation);
    // Releases the data inside the reply, so it must come after the page has been expanded from
    // them.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(r));
    return rc;
}

// The pointers are nulled so that SetResolution returns null afterwards, not a deleted bitmap.
void AplInt_DestroyOrigBitmap() {
    for (Bitmap** b : {&bm_orig, &bm_reduced2, &bm_reduced4, &bm_reduced8}) {
        bm_DeleteBitmap(*b);
        *b = nullptr;
    }
}

// The bitmap stays owned here and is valid until the next load or AplInt_DestroyOrigBitmap. A
// negative level also gives the page itself.
const Bitmap* SetResolution(int level) {
    switch (level) {
    case 0:
        return bm_reduced8;
    case 1:
        return bm_reduced4;
    case 2:
        return bm_reduced2;
    default:
        return bm_orig;
    }
}

int AplInt_GetMaxLines(int level) {
    const Bitmap* bm = SetResolution(level);
    return bm ? bm->height : 0;
}

int AplInt_GetMaxPixels(int level) {
    const Bitmap* bm = SetResolution(level);
    return bm ? bm->width : 0;
}

// The buffer needs room for SCR_COLS + length bytes. With a page 100 wide, left 90 and length 20,
// the first ten cells show pixels 90 to 99 and the other ten stay white.
void AplInt_FillImageLine(unsigned char* buffer, int level, int row, int left, int length,
                          unsigned char black, unsigned char white) {
    const Bitmap* bm = SetResolution(level);
    if (!bm || row < 0 || row >= bm->height || length <= 0) return;
    if (length > SCR_COLS) length = SCR_COLS;
    memset(buffer, ' ', static_cast<size_t>(length));
    memset(buffer + SCR_COLS, white, static_cast<size_t>(length));
    if (left < 0) left = 0;
    const unsigned char* line = bm_row(bm, row);
    for (int i = 0; i < length && left + i < bm->width; i++)
        if (bm_GetTrustedPixelinLine(line, left + i)) buffer[SCR_COLS + i] = black;
}

// The first row with black decides, not the leftmost black of all rows: if row 0 starts in byte 5
// and row 1 in byte 2, the result is 40.
int AplInt_GetStartOfLine(int level, int row, int rows) {
    const Bitmap* bm = SetResolution(level);
    if (!bm || row < 0) return 0;
    const int stride = bm_stride(bm);
    for (int y = row; y < row + rows && y < bm->height; y++) {
        const unsigned char* line = bm_row(bm, y);
        for (int b = 0; b < stride; b++)
            if (line[b]) return 8 * b;
    }
    return 0;
}

// The far edge is corrected first and zero last, so a page smaller than the view starts at 0:
// width 300 in a view of 480 gives -180, then 0.
void AplInt_AdjustStart(int* left, int* top, int view_width, int view_height, int width,
                        int height) {
    if (*left + view_width > width) *left = width - view_width;
    if (*left < 0) *left = 0;
    if (*top + view_height > height) *top = height - view_height;
    if (*top < 0) *top = 0;
}

// ---- terminal graphics ---------------------------------------------------------

void AplInt_InitTerm(int kind) {
    if (kind == 2) switch_vga();
}

void AplInt_ExitTerm(int kind) {
    if (kind == 2) vga_switch_text();
}

// For kind 1 these are the origin and the cell counts that the 97801 code uses itself. For kinds
// other than 1 and 2 the caller's values stay unchanged.
void AplInt_GetDisplayRegion(int* column, int* row, int* width, int* height, int kind) {
    if (kind == 1) {
        *column = 10, *row = 5, *width = 60, *height = 13;
    } else if (kind == 2) {
        *column = 3, *row = 5, *width = 76, *height = 13;
    }
}

// The pixel size of the region: 60 x 8 by 13 x 16 for kind 1, 76 x 8 by 13 x 20 for kind 2.
void AplInt_GetCharMax(int* width, int* height, int kind) {
    if (kind == 1) {
        *width = 480, *height = 208;
    } else if (kind == 2) {
        *width = 608, *height = 260;
    }
}

void AplInt_GetTermString(char* buffer, int kind) {
    const char* key = kind == 1 ? (terminal_variant == 1 ? "work.display_bitmap.97801_512.labelString"
                                                         : "work.display_bitmap.97801_1024.labelString")
                      : kind == 2 ? "work.display_bitmap.vga.labelString"
                                  : "work.display_bitmap.ascii.labelString";
    get_apl_str(buffer, key);
}

// For kind 1 the result is the glyph limit, the value AplInt_ShowBitmap passes on to gen_chars;
// for other kinds it is the kind itself.
int AplInt_InitBitmapDisplay(int kind) {
    if (kind != 1) return kind;
    P_Buff_out();
    return tc_97801::s97801_init(terminal_variant);
}

void AplInt_ExitBitmapDisplay(int kind) {
    if (kind == 1) tc_97801::s97801_exit();
}

void AplInt_ClearDisplayRegion(int kind) {
    if (kind == 1) {
        P_Buff_out();
        tc_97801::s97801_clear_screen();
    }
}

// Returns how many pixel rows were shown whole, so that the caller can tell where the picture
// broke off: 9 complete cell rows give 144, a full region 208. It is 0 without a page.
int AplInt_ShowBitmap(int left, int top, int width, int height, int level, int limit, int kind) {
    if (kind != 1) return 0; // no VGA screen on this platform
    const Bitmap* bm = SetResolution(level);
    if (!bm) return 0;
    P_Buff_out();
    tc_97801::s97801_show_busy();
    Bitmap* part = bm_CreateSubBitmap(bm, left, top, width, height);
    if (!part) return 0;
    int rows = 0;
    tc_97801::GlyphSet* set = tc_97801::gen_chars(part, limit);
    tc_97801::s97801_show_idle();
    if (set) {
        // The codes are printed before free_chars, which releases the set that holds them.
        tc_97801::s97801_fill_bitmap_display(set->codes);
        rows = set->complete_rows * 16;
        tc_97801::free_chars(set);
    }
    bm_DeleteBitmap(part);
    return rows;
}

} // namespace tc_bitmap
