// The page store of the fax page viewers: one page, turned as asked, and
// its reductions by 2, 4 and 8; rows of it as character cells; and the
// graphics terminals (kind 0 none, 1 97801, 2 VGA, which this platform
// never has) on which the page is shown as a picture.
#pragma once

#include "bitmap/bitmap.h"
#include "proto/alpha.h"

#include <rpc/rpc.h>

namespace tc_bitmap {

// Longest side of a page the viewers take; larger claims are refused
// before anything is allocated.
constexpr int MAX_SIDE = 16384;

// 0 loaded; 1 failed.  After a failure AplInt_LoadError() names the
// message: "err.display_bitmap.too_large.labelString" for a page beyond
// MAX_SIDE, "err.display_bitmap.load.labelString" otherwise.
int AplInt_ReadOrigBitmap(const a_get_page_i* request, CLIENT* clnt, int rotation);
const char* AplInt_LoadError();
// The same for page data already at hand (the data stay the caller's).
int AplInt_StoreOrigBitmap(const unsigned char* data, long length, int rotation);
void AplInt_DestroyOrigBitmap();

// Level 0 the reduction by 8, 1 by 4, 2 by 2, 3 and above the page itself.
const Bitmap* SetResolution(int level);
int AplInt_GetMaxLines(int level);
int AplInt_GetMaxPixels(int level);
// One pixel row as `length` cells: blanks, from byte 80 of the buffer
// their attributes (black or white).  A row beyond the page leaves the
// buffer as it is.
void AplInt_FillImageLine(unsigned char* buffer, int level, int row, int left, int length,
                          unsigned char black, unsigned char white);
// 8 x the byte index of the first black byte in rows row .. row + rows - 1
// (0 when there is none).
int AplInt_GetStartOfLine(int level, int row, int rows);
void AplInt_AdjustStart(int* left, int* top, int view_width, int view_height, int width,
                        int height);

// Terminal graphics.
void AplInt_InitTerm(int kind);
void AplInt_ExitTerm(int kind);
void AplInt_GetDisplayRegion(int* column, int* row, int* width, int* height, int kind);
void AplInt_GetCharMax(int* width, int* height, int kind);
void AplInt_GetTermString(char* buffer, int kind);
int AplInt_InitBitmapDisplay(int kind);
void AplInt_ExitBitmapDisplay(int kind);
void AplInt_ClearDisplayRegion(int kind);
int AplInt_ShowBitmap(int left, int top, int width, int height, int level, int limit, int kind);

// The configured 97801 variant (1 "97801_512", 2 "97801_1024", 0 none).
extern int terminal_variant;

} // namespace tc_bitmap
