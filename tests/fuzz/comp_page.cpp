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
    if (bm) {
        // Back to the stored form: the decoded page must be a sound bitmap.
        CompBitmap* again = bm_CreateCompBitmapFromBitmap(bm);
        bm_DeleteCompBitmap(again);
        bm_DeleteBitmap(bm);
    }
    bm_DeleteCompBitmap(cbm);
    return 0;
}
