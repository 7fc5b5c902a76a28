// Sample data of the .Z codec's tests and benchmark: a fax-like page as the
// bitmap library stores it and base64-like text, both from fixed seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zsample {

using Bytes = std::vector<unsigned char>;

inline uint64_t next(uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

inline void put_be32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// A fax page as the bitmap library stores it: width and height in network
// order, then the rows; lines of text-like glyph runs on white.
inline Bytes fax_page(int width = 1728, int height = 2286) {
    int row_bytes = (width + 7) / 8;
    Bytes page(8 + (size_t)height * row_bytes, 0);
    put_be32(page.data(), (uint32_t)width);
    put_be32(page.data() + 4, (uint32_t)height);
    uint64_t s = 0x9e3779b97f4a7c15ULL;
    // Glyphs 8 pixels wide: a few stroke patterns, each kept for 3 rows.
    static const unsigned char strokes[8] = {0x00, 0x18, 0x3c, 0x7e, 0x66, 0xc3, 0xff, 0x81};
    unsigned char glyphs[64][20];
    for (auto& g : glyphs)
        for (int r = 0; r < 20; r++)
            g[r] = r % 3 ? g[r - 1] : strokes[next(s) % 8];
    for (int y = 150; y + 32 < height - 150; y += 32) {
        int glyph[128];
        for (int& g : glyph)
            g = next(s) % 6 == 0 ? -1 : (int)(next(s) % 64);
        for (int r = 0; r < 20; r++) {
            unsigned char* row = page.data() + 8 + (size_t)(y + r) * row_bytes;
            for (int x = 12; x < row_bytes - 12; x++) {
                int g = glyph[(x - 12) % 128];
                if (g >= 0) row[x] = glyphs[g][r];
            }
        }
    }
    return page;
}

// What "head -c N /dev/urandom | base64" gives, from a fixed seed.
inline Bytes random_text(size_t size) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes text(size);
    uint64_t s = 0x2545f4914f6cdd1dULL;
    for (size_t i = 0; i < size; i++)
        text[i] = (i % 77 == 76) ? '\n' : abc[next(s) & 63];
    return text;
}

} // namespace zsample
