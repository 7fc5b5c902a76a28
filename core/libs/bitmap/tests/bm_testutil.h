// Shared helpers of the page bitmap tests: pattern pages, block
// comparison, files and outside programs.
#pragma once

#include "bitmap/bitmap.h"
#include "sim/simproc.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bmt {

using Bytes = std::vector<unsigned char>;

struct BitmapFree {
    void operator()(Bitmap* bm) const { bm_DeleteBitmap(bm); }
};
struct CompFree {
    void operator()(CompBitmap* c) const { bm_DeleteCompBitmap(c); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapFree>;
using CompPtr = std::unique_ptr<CompBitmap, CompFree>;

inline size_t block_size(const Bitmap* bm) {
    return 8 + static_cast<size_t>(bm_stride(bm)) * bm->height + 4;
}

// Header, rows and spare bytes compared byte by byte.
inline bool same_block(const Bitmap* a, const Bitmap* b) {
    return a->width == b->width && a->height == b->height && memcmp(a, b, block_size(a)) == 0;
}

inline bool same_pixels(const Bitmap* a, const Bitmap* b) {
    if (a->width != b->width || a->height != b->height) return false;
    for (int y = 0; y < a->height; y++)
        for (int x = 0; x < a->width; x++)
            if (!bm_GetPixel(a, x, y) != !bm_GetPixel(b, x, y)) return false;
    return true;
}

// Random black pixels with the given share in percent.
inline BitmapPtr random_bitmap(int w, int h, int percent, unsigned seed) {
    BitmapPtr bm(bm_CreateBitmap(w, h));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 99);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (d(rng) < percent) bm_SetPixel(bm.get(), x, y);
    return bm;
}

// Something like a typed page: lines of "letters" with white between.
inline BitmapPtr text_page(int w = 1728, int h = 2286, unsigned seed = 7) {
    BitmapPtr bm(bm_CreateBitmap(w, h));
    std::mt19937 rng(seed);
    for (int line = 150; line + 30 < h - 150; line += 48)
        for (int x = 100; x + 20 < w - 100; x += 22) {
            if (rng() % 7 == 0) continue; // a blank between words
            unsigned glyph = rng();
            for (int gy = 0; gy < 28; gy++)
                for (int gx = 0; gx < 18; gx++)
                    if ((glyph >> ((gx / 3 + gy / 5 * 6) % 32)) & 1)
                        bm_SetPixel(bm.get(), x + gx, line + gy);
        }
    return bm;
}

// The payload of the stored form: header big-endian, rows, four zeros.
inline Bytes payload(const Bitmap* bm) {
    Bytes p(block_size(bm));
    memcpy(p.data(), bm, p.size());
    for (int i = 0; i < 2; i++) {
        uint32_t v = static_cast<uint32_t>(i ? bm->height : bm->width);
        p[4 * i] = static_cast<unsigned char>(v >> 24);
        p[4 * i + 1] = static_cast<unsigned char>(v >> 16);
        p[4 * i + 2] = static_cast<unsigned char>(v >> 8);
        p[4 * i + 3] = static_cast<unsigned char>(v);
    }
    return p;
}

inline Bytes comp_bytes(const CompBitmap* c) {
    return Bytes(c->data, c->data + c->length);
}

// A CompBitmap that owns a copy of the bytes.
inline CompPtr comp_from(const Bytes& b) {
    auto* data = static_cast<unsigned char*>(malloc(b.size() ? b.size() : 1));
    if (!b.empty()) memcpy(data, b.data(), b.size());
    return CompPtr(bm_CreateCompBitmapFromData(data, static_cast<long>(b.size())));
}

inline void write_file(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program with stdin and stdout on files (no shell); its exit status.
inline int run_program(const std::vector<std::string>& argv, const std::string& in,
                       const std::string& out) {
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private temporary directory, removed at the end of the test.
struct TempDir {
    std::string path = sim::make_temp_dir();
    ~TempDir() { sim::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

} // namespace bmt
