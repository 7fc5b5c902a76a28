// Page bitmaps: the one-bit page image every program holds a fax page in,
// its compressed stored form, merge lists of overlays and white-outs, and
// scaling and reduction.
//
// A Bitmap is one allocation: the width and height words, height rows of
// stride = (width + 7) / 8 bytes (row 0 on top), and four zero spare bytes.
// Pixel (x, y) is bit x % 8 of byte x / 8 of row y, least significant bit
// leftmost; a set bit is black.  The caller owns every bitmap it gets and
// frees it with bm_DeleteBitmap.
#pragma once

#include <cstdint>

// 0 after success, else errno's number (12 for want of memory), 22 for a
// missing argument or malformed data, or the TIFF reader's own codes.
extern int bm_errno;

struct Bitmap {
    int32_t width;  // pixels per row
    int32_t height; // rows
    // height * stride bytes of rows and four spare bytes follow directly
};

// Bytes per row.
inline int bm_stride(const Bitmap* bm) {
    return static_cast<int>((static_cast<long>(bm->width) + 7) / 8);
}
// The first byte of row y (no bounds check).
inline unsigned char* bm_row(Bitmap* bm, int y) {
    return reinterpret_cast<unsigned char*>(bm + 1) + static_cast<long>(y) * bm_stride(bm);
}
inline const unsigned char* bm_row(const Bitmap* bm, int y) {
    return reinterpret_cast<const unsigned char*>(bm + 1) + static_cast<long>(y) * bm_stride(bm);
}

