// The compressed-page decoder: stored page bytes to a page bitmap.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* copy = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    CompBitmap* cbm = bm_CreateCompBitmapFromData(copy, static_cast<long>(size));
    if (!cbm) {
        free(copy);
        return 0;
    }
    Bitmap* bm = bm_CreateBitmapFromCompBitmap(cbm);
    // Back to the stored form: the decoded page must be a sound bitmap.  A
    // short stream makes a page of the size its header claims, white where
    // the stream ended: pages beyond a few megabytes (a fine A4 page is half
    // of one) go back only in part, or the coder's time would be all the
    // target measures.
    if (bm && static_cast<long>(bm_stride(bm)) * bm->height > (4L << 20)) {
        bm->height = static_cast<int32_t>((4L << 20) / bm_stride(bm));
    }
    if (bm) {
        CompBitmap* again = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteCompBitmap(again);
        bm_DeleteBitmap(bm);
    }
    bm_DeleteCompBitmap(cbm);
    return 0;
}
