// PCL raster output of pageprint (LaserJet and DeskJet types 2 to 7) and
// the row coders it uses.
#pragma once

#include <cstdio>

#include "bitmap/bitmap.h"

// Printable page of a printer type and paper in dots (300 dpi for PCL,
// 200-dpi units for PostScript); false for an unknown pair.
bool hpjet_get_pagedimensions(int type, int paper, int* width, int* height);
bool ps_get_pagedimensions(int paper, int* width, int* height);

// PCL compression method 2 (PackBits) of n bytes; answers the coded length
// (at most n + n / 127 + 1).
int pcl_mode2compress(const unsigned char* row, int n, unsigned char* out);
// PCL compression method 3 (delta row) of n bytes against the seed row,
// which it brings up to date; answers the coded length (at most 2n + n / 255 + 8).
int pcl_mode3compress(const unsigned char* row, unsigned char* seed, int n, unsigned char* out);
// A row of n bytes (n > 0, its last byte not zero) as raster segments split
// at long white gaps, each placed with the cursor; answers the length.
// `out` holds at least 2n + 64 bytes.
int pcl_mode1compress(const unsigned char* row, int n, unsigned char* out);

void hpjet_init(FILE* out);
void hpjet_print_page(FILE* out, int type, int paper, const Bitmap* bm);
void hpjet_formfeed(FILE* out);
void hpjet_end(FILE* out);

// PostScript of one page printed c x p (200-dpi units) with the printable
// height H of the paper.
void ps_print_page(FILE* out, int type, int H, int c, int p, const Bitmap* bm);