// The 32-bit words of the stored forms, big-endian and unaligned.
inline int32_t bm_get_be32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}
inline void bm_put_be32(unsigned char* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// shift_map[s][v]: low and high byte of v << s, for placing a byte at a
// pixel position that is not a multiple of 8.
extern const unsigned char (&shift_map)[8][256][2];
// bm_InvByte[v]: v with its bit order reversed (rows for TIFF and PostScript).
extern const unsigned char (&bm_InvByte)[256];

// ---- the page bitmap -------------------------------------------------------

// A new all-white bitmap; null and bm_errno = errno's number when memory is
// lacking (bm_errno untouched on success).
Bitmap* bm_CreateBitmap(int width, int height);
Bitmap* bm_CreateDefaultPaperBitmap();
// Null is ignored; bm_errno = 0.
void bm_DeleteBitmap(Bitmap* bm);
int bm_DefaultPaperWidth();  // 1728
int bm_DefaultPaperHeight(); // 2286

// Bounds-checked pixels: reads outside give white, writes outside are ignored.
int bm_GetPixel(const Bitmap* bm, int x, int y);
void bm_SetPixel(Bitmap* bm, int x, int y);
void bm_UnSetPixel(Bitmap* bm, int x, int y);
void bm_PutPixel(Bitmap* bm, int x, int y, int value);

// Unchecked pixels on one row given by its first byte.
inline int bm_GetTrustedPixelinLine(const unsigned char* line, int x) {
    return line[x >> 3] & (1 << (x & 7));
}
inline void bm_SetTrustedPixelinLine(unsigned char* line, int x) {
    line[x >> 3] |= static_cast<unsigned char>(1 << (x & 7));
}
inline void bm_UnSetTrustedPixelinLine(unsigned char* line, int x) {
    line[x >> 3] &= static_cast<unsigned char>(~(1 << (x & 7)));
}
inline void bm_PutTrustedPixelinLine(unsigned char* line, int x, int value) {
    if (value)
        bm_SetTrustedPixelinLine(line, x);
    else
        bm_UnSetTrustedPixelinLine(line, x);
}

// Unchecked pixels: the caller guarantees 0 <= x < width, 0 <= y < height.
inline int bm_GetTrustedPixel(const Bitmap* bm, int x, int y) {
    return bm_GetTrustedPixelinLine(bm_row(bm, y), x);
}
inline void bm_SetTrustedPixel(Bitmap* bm, int x, int y) {
    bm_SetTrustedPixelinLine(bm_row(bm, y), x);
}
inline void bm_UnSetTrustedPixel(Bitmap* bm, int x, int y) {
    bm_UnSetTrustedPixelinLine(bm_row(bm, y), x);
}
inline void bm_PutTrustedPixel(Bitmap* bm, int x, int y, int value) {
    bm_PutTrustedPixelinLine(bm_row(bm, y), x, value);
}

// All-white rows from the top (bottom), counting at most min(limit, height).
int bm_GetWhiteAtTop(const Bitmap* bm, int limit);
int bm_GetWhiteAtBottom(const Bitmap* bm, int limit);
// Whitens the w x h rectangle at (x, y); the part outside the bitmap is ignored.
void bm_DelRect(Bitmap* bm, int x, int y, int w, int h);
// ORs src into dst with its top-left corner at (x, y), clipped; 0, bm_errno = 0.
int bm_MergeBitmap(Bitmap* dst, int x, int y, const Bitmap* src);
// Places src at (x, y): whole bytes overwrite when x % 8 == 0, else an OR.
int bm_CopyBitmap(Bitmap* dst, int x, int y, const Bitmap* src);

// ---- the compressed page bitmap ----------------------------------------------

// The stored form of a page: the bitmap block with its header words in
// network order, in the .Z stream format.  The record owns data (malloc).
struct CompBitmap {
    int32_t length;      // bytes of the stream
    unsigned char* data; // the stream
};

// Compresses the bitmap (unchanged); bm_errno = 0.  Null when memory for the
// record is lacking.
CompBitmap* bm_CreateCompBitmapFromBitmap(const Bitmap* bm);
// Expands the stream into a new bitmap; bm_errno = 0.  Null when the stream
// is not a page in the format (bm_errno = errno's number then, 22 if none).
Bitmap* bm_CreateBitmapFromCompBitmap(const CompBitmap* cbm);
// Wraps bytes from malloc; the record takes them over.  bm_errno = 0.
CompBitmap* bm_CreateCompBitmapFromData(unsigned char* data, long length);
// Frees the data and the record (null ignored); bm_errno = 0.
void bm_DeleteCompBitmap(CompBitmap* cbm);

// ---- merge lists ---------------------------------------------------------------

enum : unsigned char {
    BM_MERGE_OVERLAY = 0,   // OR a compressed bitmap in at (x, y)
    BM_MERGE_CLEARRECT = 1, // whiten width x height at (x, y)
};

struct MergeItem {
    unsigned char kind;
    int32_t x;
    int32_t y;
    CompBitmap* overlay; // kind 0: owned by the item
    int32_t width;       // kind 1
    int32_t height;      // kind 1
};

struct MergeList {
    int32_t count;
    MergeItem* items; // null when count is 0
};

// Parses a serialized list (an empty string gives an empty list).  Truncated
// or unknown records end the parsing with bm_errno = 22; the list then holds
// the items before them.  Null only when memory for the list is lacking.
MergeList* bm_MergeListCreateFromData(const unsigned char* data, long length);
// 0 and a new byte string (malloc); -1 with bm_errno = 0 for a missing or
// empty list, -1 with errno's number when memory is lacking.
int bm_MergeListCreateDataFromList(const MergeList* ml, unsigned char** data, long* length);
// The item takes over cbm.  -1 with bm_errno = 22 when ml is missing.
int bm_MergeListAppendCompBitmap(MergeList* ml, int x, int y, CompBitmap* cbm);
// Compresses bm and frees it (also when compression fails); a missing list
// leaves bm to the caller (-1, bm_errno = 22).
int bm_MergeListAppendBitmap(MergeList* ml, int x, int y, Bitmap* bm);
int bm_MergeListAppendClearRect(MergeList* ml, int x, int y, int width, int height);
// Removes the last item; bm_errno = 22 (and -1) when ml is missing or empty.
int bm_MergeListDeleteLast(MergeList* ml);
int bm_MergeListGetCount(const MergeList* ml);
// Applies the items in order; -1 at the first overlay that does not expand.
int bm_MergeListToBitmap(const MergeList* ml, Bitmap* bm);
void bm_MergeListDelete(MergeList* ml);

// ---- scaling and reduction ---------------------------------------------------------

// Sizing modes of bm_CreateScaledBitmap; any other value takes the size as given.
enum : int {
    BM_SCALE_FIT = 1,       // fit inside width x height, keeping the shape
    BM_SCALE_WIDTH = 2,     // follow the width
    BM_SCALE_FIT_FAX = 3,   // fit, correcting for the fine fax pixel shape
    BM_SCALE_WIDTH_FAX = 4, // follow the width, correcting the pixel shape
};

// A new bitmap scaled from src (sampling up, voting down); bm_errno = 0.
// Sizes, given or computed, below 1 are refused (null, bm_errno = 22).
Bitmap* bm_CreateScaledBitmap(const Bitmap* src, int width, int height, int mode);
// Fixed reductions by count thresholds; bm_errno untouched on success.
Bitmap* bm_ReduceBitmap8(const Bitmap* src);
Bitmap* bm_ReduceBitmap4(const Bitmap* src);
Bitmap* bm_ReduceBitmap2(const Bitmap* src);
