// Scaling to a requested size (sampling up, voting down) and the fixed
// reductions by 8, 4 and 2 that make previews and small page views.
#include "bitmap/bitmap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Horizontal over vertical resolution of a fine fax page.
constexpr double K = 203.3 / 195.5;
constexpr long unit = 100000;

// ---- sizing ------------------------------------------------------------------

struct Sizing {
    long W, H;   // target size
    long xf, yf; // factors in 1/100,000
};

long factor(long target, long source) {
    return static_cast<long>(static_cast<double>(target) / source * unit);
}

long size_of(long f, long source) {
    return static_cast<long>(static_cast<double>(f) * source / unit);
}

Sizing size_for(const Bitmap* src, long W, long H, int mode) {
    const long w = src->width, h = src->height;
    Sizing s{W, H, factor(W, w), factor(H, h)};
    switch (mode) {
    case BM_SCALE_FIT:
        if (s.xf > s.yf) {
            s.xf = s.yf;
            s.W = size_of(s.yf, w);
        } else if (s.xf < s.yf) {
            s.yf = s.xf;
            s.H = size_of(s.xf, h);
        }
        break;
    case BM_SCALE_WIDTH:
        s.yf = s.xf;
        s.H = size_of(s.xf, h);
        break;
    case BM_SCALE_FIT_FAX:
        if (s.xf > s.yf) {
            s.xf = static_cast<long>(s.yf / K);
            s.W = size_of(s.xf, w);
        } else if (s.xf < s.yf) {
            s.yf = s.xf;
            s.H = size_of(s.yf, h);
            s.xf = static_cast<long>(s.yf / K);
            s.W = size_of(s.xf, w);
        }
        break;
    case BM_SCALE_WIDTH_FAX:
        s.yf = s.xf;
        s.H = size_of(s.yf, h);
        s.xf = static_cast<long>(s.xf / K);
        s.W = size_of(s.xf, w);
        break;
    default:
        return s;
    }
    s.xf = factor(s.W, w);
    s.yf = factor(s.H, h);
    return s;
}

// ---- sampling ------------------------------------------------------------------

struct Sampler {
    const Bitmap* src;
    Bitmap* dst;
    long xf, yf;
    int sx, sy;
    std::vector<long> column; // source column of each target column

    int pixel(long x, long y) const {
        return x < src->width && y < src->height
                   ? bm_GetTrustedPixel(src, static_cast<int>(x), static_cast<int>(y)) != 0
                   : 0;
    }
    // Black pixels of the sx x sy block at (x, y); outside counts as white.
    int count(long x, long y) const {
        int n = 0;
        for (int j = 0; j < sy; j++)
            for (int i = 0; i < sx; i++)
                n += pixel(x + i, y + j);
        return n;
    }
    void sample_row(int i, long o) {
        unsigned char* out = bm_row(dst, i);
        const bool vote = sx > 1 || sy > 1;
        const int area = sx * sy;
        for (int p = 0; p < dst->width; p++) {
            long r = column[p];
            int black = vote ? 2 * count(r, o) >= area : pixel(r, o);
            if (black) bm_SetTrustedPixelinLine(out, p);
        }
    }
    void run() {
        column.resize(dst->width);
        for (int p = 0; p < dst->width; p++)
            column[p] = static_cast<long>(static_cast<long long>(p) * unit / xf);
        const int stride = bm_stride(dst);
        long previous = -1;
        for (int i = 0; i < dst->height; i++) {
            long o = static_cast<long>(static_cast<long long>(i) * unit / yf);
            // A vertical vote reads different rows for every target row;
            // otherwise a repeated source row repeats the target row.
            if (sy == 1 && o == previous && i > 0) {
                memcpy(bm_row(dst, i), bm_row(dst, i - 1), stride);
                continue;
            }
            previous = o;
            if (sx == 1 && sy == 1 && (o >= src->height || row_white(o))) continue;
            sample_row(i, o);
        }
    }
    bool row_white(long o) const {
        const unsigned char* row = bm_row(src, static_cast<int>(o));
        const int stride = bm_stride(src);
        for (int k = 0; k < stride; k++)
            if (row[k]) return false;
        return true;
    }
};

// ---- reductions ------------------------------------------------------------------

struct Tables {
    unsigned char clut_8[65];
    unsigned char clut_4[17];
    unsigned char lookup_8[256];
    unsigned char lookup_4[16];
    unsigned char lookup_2[65536];
};

Tables tables;
std::once_flag tables_made;

int bits(unsigned v) {
    int n = 0;
    for (; v; v >>= 1)
        n += v & 1;
    return n;
}

void MkCluts() {
    Tables& t = tables;
    for (int n = 0; n <= 64; n++)
        t.clut_8[n] = n > 18;
    for (int n = 0; n <= 16; n++)
        t.clut_4[n] = n > 5;
    for (int v = 0; v < 256; v++)
        t.lookup_8[v] = static_cast<unsigned char>(bits(v));
    for (int v = 0; v < 16; v++)
        t.lookup_4[v] = static_cast<unsigned char>(bits(v));
    for (int top = 0; top < 256; top++)
        for (int bottom = 0; bottom < 256; bottom++) {
            unsigned char e = 0;
            for (int k = 0; k < 4; k++)
                if (bits((top >> (2 * k)) & 3) + bits((bottom >> (2 * k)) & 3) >= 2)
                    e |= static_cast<unsigned char>(1 << k);
            t.lookup_2[top * 256 + bottom] = e;
        }
}

