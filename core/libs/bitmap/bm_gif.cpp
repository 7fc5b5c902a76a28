// Page bitmap as a two-colour GIF through gd: black at index 0, white at 1.
#include "bitmap/bm_export.h"

#include <cerrno>
#include <cstdio>

#include <gd.h>

#include "bitmap/bitmap.h"

namespace {

void FixBits(gdImagePtr im, const Bitmap* bm) {
    const int black = gdImageColorAllocate(im, 0, 0, 0);
    const int white = gdImageColorAllocate(im, 255, 255, 255);
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* row = bm_row(bm, y);
        for (int x = 0; x < bm->width; x++)
            im->pixels[y][x] =
                static_cast<unsigned char>(row[x >> 3] >> (x & 7) & 1 ? black : white);
    }
}

} // namespace

int bm_WriteBitmapToGifFile(const Bitmap* bm, const char* name) {
    bm_errno = 0;
    if (!bm || !name || bm->width < 1 || bm->height < 1) {
        bm_errno = EINVAL;
        return -1;
    }
    FILE* f = fopen(name, "wb");
    if (!f) {
        bm_errno = errno;
        perror("fopen ");
        return -1;
    }
    gdImagePtr im = gdImageCreate(bm->width, bm->height);
    if (!im) {
        bm_errno = errno ? errno : ENOMEM;
        perror("gdImageCreate ");
        fclose(f);
        return -1;
    }
    FixBits(im, bm);
    gdImageGif(im, f);
    fflush(f);
    if (ferror(f)) {
        bm_errno = errno ? errno : EIO;
        perror("gdImageGif ");
    }
    gdImageDestroy(im);
    if (fclose(f) != 0 && !bm_errno) bm_errno = errno ? errno : EIO;
    return bm_errno ? -1 : 0;
}
