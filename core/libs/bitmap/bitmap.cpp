// The page bitmap: creation, pixels, white margins, white-out and the two
// ways of placing one bitmap into another.
#include "bitmap/bitmap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

int bm_errno = 0;

namespace {

struct ShiftMap {
    unsigned char v[8][256][2];
};
struct InvByte {
    unsigned char v[256];
};

constexpr ShiftMap make_shift_map() {
    ShiftMap m{};
    for (int s = 0; s < 8; s++)
        for (int v = 0; v < 256; v++) {
            unsigned w = static_cast<unsigned>(v) << s;
            m.v[s][v][0] = static_cast<unsigned char>(w & 0xFF);
            m.v[s][v][1] = static_cast<unsigned char>(w >> 8);
        }
    return m;
}

constexpr InvByte make_inv_byte() {
    InvByte t{};
    for (int v = 0; v < 256; v++) {
        unsigned r = 0;
        for (int b = 0; b < 8; b++)
            if (v & (1 << b)) r |= 0x80u >> b;
        t.v[v] = static_cast<unsigned char>(r);
    }
    return t;
}

constexpr ShiftMap shift_map_data = make_shift_map();
constexpr InvByte inv_byte_data = make_inv_byte();

constexpr int spare_bytes = 4;

// The rows follow the two header words directly: the block is the stored form.
static_assert(sizeof(Bitmap) == 8);

bool inside(const Bitmap* bm, int x, int y) {
    return x >= 0 && y >= 0 && x < bm->width && y < bm->height;
}

bool row_is_white(const unsigned char* row, int stride) {
    for (int i = 0; i < stride; i++)
        if (row[i]) return false;
    return true;
}

// The part of src that lands on dst at (x, y): w x h pixels.
struct Clip {
    int w, h;
};

Clip clip(const Bitmap* dst, int x, int y, const Bitmap* src) {
    long w = src->width < static_cast<long>(dst->width) - x ? src->width
                                                            : static_cast<long>(dst->width) - x;
    long h = src->height < static_cast<long>(dst->height) - y ? src->height
                                                              : static_cast<long>(dst->height) - y;
    return {static_cast<int>(w), static_cast<int>(h)};
}

// A position left of or above the page would put the byte arithmetic before
// the row; such placements (only ever from damaged or foreign data) go pixel
// by pixel over the part that lies on the page.
void place_by_pixels(Bitmap* dst, int x, int y, const Bitmap* src, bool overwrite) {
    int x0 = x < 0 ? -x : 0, y0 = y < 0 ? -y : 0;
    for (int sy = y0; sy < src->height && static_cast<long>(y) + sy < dst->height; sy++) {
        const unsigned char* in = bm_row(src, sy);
        unsigned char* out = bm_row(dst, y + sy);
        for (int sx = x0; sx < src->width && static_cast<long>(x) + sx < dst->width; sx++) {
            if (bm_GetTrustedPixelinLine(in, sx))
                bm_SetTrustedPixelinLine(out, x + sx);
            else if (overwrite)
                bm_UnSetTrustedPixelinLine(out, x + sx);
        }
    }
}

void merge_rows(Bitmap* dst, int x, int y, const Bitmap* src, Clip c) {
    const int s = x % 8;
    const int n = (c.w + 7) / 8;
    const int r = c.w % 8;
    const unsigned char mask = r ? static_cast<unsigned char>(0xFF >> (8 - r)) : 0xFF;
    const bool spill = s + r > 8 || r == 0;
    const auto& sm = shift_map_data.v[s];
    for (int i = 0; i < c.h; i++) {
        unsigned char* d = bm_row(dst, y + i) + x / 8;
        const unsigned char* v = bm_row(src, i);
        if (s == 0) {
            for (int k = 0; k < n - 1; k++)
                *d++ |= v[k];
        } else {
            for (int k = 0; k < n - 1; k++) {
                d[0] |= sm[v[k]][0];
                d++;
                d[0] |= sm[v[k]][1];
            }
        }
        unsigned char last = v[n - 1] & mask;
        d[0] |= sm[last][0];
        if (spill) d[1] |= sm[last][1];
    }
}

} // namespace