const Tables& cluts() {
    std::call_once(tables_made, MkCluts);
    return tables;
}

// Writes one result row, least significant bit first, from its pixel values.
void mk_line(unsigned char* row, const unsigned char* values, int width) {
    for (int x = 0; x < width; x++)
        if (values[x]) bm_SetTrustedPixelinLine(row, x);
}

// Bits beyond the width stay zero in every bitmap the library makes.
void clear_tail(Bitmap* bm) {
    const int r = bm->width % 8;
    if (!r) return;
    const unsigned char keep = static_cast<unsigned char>(0xFF >> (8 - r));
    const int last = bm_stride(bm) - 1;
    for (int y = 0; y < bm->height; y++)
        bm_row(bm, y)[last] &= keep;
}

Bitmap* create_keeping_errno(int width, int height) {
    const int saved = bm_errno;
    Bitmap* bm = bm_CreateBitmap(width, height);
    if (bm) bm_errno = saved;
    return bm;
}

// Reduction by 8 or 4: counts over bands of rows, column groups of 8 or 4.
Bitmap* reduce_bands(const Bitmap* src, int f) {
    if (!src) {
        bm_errno = EINVAL;
        return nullptr;
    }
    Bitmap* dst = create_keeping_errno((src->width + f - 1) / f, (src->height + f - 1) / f);
    if (!dst) return nullptr;
    const Tables& t = cluts();
    const int stride = bm_stride(src);
    std::vector<int> n(dst->width + 2);
    std::vector<unsigned char> values(dst->width + 2);
    for (int band = 0; band < dst->height; band++) {
        std::fill(n.begin(), n.end(), 0);
        for (int y = band * f; y < src->height && y < (band + 1) * f; y++) {
            const unsigned char* row = bm_row(src, y);
            for (int k = 0; k < stride; k++) {
                if (f == 8) {
                    n[k] += t.lookup_8[row[k]];
                } else {
                    n[2 * k] += t.lookup_4[row[k] & 0x0F];
                    n[2 * k + 1] += t.lookup_4[row[k] >> 4];
                }
            }
        }
        for (int x = 0; x < dst->width; x++)
            values[x] = f == 8 ? t.clut_8[n[x]] : t.clut_4[n[x]];
        mk_line(bm_row(dst, band), values.data(), dst->width);
    }
    return dst;
}

} // namespace

Bitmap* bm_CreateScaledBitmap(const Bitmap* src, int width, int height, int mode) {
    if (!src || src->width < 1 || src->height < 1 || width < 1 || height < 1) {
        bm_errno = EINVAL;
        return nullptr;
    }
    Sizing s = size_for(src, width, height, mode);
    // Sizes and factors below 1 would divide by zero; no caller means them.
    if (s.W < 1 || s.H < 1 || s.W > INT32_MAX || s.H > INT32_MAX || s.xf < 1 || s.yf < 1) {
        bm_errno = EINVAL;
        return nullptr;
    }
    Bitmap* dst = bm_CreateBitmap(static_cast<int>(s.W), static_cast<int>(s.H));
    if (!dst) return nullptr;
    Sampler smp{src, dst, s.xf, s.yf, 1, 1, {}};
    smp.sx = static_cast<int>(static_cast<double>(src->width) / s.W);
    smp.sy = static_cast<int>(static_cast<double>(src->height) / s.H);
    if (smp.sx < 1) smp.sx = 1;
    if (smp.sy < 1) smp.sy = 1;
    smp.run();
    bm_errno = 0;
    return dst;
}

Bitmap* bm_ReduceBitmap8(const Bitmap* src) {
    return reduce_bands(src, 8);
}

Bitmap* bm_ReduceBitmap4(const Bitmap* src) {
    return reduce_bands(src, 4);
}

Bitmap* bm_ReduceBitmap2(const Bitmap* src) {
    if (!src) {
        bm_errno = EINVAL;
        return nullptr;
    }
    Bitmap* dst = create_keeping_errno((src->width + 1) / 2, (src->height + 1) / 2);
    if (!dst) return nullptr;
    const Tables& t = cluts();
    const int in_stride = bm_stride(src), out_stride = bm_stride(dst);
    // Pairs of rows; an odd last row has no partner and its result row stays white.
    for (int pair = 0; 2 * pair + 1 < src->height; pair++) {
        const unsigned char* top = bm_row(src, 2 * pair);
        const unsigned char* bottom = bm_row(src, 2 * pair + 1);
        unsigned char* out = bm_row(dst, pair);
        for (int j = 0; j < out_stride; j++) {
            int k = 2 * j;
            unsigned char v = t.lookup_2[top[k] * 256 + bottom[k]];
            if (k + 1 < in_stride) v |= t.lookup_2[top[k + 1] * 256 + bottom[k + 1]] << 4;
            out[j] = v;
        }
    }
    clear_tail(dst);
    return dst;
}
