// Pages per second of the receive path's chain: a received fine page of
// Modified Huffman decoded and compressed by MH2LZWRdStream (the
// post-processor's chain), with and without its bar code search, and by
// MH2BMRdStream under LZWRdStream (with BCRdStream before them), on a sparse
// (typed text) and a dense (one pixel in three black) page, beside
// libtiff's fax2tiff decoding the same code.  Not a test; run it by hand:
//   recv_chain_bench [pages]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/lib_comp.h"
#include "bench_stream.h"
#include "bitmap/bench/bench_page.h"
#include "mh/bench/tiff_g3.h"
#include "rcvstreams.h"
#include "sendstreams.h"
#include "sim/drvhost/drvsim.h"

namespace {

// The page as a line hands it over: an EOL before every line, first code
// bit in each byte's top bit.
std::vector<uint8_t> Code(const Bitmap* bm) {
    std::vector<uint8_t> out;
    MhPageCoder coder(1, MH_FMT_MSB_FIRST);
    unsigned char line[MH_MAX_LINE_CODE];
    for (int y = 0; y < bm->height; y++) {
        int n = coder.PutRow(bm_row(bm, y), line);
        out.insert(out.end(), line, line + n);
    }
    int n = mh_Rtc(MH_FMT_MSB_FIRST, line);
    out.insert(out.end(), line, line + n);
    return out;
}

QXPageStream* Received(const std::vector<uint8_t>& code) {
    drvsim::Page p;
    p.head.dwKind = QXPAGE_FAX;
    p.head.dwFine = 1;
    p.bytes = code;
    return new drvsim::MemPageStream({p});
}

// One page through the decoder alone; answers the bitmap bytes.
size_t Decode(const std::vector<uint8_t>& code) {
    MH2BMRdStream mh(Received(code), 4096, 4096, OS_INFINITE, MH_FMT_MSB_IN);
    if (mh.Create() != 0) std::exit(1);
    return bench::ReadPage(mh);
}

// One page through the post-processor's chain, with its blocks; answers
// the compressed bytes (and with out, puts them there).
size_t Chain(const std::vector<uint8_t>& code, bool barcodes,
             std::vector<uint8_t>* out = nullptr) {
    constexpr uint32_t block = 1 << 16;
    MH2LZWRdStream s(Received(code), block, 4096, OS_INFINITE, MH_FMT_MSB_IN, barcodes);
    if (s.Create() != 0) std::exit(1);
    size_t n = bench::ReadPage(s, out);
    char codes[5][28];
    s.PageBarcodes(codes);
    return n;
}

// The same through the two streams one above the other (and BCRdStream
// before the decoder with bar codes), as mhconv recv runs them.
size_t TwoStreams(const std::vector<uint8_t>& code, bool barcodes,
                  std::vector<uint8_t>* out = nullptr) {
    constexpr uint32_t block = 1 << 16;
    QXPageStream* source = Received(code);
    if (barcodes) source = new BCRdStream(source, MH_FMT_MSB_IN);
    auto* mh = new MH2BMRdStream(source, block, 4096, OS_INFINITE, MH_FMT_MSB_IN);
    if (mh->Create() != 0) std::exit(1);
    LZWRdStream lzw(mh, block, block, OS_INFINITE, 0);
    if (lzw.Create() != 0) std::exit(1);
    return bench::ReadPage(lzw, out);
}

// The page bitmap of a stored page.
std::vector<uint8_t> Plain(const std::vector<uint8_t>& z) {
    unsigned char* plain = nullptr;
    long n = 0;
    if (uncompress_mem_2_mem(z.data(), static_cast<long>(z.size()), &plain, &n) != 0)
        std::exit(1);
    std::vector<uint8_t> out(plain, plain + n);
    std::free(plain);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int pages = argc > 1 ? std::atoi(argv[1]) : 50;
    if (pages < 1) pages = 1;
    std::string base = "/tmp/recv_chain_bench." + std::to_string(getpid());
    struct {
        const char* name;
        Bitmap* bm;
    } samples[] = {{"sparse", bench::text_page(1)}, {"dense", bench::dense_page()}};
    // Each column: pages per second, and CPU milliseconds per page after the slash.
    std::printf("%-7s %10s %10s %14s %14s %14s %14s %14s %14s\n", "page", "MH bytes", ".Z bytes",
                "decode p/s/ms", "chain p/s/ms", "+barcode", "2 streams", "+BCRdStream",
                "fax2tiff");
    for (auto& s : samples) {
        std::vector<uint8_t> code = Code(s.bm);
        std::string mh = base + ".mh";
        drvsim::WriteFile(mh, code.data(), code.size());
        std::string cmd = "fax2tiff -M -o " + base + ".tif " + mh + " 2>/dev/null";
        // Both store the same page bitmap.
        std::vector<uint8_t> one, two;
        size_t stored = Chain(code, false, &one);
        TwoStreams(code, false, &two);
        if (Plain(one) != Plain(two)) std::exit(1);
        bench::Rate r[] = {bench::Run(pages, [&] { Decode(code); }),
                           bench::Run(pages, [&] { Chain(code, false); }),
                           bench::Run(pages, [&] { Chain(code, true); }),
                           bench::Run(pages, [&] { TwoStreams(code, false); }),
                           bench::Run(pages, [&] { TwoStreams(code, true); }),
                           bench::Run(
                               pages,
                               [&] {
                                   if (std::system(cmd.c_str()) != 0) std::exit(1);
                               },
                               true)};
        std::printf("%-7s %10zu %10zu", s.name, code.size(), stored);
        for (const bench::Rate& x : r)
            std::printf(" %8.0f/%5.1f", x.pages_per_s, x.cpu_ms);
        std::printf("\n");
        bm_DeleteBitmap(s.bm);
    }
    unlink((base + ".mh").c_str());
    unlink((base + ".tif").c_str());
    return 0;
}