const unsigned char (&shift_map)[8][256][2] = shift_map_data.v;
const unsigned char (&bm_InvByte)[256] = inv_byte_data.v;

Bitmap* bm_CreateBitmap(int width, int height) {
    if (width < 0 || height < 0) {
        bm_errno = EINVAL;
        return nullptr;
    }
    size_t stride = (static_cast<size_t>(width) + 7) / 8;
    size_t size = sizeof(Bitmap) + stride * static_cast<size_t>(height) + spare_bytes;
    errno = 0;
    auto* bm = static_cast<Bitmap*>(calloc(1, size));
    if (!bm) {
        bm_errno = errno ? errno : ENOMEM;
        return nullptr;
    }
    bm->width = width;
    bm->height = height;
    return bm;
}

Bitmap* bm_CreateDefaultPaperBitmap() {
    return bm_CreateBitmap(bm_DefaultPaperWidth(), bm_DefaultPaperHeight());
}

void bm_DeleteBitmap(Bitmap* bm) {
    free(bm);
    bm_errno = 0;
}

int bm_DefaultPaperWidth() {
    return 1728;
}

int bm_DefaultPaperHeight() {
    return 2286;
}

int bm_GetPixel(const Bitmap* bm, int x, int y) {
    return inside(bm, x, y) ? bm_GetTrustedPixel(bm, x, y) : 0;
}

void bm_SetPixel(Bitmap* bm, int x, int y) {
    if (inside(bm, x, y)) bm_SetTrustedPixel(bm, x, y);
}

void bm_UnSetPixel(Bitmap* bm, int x, int y) {
    if (inside(bm, x, y)) bm_UnSetTrustedPixel(bm, x, y);
}

void bm_PutPixel(Bitmap* bm, int x, int y, int value) {
    if (value)
        bm_SetPixel(bm, x, y);
    else
        bm_UnSetPixel(bm, x, y);
}

int bm_GetWhiteAtTop(const Bitmap* bm, int limit) {
    const int n = limit < bm->height ? limit : bm->height, stride = bm_stride(bm);
    int count = 0;
    while (count < n && row_is_white(bm_row(bm, count), stride))
        count++;
    return count;
}

int bm_GetWhiteAtBottom(const Bitmap* bm, int limit) {
    const int n = limit < bm->height ? limit : bm->height, stride = bm_stride(bm);
    int count = 0;
    while (count < n && row_is_white(bm_row(bm, bm->height - 1 - count), stride))
        count++;
    return count;
}

void bm_DelRect(Bitmap* bm, int x, int y, int w, int h) {
    // Only the part on the page can change; clipping first keeps a huge
    // rectangle from a merge list from taking forever.
    long x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    long x1 = static_cast<long>(x) + w, y1 = static_cast<long>(y) + h;
    if (x1 > bm->width) x1 = bm->width;
    if (y1 > bm->height) y1 = bm->height;
    for (long yy = y0; yy < y1; yy++) {
        unsigned char* line = bm_row(bm, static_cast<int>(yy));
        for (long xx = x0; xx < x1; xx++)
            bm_UnSetTrustedPixelinLine(line, static_cast<int>(xx));
    }
}

int bm_MergeBitmap(Bitmap* dst, int x, int y, const Bitmap* src) {
    bm_errno = 0;
    if (x < 0 || y < 0) {
        place_by_pixels(dst, x, y, src, false);
        return 0;
    }
    Clip c = clip(dst, x, y, src);
    if (c.w <= 0 || c.h <= 0) return 0;
    merge_rows(dst, x, y, src, c);
    return 0;
}

int bm_CopyBitmap(Bitmap* dst, int x, int y, const Bitmap* src) {
    bm_errno = 0;
    if (x < 0 || y < 0) {
        place_by_pixels(dst, x, y, src, x % 8 == 0);
        return 0;
    }
    Clip c = clip(dst, x, y, src);
    if (c.w <= 0 || c.h <= 0) return 0;
    if (x % 8 != 0) {
        merge_rows(dst, x, y, src, c);
        return 0;
    }
    const size_t n = (static_cast<size_t>(c.w) + 7) / 8;
    for (int i = 0; i < c.h; i++)
        memcpy(bm_row(dst, y + i) + x / 8, bm_row(src, i), n);
    return 0;
}
