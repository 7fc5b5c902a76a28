// Throughput of the line side's converting streams: the SFF reader turning
// an SFF document of three fine pages into line coding, and the plain
// converting copy of the same pages, beside memcpy.  4096-byte buffers, as
// linekernel builds its streams.  Not a test; run it by hand:
//   genlib_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sff.h"
#include "sim/drvhost/drvsim.h"

using drvsim::MemPageStream;
using drvsim::Page;

namespace {

// A fine page of 2286 lines: text-like lines of 30 to 60 bytes, every
// fourth line white.
std::vector<uint8_t> sff_page_records(unsigned seed) {
    std::vector<uint8_t> r;
    for (int line = 0; line < 2286; ++line) {
        if (line % 4 == 3) {
            r.push_back(217);
            continue;
        }
        uint8_t n = static_cast<uint8_t>(30 + (seed + line * 13) % 31);
        r.push_back(n);
        for (int i = 0; i < n; ++i)
            r.push_back(static_cast<uint8_t>(seed * 31 + line * 7 + i));
    }
    return r;
}

std::vector<uint8_t> sff_document(const std::vector<std::vector<uint8_t>>& pages) {
    std::vector<uint8_t> d = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < pages.size(); ++i) {
        uint8_t h[18] = {254, 16, 1, 0, 0, 0, 0xC0, 0x06};
        d.insert(d.end(), h, h + 18);
        d.insert(d.end(), pages[i].begin(), pages[i].end());
    }
    d.push_back(254);
    d.push_back(0);
    return d;
}

double drain(CVTRdStream* s, size_t* bytes) {
    auto t0 = std::chrono::steady_clock::now();
    if (s->Create() != 0) exit(1);
    uint8_t buf[4096];
    for (;;) {
        int last = 0;
        tagQXPAGEHEAD h{};
        if (s->LastPage(&last, &h) != 0) exit(1);
        if (last) break;
        uint32_t n = 0, rc;
        while ((rc = s->Read(buf, sizeof(buf), &n)) == 0)
            *bytes += n;
        if (rc != QXERR_PS_EOP) exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<std::vector<uint8_t>> recs = {sff_page_records(1), sff_page_records(2),
                                              sff_page_records(3)};
    std::vector<uint8_t> doc = sff_document(recs);
    double t_sff = 0, t_copy = 0, t_mem = 0;
    size_t in_sff = 0, in_copy = 0, out_bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        Page p;
        p.bytes = doc;
        SFF2MHRdStream sff(new MemPageStream({p}), 4096, 4096, 10000);
        t_sff += drain(&sff, &out_bytes);
        in_sff += doc.size();

        std::vector<Page> pages(3);
        for (int i = 0; i < 3; ++i)
            pages[i].bytes = recs[i];
        CVTRdStream copy(new MemPageStream(pages), 4096, 4096, 10000);
        size_t n = 0;
        t_copy += drain(&copy, &n);
        in_copy += n;

        std::vector<uint8_t> dst(doc.size());
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), doc.data(), doc.size());
        t_mem += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (dst[0] != 'S') return 1;
    }
    const double mb = 1024.0 * 1024.0;
    printf("document: 3 fine pages, %zu bytes SFF, %zu bytes line coding per round, %d rounds\n",
           doc.size(), out_bytes / rounds, rounds);
    printf("SFF2MHRdStream  %8.1f MB/s (SFF read)\n", in_sff / mb / t_sff);
    printf("CVTRdStream copy %7.1f MB/s\n", in_copy / mb / t_copy);
    printf("memcpy          %8.1f MB/s\n", in_sff / mb / t_mem);
    return 0;
}
