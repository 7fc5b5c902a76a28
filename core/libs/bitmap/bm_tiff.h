// Page bitmaps as bilevel TIFF files, through libtiff: the writer makes a
// single-page file or one page of a multi-page file built up call by call,
// the reader takes one page of any bilevel, grey, palette or RGB TIFF.
//
// Both switch libtiff's error and warning handlers off for the whole process;
// the result and bm_errno tell what went wrong.
#pragma once

#include <cstddef>
#include <vector>

struct Bitmap;

// Compression flags of the writer; the highest set bit wins.
enum : int {
    BM_TIFF_RLE = 0x01,      // CCITT modified Huffman (compression 2)
    BM_TIFF_PACKBITS = 0x02, // 32773
    BM_TIFF_G3 = 0x04,       // 3
    BM_TIFF_G4 = 0x08,       // 4
    BM_TIFF_LZW = 0x10,      // 5
    BM_TIFF_JPEG = 0x20,     // 7
};

// What the writer puts into every page besides the image: its resolution
// (dots per inch) and its Software tag.
constexpr float BM_TIFF_XRES = 203.3f, BM_TIFF_YRES = 195.5f;
constexpr const char* BM_TIFF_SOFTWARE = "Quorix";

// Error numbers of the reader (any other value in bm_errno is errno's).
enum : int {
    BM_TIFF_ERR_BITS = 10002,   // bits per sample not supported for the image kind
    BM_TIFF_ERR_READ = 10003,   // colour map missing or a failed scanline read
    BM_TIFF_ERR_LAYOUT = 10004, // planar configuration, photometric or samples per pixel
    BM_TIFF_ERR_NOMEM = 10005,  // no memory for the bitmap
    BM_TIFF_ERR_NOPAGE = 10006, // the requested page does not exist
};

// Writes bm to name.  *pagenr <= 0: a single-page file (pagenr untouched).
// *pagenr = p >= 1: bm becomes page p (and, when cut, p + 1 ...) of the file,
// which is created for p = 1 and appended to otherwise; on return *pagenr is
// the last page written.  pageheight > 0 cuts the bitmap into pages of that
// many rows, the last one filled up with white unless pageheight is 65535.
// The four strings (never null, may be empty) go into the file's first page.
// fillorder != 0 stores bytes least significant bit first.
// 0 on success, -1 with bm_errno set.
int bm_WriteBitmapToTiffFileM(const Bitmap* bm, const char* name, int flags, int* pagenr,
                              int totalpages, const char* docname, const char* artist,
                              const char* hostcomputer, const char* description, int fillorder,
                              int pageheight);
int bm_WriteBitmapToTiffFile(const Bitmap* bm, const char* name, int flags);

// Reads one page.  *pagenr <= 0: the first directory; p >= 1: directory
// p - 1, and *pagenr becomes the page's PageNumber + 1 when it has one.  The
// four buffers (bufsize bytes each, may be the same buffer) receive the texts
// that the page carries.  Pages at 98 or 100 dpi vertically come back with
// every row doubled.  No bitmap and bm_errno set on failure.
Bitmap* bm_CreateBitmapFromTiffFileM(const char* name, int* pagenr, char* docname, char* artist,
                                     char* hostcomputer, char* description, int bufsize);
Bitmap* bm_CreateBitmapFromTiffFile(const char* name);

// ---- copying pages between files (pageconv) -------------------------------

// Writes a page read for copying as page pagenr >= 1 of totalpages into a
// TIFF open for writing (TIFFOpen or TIFFClientOpen), with the tags and
// compression of bm_WriteBitmapToTiffFileM (Group 4 data as it stands), and
// then its directory.  0, or -1 with bm_errno set.
struct TiffPage;
typedef struct tiff TIFF;
int bm_WriteTiffPage(TIFF* tif, const TiffPage& page, int flags, int pagenr, int totalpages);

// Number of directories of a TIFF file; -1 with bm_errno set.
int bm_TiffPageCount(const char* name);

// One page read for copying it into another file.
struct TiffPage {
    Bitmap* bm = nullptr;            // the page, owned by the caller; or null and:
    std::vector<unsigned char> g4;   // its Group 4 strip, when it passes as it stands, or
    std::vector<unsigned char> rows; // its rows, min-is-white, most significant bit first
    int width = 0, height = 0;
};

// Writes a page read for copying as bm_WriteBitmapToTiffFileM writes its
// bitmap (no texts, fill order 0, no cutting); Group 4 data as it stands.
int bm_WriteTiffPageToFileM(const TiffPage& page, const char* name, int flags, int* pagenr,
                            int totalpages);

// Page p >= 1 of a TIFF file, read as bm_CreateBitmapFromTiffFileM reads it
// but without its page-number report (a copy numbers its pages anew).  With
// g4_ok, a page whose Group 4 strip shows exactly the bitmap the reader
// would make (one strip, min-is-white, most significant bit first, no rows
// to double) comes back as that strip instead; with rows_ok, another
// bilevel page without rows to double comes back as its rows in TIFF order
// (spared turning every byte into the bitmap's order and back).  0, or -1
// with bm_errno set.
int bm_ReadTiffPageForCopy(const char* name, int page, bool g4_ok, TiffPage& out,
                           bool rows_ok = false);
// Whether page p >= 1 would come back from bm_ReadTiffPageForCopy as its
// Group 4 strip, with its size; reads its directory only.  false with
// bm_errno set when the page cannot be read, else bm_errno 0.
bool bm_TiffPagePasses(const char* name, int page, int* width, int* height);
