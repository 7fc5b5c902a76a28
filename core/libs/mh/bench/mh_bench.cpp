// Pages per second of the line coder and the row decoder on a sparse (typed
// text) and a dense (one pixel in three black at random) fine page, beside
// libtiff's one-dimensional fax coder and decoder on the same page in the
// same run.  Not a test; run it by hand:
//   mh_bench [pages]
#include "bitmap/bench/bench_page.h"
#include "mh/bench/tiff_g3.h"
#include "mh/mh.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::seconds_since;
using Clock = std::chrono::steady_clock;


std::vector<unsigned char> code(const Bitmap* bm) {
    std::vector<unsigned char> out;
    out.reserve(1 << 20);
    MhPageCoder coder(1, MH_FMT_MSB_FIRST);
    unsigned char buf[MH_MAX_LINE_CODE];
    for (int y = 0; y < bm->height; y++) {
        int n = coder.PutRow(bm_row(bm, y), buf);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

uint32_t count_row(void* ctx, const unsigned char*) {
    ++*static_cast<long*>(ctx);
    return 0;
}

long decode(const std::vector<unsigned char>& data) {
    MhDecoder d;
    mh_DecoderInit(&d, MH_FMT_MSB_IN, data.data(), data.size());
    long rows = 0;
    MhPageCount count;
    mh_DecodePage(&d, 1, count_row, &rows, &count);
    return rows;
}

long tiff_decode(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) exit(1);
    uint32_t h = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    unsigned char line[216];
    long rows = 0;
    for (uint32_t y = 0; y < h; y++)
        rows += TIFFReadScanline(t, line, y) >= 0;
    TIFFClose(t);
    return rows;
}

template <class F> double rate(int pages, F f) {
    auto t0 = Clock::now();
    for (int i = 0; i < pages; i++)
        f();
    return pages / seconds_since(t0);
}

} // namespace

int main(int argc, char** argv) {
    int pages = argc > 1 ? atoi(argv[1]) : 50;
    if (pages < 1) pages = 1;
    std::string path = "/tmp/mh_bench." + std::to_string(getpid()) + ".tif";
    struct {
        const char* name;
        Bitmap* bm;
    } samples[] = {{"sparse", bench::text_page(1)}, {"dense", bench::dense_page()}};
    printf("%-7s %10s %12s %12s %14s %14s\n", "page", "MH bytes", "code p/s", "decode p/s",
           "libtiff code", "libtiff decode");
    for (auto& s : samples) {
        std::vector<unsigned char> data = code(s.bm);
        if (decode(data) != s.bm->height) {
            fprintf(stderr, "%s: the page does not decode to its rows\n", s.name);
            return 1;
        }
        double c = rate(pages, [&] { code(s.bm); });
        double d = rate(pages, [&] { decode(data); });
        double tc = rate(pages, [&] { bench::tiff_code(s.bm, path); });
        double td = rate(pages, [&] { tiff_decode(path); });
        printf("%-7s %10zu %12.0f %12.0f %14.0f %14.0f\n", s.name, data.size(), c, d, tc, td);
        bm_DeleteBitmap(s.bm);
    }
    unlink(path.c_str());
    return 0;
}
