// Pages per second of the send path's coding chain: a stored page (.Z page
// bitmap) expanded by LZWRdStream and coded by BM2MHRdStream under a
// headline, on a sparse (typed text) and a dense (one pixel in three black)
// fine page, beside libtiff's one-dimensional fax coder on the same page in
// the same run.  Not a test; run it by hand:
//   send_chain_bench [pages]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/lib_comp.h"
#include "bench_stream.h"
#include "bitmap/bench/bench_page.h"
#include "mh/bench/tiff_g3.h"
#include "sendstreams.h"
#include "sim/drvhost/drvsim.h"

namespace {

// The page as stored: width and height most significant byte first, the
// rows, all in the .Z format.
std::vector<uint8_t> Stored(const Bitmap* bm) {
    std::vector<uint8_t> plain;
    for (uint32_t v : {(uint32_t)bm->width, (uint32_t)bm->height})
        for (int s = 24; s >= 0; s -= 8)
            plain.push_back((uint8_t)(v >> s));
    const uint8_t* rows = bm_row(bm, 0);
    plain.insert(plain.end(), rows, rows + (size_t)bm->height * bm_stride(bm));
    unsigned char* z = nullptr;
    long n = 0;
    if (compress_mem_2_mem(plain.data(), (long)plain.size(), &z, &n) != 0) std::exit(1);
    std::vector<uint8_t> out(z, z + n);
    std::free(z);
    return out;
}

// One page through the chain; answers the coded bytes.
size_t Chain(const std::vector<uint8_t>& stored) {
    drvsim::Page p;
    p.bytes = stored;
    auto* lzw = new LZWRdStream(new drvsim::MemPageStream({p}), kSendChainBlock, kSendChainBlock,
                                OS_INFINITE, 1);
    if (lzw->Create() != 0) std::exit(1);
    BM2MHRdStream mh(lzw, kSendChainBlock, kSendChainBlock, OS_INFINITE, 1, 0, 0);
    if (mh.Create() != 0) std::exit(1);
    HeadlineBlock b{};
    std::snprintf(b.headline, sizeof b.headline, "FROM $T$ TO $R$ $D$ PAGE $p$/$P$");
    std::snprintf(b.stationid, sizeof b.stationid, "+49 30 1234");
    std::snprintf(b.empfnr, sizeof b.empfnr, "0891234");
    mh.SetHeadline(&b);
    return bench::ReadPage(mh);
}

} // namespace

int main(int argc, char** argv) {
    int pages = argc > 1 ? std::atoi(argv[1]) : 50;
    if (pages < 1) pages = 1;
    std::string path = "/tmp/send_chain_bench." + std::to_string(getpid()) + ".tif";
    struct {
        const char* name;
        Bitmap* bm;
    } samples[] = {{"sparse", bench::text_page(1)}, {"dense", bench::dense_page()}};
    // Each column: pages per second, and CPU milliseconds per page after the slash.
    std::printf("%-7s %10s %10s %14s %14s\n", "page", ".Z bytes", "MH bytes", "chain p/s/ms",
                "libtiff G3");
    for (auto& s : samples) {
        std::vector<uint8_t> stored = Stored(s.bm);
        size_t coded = Chain(stored);
        bench::Rate c = bench::Run(pages, [&] { Chain(stored); });
        bench::Rate t = bench::Run(pages, [&] { bench::tiff_code(s.bm, path); });
        std::printf("%-7s %10zu %10zu %8.0f/%5.1f %8.0f/%5.1f\n", s.name, stored.size(), coded,
                    c.pages_per_s, c.cpu_ms, t.pages_per_s, t.cpu_ms);
        bm_DeleteBitmap(s.bm);
    }
    unlink(path.c_str());
    return 0;
}
