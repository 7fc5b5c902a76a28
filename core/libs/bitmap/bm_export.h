// Page bitmaps for other software: Encapsulated PostScript with a preview,
// XBM text and GIF.  Each writes the whole file and answers 0, or -1 with
// bm_errno set (a partial file then stays behind).
#pragma once

struct Bitmap;

// EPS flags.
enum : int {
    BM_EPS_RUNLENGTH = 0x01, // image data run-length coded, decoded in the file
    BM_EPS_DOSBINARY = 0x02, // 30-byte binary header and a TIFF preview after the PostScript
};

// QUORIX_EPSINVERT set (any value) inverts the comment-line preview.
// The run coder's state is process-wide: one EPS file at a time per process.
int bm_WriteBitmapToEpsFile(const Bitmap* bm, const char* name, int flags);
int bm_WriteBitmapToXbmFile(const Bitmap* bm, const char* name);
// Reads an XBM file (8-bit char or 16-bit short data).  Null with bm_errno
// set on failure: errno's number when it cannot be opened, 22 when invalid.
Bitmap* bm_CreateBitmapFromXbmFile(const char* path);
int bm_WriteBitmapToGifFile(const Bitmap* bm, const char* name);
