// Helpers of the print filter tests: a private working directory, stored
// page files made from bitmaps, print jobs, and running a filter.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "sim/simproc.h"

namespace printtest {

struct Dir {
    std::string path = sim::make_temp_dir();
    Dir() { mkdir((path + "/e").c_str(), 0755); }
    ~Dir() { sim::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes bm as a stored page file (the .Z compressed page bitmap).
inline void write_page(const Bitmap* bm, const std::string& path) {
    CompBitmap* c = bm_CreateCompBitmapFromBitmap(bm);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(c->data, 1, c->length, f);
    fclose(f);
    bm_DeleteCompBitmap(c);
}

// A page with black bars and blocks in a pattern that no two rows share
// everywhere (rows of many kinds: blank, short, long, repeated).
inline Bitmap* drawn_page(int width, int height) {
    Bitmap* bm = bm_CreateBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        if (y % 97 < 5) continue; // white bands
        for (int x = 0; x < width; ++x) {
            bool on = (y / 40 % 3 == 0 && x < 200) ||                 // blocks at the left
                      ((x * 7 + y * 3) % 101 < 9 && y % 200 < 120) || // slanted stripes
                      (x > width - 300 && x < width - 250) ||         // a bar at the right
                      (y > height - 60 && x % 64 < 32);               // a comb at the bottom
            if (on) bm_SetTrustedPixel(bm, x, y);
        }
    }
    return bm;
}

// Runs a command line in the directory; answers its exit status.
inline int run(const std::string& dir, const std::string& cmd) {
    std::string full = "cd '" + dir + "' && QUORIXRPCPORT=1 " + cmd;
    int st = std::system(full.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string slurp(const std::string& path) {
    return sim::read_file(path);
}

// A raw PBM (P4) as a page bitmap, pixels least significant bit first.
inline Bitmap* read_pbm(const std::string& path) {
    std::string s = slurp(path);
    std::istringstream in(s);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    in.get();
    if (magic != "P4" || w < 1 || h < 1) return nullptr;
    size_t at = static_cast<size_t>(in.tellg());
    Bitmap* bm = bm_CreateBitmap(w, h);
    int stride = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < stride; ++i) {
            size_t p = at + static_cast<size_t>(y) * stride + i;
            bm_row(bm, y)[i] = p < s.size() ? bm_InvByte[static_cast<unsigned char>(s[p])] : 0;
        }
    return bm;
}

// Rows [y0, y0 + bm->height) of big against bm: the first differing row, or -1.
inline int first_difference(const Bitmap* big, int y0, const Bitmap* bm) {
    for (int y = 0; y < bm->height; ++y) {
        for (int x = 0; x < bm->width; ++x) {
            int want = bm_GetPixel(bm, x, y) != 0;
            int got = bm_GetPixel(big, x, y0 + y) != 0;
            if (want != got) return y;
        }
    }
    return -1;
}

inline bool rows_white(const Bitmap* bm, int y0, int y1) {
    for (int y = y0; y < y1 && y < bm->height; ++y)
        for (int i = 0; i < bm_stride(bm); ++i)
            if (bm_row(bm, y)[i]) return false;
    return true;
}

} // namespace printtest
