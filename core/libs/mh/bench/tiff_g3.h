// The pages and the yardstick of the coding benches: a dense page (one
// pixel in three black) and libtiff's one-dimensional fax coder.
#pragma once

#include "bitmap/bitmap.h"

#include <tiffio.h>

#include <cstdlib>
#include <random>
#include <string>

namespace bench {

inline Bitmap* dense_page() {
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    std::mt19937 rng(3);
    for (int y = 0; y < bm->height; y++)
        for (int x = 0; x < bm->width; x++)
            if (rng() % 3 == 0) bm_SetPixel(bm, x, y);
    return bm;
}

inline void tiff_code(const Bitmap* bm, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) std::exit(1);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, bm->width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, bm->height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bm->height);
    unsigned char line[216];
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* row = bm_row(bm, y);
        for (int i = 0; i < 216; i++)
            line[i] = bm_InvByte[row[i]];
        TIFFWriteScanline(t, line, y);
    }
    TIFFClose(t);
}

} // namespace bench
