// mhconv: one stored page through the send path's coding chain, for tests
// and for looking at what a line would be given.
//
//   mhconv send [-n] [-x flags] [-H template] page.Z > page.mh
//
// The .Z page bitmap is expanded, the headline of the template is put before
// its lines and the page is coded as Modified Huffman (-n: normal
// resolution; -x: the stream format flags of a line driver, e.g. 2 for the
// first code bit in each byte's top bit).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qxtrace.h"
#include "sendstreams.h"

namespace {

int Usage() {
    std::fputs("usage: mhconv send [-n] [-x flags] [-H template] page.Z > page.mh\n", stderr);
    return 2;
}

int Fail(const char* what, uint32_t rc) {
    std::fprintf(stderr, "mhconv: %s: %s\n", what, ErrObj(rc).GetStr());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "send") != 0) return Usage();
    int fine = 1;
    uint32_t flags = 0;
    HeadlineBlock block{};
    optind = 2;
    int c;
    while ((c = getopt(argc, argv, "nx:H:")) != -1) {
        switch (c) {
        case 'n': fine = 0; break;
        case 'x': {
            char* end = nullptr;
            unsigned long v = std::strtoul(optarg, &end, 0);
            if (end == optarg || *end != '\0' || v > 0xffffffffUL) return Usage();
            flags = (uint32_t)v;
            break;
        }
        case 'H':
            if (std::strlen(optarg) >= sizeof block.headline) {
                std::fprintf(stderr, "mhconv: template longer than %zu characters\n",
                             sizeof block.headline - 1);
                return 2;
            }
            std::snprintf(block.headline, sizeof block.headline, "%s", optarg);
            break;
        default: return Usage();
        }
    }
    if (optind != argc - 1) return Usage();

    auto* file = new SimpleFileStream(argv[optind], 0, 0, 1, nullptr);
    auto* lzw = new LZWRdStream(file, 4096, 4096, OS_INFINITE, 1);
    uint32_t rc = lzw->Create();
    if (rc != 0) {
        delete lzw;
        return Fail("LZW stream", rc);
    }
    BM2MHRdStream mh(lzw, 4096, 4096, OS_INFINITE, fine, flags, 0);
    rc = mh.Create();
    if (rc != 0) return Fail("coding stream", rc);
    mh.SetHeadline(&block);

    int last = 0;
    tagQXPAGEHEAD head{};
    rc = mh.LastPage(&last, &head);
    if (rc != 0) return Fail(argv[optind], rc);
    if (last) return Fail(argv[optind], QXERR_PS_CORRUPTED);
    unsigned char buffer[4096];
    for (;;) {
        uint32_t got = 0;
        rc = mh.Read(buffer, sizeof buffer, &got);
        if (got > 0 && std::fwrite(buffer, 1, got, stdout) != got) {
            std::perror("mhconv: standard output");
            return 1;
        }
        if (rc != 0) break;
    }
    if (rc != QXERR_PS_EOP) return Fail(argv[optind], rc);
    if (std::fflush(stdout) != 0) {
        std::perror("mhconv: standard output");
        return 1;
    }
    return 0;
}
