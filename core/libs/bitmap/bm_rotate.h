// Turning a page bitmap by a quarter, a half or three quarters; each answers
// a new bitmap (null and bm_errno = errno's number when memory is lacking,
// 22 for a missing source) and leaves the source as it is.
#pragma once

#include "bitmap/bitmap.h"

Bitmap* bm_RotateBitmap0(const Bitmap* bm);   // a copy
Bitmap* bm_RotateBitmap90(const Bitmap* bm);  // clockwise: (x, y) -> (h - 1 - y, x)
Bitmap* bm_RotateBitmap180(const Bitmap* bm); // (x, y) -> (w - 1 - x, h - 1 - y)
Bitmap* bm_RotateBitmap270(const Bitmap* bm); // counter-clockwise: (x, y) -> (y, w - 1 - x)
// 90, 180 or 270 degrees; any other value copies.
Bitmap* bm_RotateBitmapAny(const Bitmap* bm, int degrees);
