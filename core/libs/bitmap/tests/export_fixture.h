// Helpers of the export tests: a temporary folder, outside tools run over
// it, sample pages and PNM files (the common ground with netpbm, poppler and
// Ghostscript).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"

namespace exporttest {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qxexportXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct Output {
    int rc;
    std::string out;
};

// Runs a test command (built from the test's own temporary paths) and
// collects its standard output and error.
inline Output run(const std::string& cmd) {
    Output r{-1, ""};
    FILE* p = popen(("{ " + cmd + "; } 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline bool pixel(const Bitmap* bm, int x, int y) {
    return bm_GetPixel(const_cast<Bitmap*>(bm), x, y);
}

// A page that looks like text: short black bars in lines, a frame, and a
// few single pixels at the edges where bit-order faults show first.
inline Bitmap* make_page(int w, int h, unsigned seed = 1) {
    Bitmap* bm = bm_CreateBitmap(w, h);
    unsigned s = seed;
    auto next = [&s] { return s = s * 1103515245u + 12345u, (s >> 16) & 0x7FFF; };
    for (int y = 40; y + 20 < h; y += 36)
        for (int x = 60; x + 40 < w;) {
            int len = 8 + next() % 40;
            for (int yy = y; yy < y + 18; yy++)
                for (int xx = x; xx < x + len && xx < w; xx++)
                    if (next() % 8) bm_SetPixel(bm, xx, yy);
            x += len + 6 + next() % 10;
        }
    for (int x = 0; x < w; x++)
        bm_SetPixel(bm, x, 0), bm_SetPixel(bm, x, h - 1);
    for (int y = 0; y < h; y++)
        bm_SetPixel(bm, 0, y), bm_SetPixel(bm, w - 1, y);
    bm_SetPixel(bm, 1, 1);
    bm_SetPixel(bm, 9, 2);
    return bm;
}

// Number of pixels in which two bitmaps differ; -1 when the sizes differ.
inline long differing(const Bitmap* a, const Bitmap* b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return -1;
    long n = 0;
    for (int y = 0; y < a->height; y++)
        for (int x = 0; x < a->width; x++)
            n += pixel(a, x, y) != pixel(b, x, y);
    return n;
}

inline void write_pbm(const Bitmap* bm, const std::string& path) {
    std::string data = "P4\n" + std::to_string(bm->width) + " " + std::to_string(bm->height) + "\n";
    for (int y = 0; y < bm->height; y++) {
        unsigned char byte = 0;
        for (int x = 0; x < bm->width; x++) {
            if (pixel(bm, x, y)) byte |= static_cast<unsigned char>(0x80 >> (x % 8));
            if (x % 8 == 7 || x + 1 == bm->width) data += static_cast<char>(byte), byte = 0;
        }
    }
    spit(path, data);
}

// Any PNM (P1 to P6) as a bitmap: black where the value is below half.
inline Bitmap* read_pnm(const std::string& path) {
    std::string d = slurp(path);
    size_t pos = 0;
    auto skip = [&] {
        while (pos < d.size() && (isspace(static_cast<unsigned char>(d[pos])) || d[pos] == '#')) {
            if (d[pos] == '#')
                while (pos < d.size() && d[pos] != '\n')
                    pos++;
            else
                pos++;
        }
    };
    auto number = [&] {
        skip();
        long v = 0;
        while (pos < d.size() && isdigit(static_cast<unsigned char>(d[pos])))
            v = v * 10 + (d[pos++] - '0');
        return v;
    };
    if (d.size() < 3 || d[0] != 'P') return nullptr;
    int kind = d[1] - '0';
    pos = 2;
    int w = static_cast<int>(number()), h = static_cast<int>(number());
    long maxval = (kind == 1 || kind == 4) ? 1 : number();
    pos++;
    Bitmap* bm = bm_CreateBitmap(w, h);
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool black = false;
            if (kind == 4) {
                size_t at = pos + static_cast<size_t>(y) * ((w + 7) / 8) + x / 8;
                black = at < d.size() && (static_cast<unsigned char>(d[at]) >> (7 - x % 8) & 1);
            } else if (kind >= 5) {
                long sum = 0;
                for (int c = 0; c < channels; c++) {
                    size_t at = pos + (static_cast<size_t>(y) * w + x) * channels + c;
                    sum += at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
                }
                black = sum * 2 < maxval * channels;
            } else {
                long sum = 0;
                for (int c = 0; c < channels; c++)
                    sum += number();
                black = kind == 1 ? sum != 0 : sum * 2 < maxval * channels;
            }
            if (black) bm_SetPixel(bm, x, y);
        }
    }
    return bm;
}

struct BitmapPtr {
    Bitmap* p;
    explicit BitmapPtr(Bitmap* b = nullptr) : p(b) {}
    ~BitmapPtr() { bm_DeleteBitmap(p); }
    BitmapPtr(const BitmapPtr&) = delete;
    BitmapPtr& operator=(const BitmapPtr&) = delete;
    Bitmap* get() const { return p; }
    Bitmap* operator->() const { return p; }
    explicit operator bool() const { return p; }
};

} // namespace exporttest
