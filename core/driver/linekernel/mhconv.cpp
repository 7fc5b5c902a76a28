// mhconv: one page through the line's coding chains, for tests and for
// looking at what a line would be given or what it received.
//
//   mhconv send [-n] [-x flags] [-H template] page.Z > page.mh
//   mhconv recv [-x flags] [-n] [-b] page.mh > page.Z
//
// send: the .Z page bitmap is expanded, the headline of the template is put
// before its lines and the page is coded as Modified Huffman (-n: normal
// resolution; -x: the stream format flags of a line driver, e.g. 2 for the
// first code bit in each byte's top bit).
// recv: a received page of Modified Huffman is decoded into a page bitmap
// and compressed (-x 4: the first code bit is each byte's top bit; -n: the
// page came in normal resolution; -b: bar codes are looked for first and
// each found is written to standard error as "BARCODE: <digits>").
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qxtrace.h"
#include "rcvstreams.h"
#include "sendstreams.h"

namespace {

int Usage() {
    std::fputs("usage: mhconv send [-n] [-x flags] [-H template] page.Z > page.mh\n"
               "       mhconv recv [-x flags] [-n] [-b] page.mh > page.Z\n",
               stderr);
    return 2;
}

bool Flags(const char* text, uint32_t* flags) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > 0xffffffffUL) return false;
    *flags = (uint32_t)v;
    return true;
}

int Fail(const char* what, uint32_t rc) {
    char text[512];
    std::fprintf(stderr, "mhconv: %s: %s\n", what, ErrorText(rc, text, sizeof text));
    return 1;
}

// The page of a stream to standard output; answers the page's end code.
uint32_t CopyPage(QXPageStream* s) {
    unsigned char buffer[4096];
    uint32_t rc;
    for (;;) {
        uint32_t got = 0;
        rc = s->Read(buffer, sizeof buffer, &got);
        if (got > 0 && std::fwrite(buffer, 1, got, stdout) != got) return QXSysError(errno);
        if (rc != 0) break;
    }
    if (std::fflush(stdout) != 0) return QXSysError(errno);
    return rc;
}

int Send(int argc, char** argv) {
    int fine = 1;
    uint32_t flags = 0;
    HeadlineBlock block{};
    int c;
    while ((c = getopt(argc, argv, "nx:H:")) != -1) {
        switch (c) {
        case 'n': fine = 0; break;
        case 'x':
            if (!Flags(optarg, &flags)) return Usage();
            break;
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
    auto* lzw = new LZWRdStream(file, kSendChainBlock, kSendChainBlock, OS_INFINITE, 1);
    uint32_t rc = lzw->Create();
    if (rc != 0) {
        delete lzw;
        return Fail("LZW stream", rc);
    }
    BM2MHRdStream mh(lzw, kSendChainBlock, kSendChainBlock, OS_INFINITE, fine, flags, 0);
    rc = mh.Create();
    if (rc != 0) return Fail("coding stream", rc);
    mh.SetHeadline(&block);

    int last = 0;
    tagQXPAGEHEAD head{};
    rc = mh.LastPage(&last, &head);
    if (rc != 0) return Fail(argv[optind], rc);
    if (last) return Fail(argv[optind], QXERR_PS_CORRUPTED);
    rc = CopyPage(&mh);
    if (rc != QXERR_PS_EOP) return Fail(argv[optind], rc);
    return 0;
}

int Recv(int argc, char** argv) {
    uint32_t flags = 0;
    bool barcodes = false;
    tagQXPAGEHEAD head{};
    head.dwKind = QXPAGE_FAX;
    head.dwFine = 1;
    int c;
    while ((c = getopt(argc, argv, "x:nb")) != -1) {
        switch (c) {
        case 'x':
            if (!Flags(optarg, &flags)) return Usage();
            break;
        case 'n': head.dwFine = 0; break;
        case 'b': barcodes = true; break;
        default: return Usage();
        }
    }
    if (optind != argc - 1) return Usage();

    QXPageStream* source = new SimpleFileStream(argv[optind], 0, 0, 1, &head);
    if (barcodes) source = new BCRdStream(source, flags);
    auto* mh = new MH2BMRdStream(source, 4096, 4096, OS_INFINITE, flags);
    uint32_t rc = mh->Create();
    if (rc != 0) {
        delete mh;
        return Fail("decoding stream", rc);
    }
    LZWRdStream lzw(mh, 4096, 4096, OS_INFINITE, 0);
    if ((rc = lzw.Create()) != 0) return Fail("LZW stream", rc);
    int last = 0;
    tagQXPAGEHEAD got{};
    rc = lzw.LastPage(&last, &got);
    if (rc != 0) return Fail(argv[optind], rc);
    if (last) return Fail(argv[optind], QXERR_PS_CORRUPTED);
    for (const auto& code : got.szBarcode)
        if (barcodes && code[0] != '\0') std::fprintf(stderr, "BARCODE: %.27s\n", code);
    rc = CopyPage(&lzw);
    if (rc != QXERR_PS_EOP) return Fail(argv[optind], rc);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    optind = 2;
    if (argc >= 2 && std::strcmp(argv[1], "send") == 0) return Send(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "recv") == 0) return Recv(argc, argv);
    return Usage();
}
