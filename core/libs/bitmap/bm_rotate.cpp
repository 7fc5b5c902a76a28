#include "bitmap/bm_rotate.h"

#include <cerrno>
#include <cstring>

namespace {

Bitmap* fresh(const Bitmap* bm, int width, int height) {
    if (!bm) {
        bm_errno = EINVAL;
        return nullptr;
    }
    return bm_CreateBitmap(width, height);
}

// A quarter turn: every set source pixel (x, y) goes to to(x, y); a zero
// source byte passes its eight pixels at once.
template <typename To> Bitmap* quarter(const Bitmap* bm, To to) {
    Bitmap* out = fresh(bm, bm ? bm->height : 0, bm ? bm->width : 0);
    if (!out) return nullptr;
    const int stride = bm_stride(bm);
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* row = bm_row(bm, y);
        for (int b = 0; b < stride; b++) {
            unsigned v = row[b];
            if (v == 0) continue;
            for (int bit = 0; bit < 8 && b * 8 + bit < bm->width; bit++) {
                if (!(v & (1u << bit))) continue;
                int nx, ny;
                to(b * 8 + bit, y, &nx, &ny);
                bm_SetTrustedPixel(out, nx, ny);
            }
        }
    }
    bm_errno = 0;
    return out;
}

} // namespace

Bitmap* bm_RotateBitmap0(const Bitmap* bm) {
    Bitmap* out = fresh(bm, bm ? bm->width : 0, bm ? bm->height : 0);
    if (!out) return nullptr;
    memcpy(bm_row(out, 0), bm_row(bm, 0), static_cast<size_t>(bm_stride(bm)) * bm->height);
    bm_errno = 0;
    return out;
}

Bitmap* bm_RotateBitmap90(const Bitmap* bm) {
    const int h = bm ? bm->height : 0;
    return quarter(bm, [h](int x, int y, int* nx, int* ny) {
        *nx = h - 1 - y;
        *ny = x;
    });
}

Bitmap* bm_RotateBitmap270(const Bitmap* bm) {
    const int w = bm ? bm->width : 0;
    return quarter(bm, [w](int x, int y, int* nx, int* ny) {
        *nx = y;
        *ny = w - 1 - x;
    });
}

Bitmap* bm_RotateBitmap180(const Bitmap* bm) {
    Bitmap* out = fresh(bm, bm ? bm->width : 0, bm ? bm->height : 0);
    if (!out) return nullptr;
    const int stride = bm_stride(bm);
    const int spare = (8 - bm->width % 8) % 8;
    for (int y = 0; y < bm->height; y++) {
        const unsigned char* src = bm_row(bm, bm->height - 1 - y);
        unsigned char* dst = bm_row(out, y);
        for (int b = 0; b < stride; b++) dst[b] = bm_InvByte[src[stride - 1 - b]];
        // The spare bits of the source's last byte are now at the row's
        // start: move the row down by their number.
        if (spare) {
            for (int b = 0; b < stride; b++) {
                unsigned next = b + 1 < stride ? dst[b + 1] : 0;
                dst[b] = static_cast<unsigned char>((dst[b] >> spare) | (next << (8 - spare)));
            }
        }
    }
    bm_errno = 0;
    return out;
}

Bitmap* bm_RotateBitmapAny(const Bitmap* bm, int degrees) {
    switch (degrees) {
    case 90:
        return bm_RotateBitmap90(bm);
    case 180:
        return bm_RotateBitmap180(bm);
    case 270:
        return bm_RotateBitmap270(bm);
    default:
        return bm_RotateBitmap0(bm);
    }
}
