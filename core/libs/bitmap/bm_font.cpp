// Text into page bitmaps with the built-in fonts; the glyphs themselves are
// made at build time from outline fonts (fontgen).
#include "bitmap/bm_font.h"

#include <algorithm>

const BitmapFont* const bm_AllFonts[2][2][2] = {
    {{&bm_BMS10, &bm_BMS10K}, {&bm_BMS10B, &bm_BMS10BK}},
    {{&bm_BMS12, &bm_BMS12K}, {&bm_BMS12B, &bm_BMS12BK}},
};

namespace {

const BitmapFont* font(int size, int weight, int slant) {
    if (size < 0 || size > 1 || weight < 0 || weight > 1 || slant < 0 || slant > 1) return nullptr;
    return bm_AllFonts[size][weight][slant];
}

const Bitmap* glyph(const BitmapFont* f, char c) {
    return f->glyph[static_cast<unsigned char>(c)];
}

} // namespace

int bm_PrintToBitmap(Bitmap* bm, int x, int y, int size, int weight, int slant, const char* text) {
    const BitmapFont* f = font(size, weight, slant);
    if (!bm || !f) {
        bm_errno = 22;
        return bm ? std::min(x, static_cast<int>(bm->width)) : x;
    }
    long end = x;
    for (const char* p = text ? text : ""; *p; p++) {
        const Bitmap* g = glyph(f, *p);
        if (end < bm->width) bm_MergeBitmap(bm, static_cast<int>(end), y, g);
        end += g->width;
    }
    bm_errno = 0;
    return static_cast<int>(std::min<long>(end, bm->width));
}

int bm_PrintStringLength(int size, int weight, int slant, const char* text) {
    const BitmapFont* f = font(size, weight, slant);
    long width = 0;
    if (f && text)
        for (const char* p = text; *p; p++)
            width += glyph(f, *p)->width;
    return static_cast<int>(std::min<long>(width, 0x7FFFFFFF));
}

int bm_PrintStringHeight(int size, int weight, int slant, const char* text) {
    const BitmapFont* f = font(size, weight, slant);
    int height = 0;
    if (f && text)
        for (const char* p = text; *p; p++)
            height = std::max(height, static_cast<int>(glyph(f, *p)->height));
    return height;
}
