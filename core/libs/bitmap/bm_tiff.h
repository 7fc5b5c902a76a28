// Page bitmaps as bilevel TIFF files, through libtiff: the writer makes a
// single-page file or one page of a multi-page file built up call by call,
// the reader takes one page of any bilevel, grey, palette or RGB TIFF.
//
// Both switch libtiff's error and warning handlers off for the whole process;
// the result and bm_errno tell what went wrong.
#pragma once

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
