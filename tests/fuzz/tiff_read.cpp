// The TIFF reader, every page of the file.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>

#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    std::string path = input_file(data, size, ".tif");
    if (path.empty()) return 0;
    for (int page = 1; page <= 4; ++page) {
        int nr = page;
        char text[256];
        Bitmap* bm = bm_CreateBitmapFromTiffFileM(path.c_str(), &nr, text, text, text, text,
                                                  sizeof(text));
        if (!bm) break;
        bm_DeleteBitmap(bm);
    }
    std::remove(path.c_str());
    return 0;
}
