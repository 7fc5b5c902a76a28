// Page bitmap as XBM text for X11 tools.  XBM keeps the bitmap's own bit
// order (least significant bit = leftmost pixel), so the rows go out as
// they are in memory.
#include "bitmap/bm_export.h"

#include <cerrno>
#include <cstdio>

#include "bitmap/bitmap.h"

int bm_WriteBitmapToXbmFile(const Bitmap* bm, const char* name) {
    if (!bm || !name) {
        bm_errno = EINVAL;
        return -1;
    }
    FILE* f = fopen(name, "w");
    if (!f) {
        bm_errno = errno;
        return -1;
    }
    fprintf(f, "#define bitmap_width %d\n", bm->width);
    fprintf(f, "#define bitmap_height %d\n", bm->height);
    fprintf(f, "static unsigned char bitmap_bits[] = {");
    const long stride = (bm->width + 7) / 8;
    const long total = stride * bm->height;
    for (long i = 0; i < total; i++) {
        if (i % 16 == 0) fputc('\n', f);
        fprintf(f, "0x%02x", bm_row(bm, static_cast<int>(i / stride))[i % stride]);
        if (i + 1 < total) fputc(',', f);
    }
    fprintf(f, "};\n");
    fflush(f);
    int failed = ferror(f);
    int err = errno ? errno : EIO;
    if (fclose(f) != 0 && !failed) {
        failed = 1;
        err = errno ? errno : EIO;
    }
    if (failed) {
        bm_errno = err;
        return -1;
    }
    bm_errno = 0;
    return 0;
}
