// Pieces of device streams for pagebuild's tests, and stored pages read back.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"

namespace pbtest {

// A bitmap block of width x height with the given pixels black.
inline std::string bitmap_block(long w, long h, const std::vector<std::pair<int, int>>& black) {
    long stride = (w + 7) / 8;
    std::string rows(stride * h, '\0');
    for (auto [x, y] : black)
        rows[y * stride + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return "BINARY_DATA=" + std::to_string(stride * h) + " " + std::to_string(w) + " " +
           std::to_string(h) + "\n" + rows;
}

inline std::string text_block(const std::string& t) {
    return "ASCII_DATA=" + std::to_string(t.size()) + "\n" + t;
}

const std::string page_end = "END_PAGE=1\nINIT_SPECIAL_BARCODE=1\nINIT_ATTACH_DOC=1\n";
const std::string doc_end = "END_DOC=1\nINIT_PHONE=1\nINIT_RECEIVERGROUP=1\n";

// A stored page (the compressed form) as a bitmap; null when it is none.
inline Bitmap* stored_bitmap(const char* data, size_t length) {
    if (length == 0) return nullptr;
    auto* copy = static_cast<unsigned char*>(malloc(length));
    memcpy(copy, data, length);
    CompBitmap* c = bm_CreateCompBitmapFromData(copy, static_cast<long>(length));
    Bitmap* bm = bm_CreateBitmapFromCompBitmap(c);
    bm_DeleteCompBitmap(c);
    return bm;
}

} // namespace pbtest
