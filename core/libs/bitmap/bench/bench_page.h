// What the bitmap benchmarks measure on: a page that looks like typed text
// (lines of short black bars), and the clock.
#pragma once

#include <chrono>

#include "bitmap/bitmap.h"

namespace bench {

inline Bitmap* text_page(unsigned seed) {
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    unsigned s = seed;
    auto next = [&s] { return s = s * 1103515245u + 12345u, (s >> 16) & 0x7FFF; };
    for (int y = 150; y + 20 < bm->height - 150; y += 40)
        for (int x = 100; x + 40 < bm->width - 100;) {
            int len = 8 + next() % 40;
            for (int yy = y; yy < y + 18; yy++)
                for (int xx = x; xx < x + len; xx++)
                    if (next() % 6) bm_SetPixel(bm, xx, yy);
            x += len + 6 + next() % 14;
        }
    return bm;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace bench
