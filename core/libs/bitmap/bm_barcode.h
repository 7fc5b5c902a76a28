// Barcodes for fax pages (Industrial 2 of 5 with a check digit, an optional
// header line above the bars and a text line below them) and the copy of
// a rectangle of a page bitmap.
#pragma once

#include "bitmap/bitmap.h"

// Digits 0..9, count of them; text is the human-readable line ("%s-%d" with
// the check digit when show_check is set); header may be null.  Null with
// bm_errno = 22 for a missing argument or a value outside 0..9, or with
// errno's number when memory is lacking.
Bitmap* bm_CreateBarcodeBitmap(const int* digits, int count, const char* text, const char* header,
                               int show_check);
// The digits of "%ld"; the text line shows the number, "-" and the check
// digit.  Negative numbers have no barcode (null, bm_errno = 22).
Bitmap* bm_CreateBarcodeBitmapFromLong(long number, const char* header);
// One digit a character; the text line is the string decoded in pairs
// (two digits d1 d2 give the character 32 + 10 * d1 + d2).  A character
// that is not a digit gives null with bm_errno = 22.
Bitmap* bm_CreateBarcodeBitmapFromString(const char* digits, const char* header);
// The check digit of the data digits (weights 3 and 1 from the right).
int bm_BarcodeCheckDigit(const int* digits, int count);

// A new width x height bitmap holding the rectangle of src at (x, y); what
// lies outside src stays white.  Null when it cannot be made (bm_errno =
// errno's number, 22 for a missing source or a size below 1); bm_errno = 0
// on success.
Bitmap* bm_CreateSubBitmap(const Bitmap* src, int x, int y, int width, int height);
