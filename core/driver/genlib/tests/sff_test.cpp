// SFF documents: the sending wrapper's headers and the reader's tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mh/mh.h"
#include "qxtrace.h"
#include "sff.h"
#include "sim/drvhost/drvsim.h"

using drvsim::MemPageStream;
using drvsim::Page;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kEol = {0x00, 0x80};
const Bytes kWhite = {0xB2, 0x59, 0x01, 0x00, 0x80};
const Bytes kEnd = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80};

Bytes doc_header() {
    return {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
Bytes page_header(bool fine) {
    return {254, 16, uint8_t(fine), 0, 0, 0, 0xC0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}
Bytes times(const Bytes& b, int n) {
    Bytes r;
    while (n-- > 0)
        r.insert(r.end(), b.begin(), b.end());
    return r;
}

struct Received {
    uint32_t rc;
    std::vector<Page> pages;
    std::string trace;
};

Received receive(const Bytes& sff, uint32_t chunk = 0) {
    drvsim::StdioSession session(nullptr);
    g_pSession = &session;
    Page p;
    p.bytes = sff;
    Received r;
    {
        SFF2MHRdStream s(new MemPageStream({p}, chunk), 256, 64, 5000);
        r.rc = s.Create();
        if (r.rc == 0) r.rc = drvsim::ReadAllPages(&s, &r.pages);
    }
    g_pSession = nullptr;
    r.trace = session.Text();
    return r;
}

} // namespace

TEST(SFF2MHRdStream, TokensBecomeLineCoding) {
    Bytes line3 = {0x11, 0x22, 0x33};
    Bytes l216(216, 0x5A), l100(100, 0x6B);
    Bytes sff = cat({doc_header(),
                     page_header(true),
                     {3},
                     line3,
                     {217},
                     {253},
                     {0, 216, 0},
                     l216,
                     {0, 100, 0},
                     l100,
                     {255, 3, 254, 254, 254},
                     page_header(false),
                     {1, 0x44},
                     {254, 0}});
    Received r = receive(sff, 7);
    ASSERT_EQ(r.rc, 0u);
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[0].head.dwFine, 1);
    EXPECT_EQ(r.pages[1].head.dwFine, 0);
    Bytes want =
        cat({line3, kEol, times(kWhite, 1), times(kWhite, 37), l216, kEol, l100, kEol, kEnd});
    EXPECT_EQ(r.pages[0].bytes, want);
    EXPECT_EQ(r.pages[1].bytes, cat({{0x44}, kEol, kEnd}));
    EXPECT_NE(r.trace.find("*\n"), std::string::npos);
    EXPECT_NE(r.trace.find("corrupted sff (len = 100)!\n"), std::string::npos);
}

// A received page decodes into exactly the rows the SFF page holds: the
// end of the page makes no row of its own.
TEST(SFF2MHRdStream, DecodedPageHasTheRowsOfTheSffPage) {
    // A row of 1728 white pixels: make-up 1728 (010011011), terminating 0
    // (00110101), as SFF carries it (first bit in the lowest bit).
    Bytes white = {0xB2, 0x59, 0x01};
    Bytes sff = cat({doc_header(), page_header(true), {3}, white, {3}, white, {219},
                     {254, 0}});
    Received r = receive(sff);
    ASSERT_EQ(r.rc, 0u);
    ASSERT_EQ(r.pages.size(), 1u);
    const Bytes& mh = r.pages[0].bytes;
    MhDecoder d;
    mh_DecoderInit(&d, 0, mh.data(), mh.size());
    MhPageCount count;
    int rows = 0;
    auto sink = [](void* ctx, const unsigned char*) -> uint32_t {
        ++*static_cast<int*>(ctx);
        return 0;
    };
    ASSERT_EQ(mh_DecodePage(&d, 1, sink, &rows, &count), 0u);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(count.bad, 0u);
}

TEST(SFF2MHRdStream, OverlongLineIsSkippedNotParsed) {
    // 3000 announced bytes of 0xFD would read as 37 white lines each if the
    // reader took them as tokens.
    Bytes sff = cat(
        {doc_header(), page_header(true), {0, 0xB8, 0x0B}, Bytes(3000, 0xFD), {1, 0x44}, {254, 0}});
    Received r = receive(sff);
    ASSERT_EQ(r.rc, 0u);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].bytes, cat({kEol, {0x44}, kEol, kEnd}));
    EXPECT_NE(r.trace.find("corrupted sff (len = 3000)!\n"), std::string::npos);
    EXPECT_NE(r.trace.find("truncated.\n"), std::string::npos);
}

TEST(SFF2MHRdStream, BrokenDocumentsEndQuietly) {
    const struct {
        const char* name;
        Bytes sff;
        size_t pages;
        size_t first_page_size;
    } cases[] = {
        {"no end mark", cat({doc_header(), page_header(true), {1, 0x44}}), 1, 3},
        {"not Sfff", cat({{'S', 'f', 'f', 'x'}, Bytes(16, 0), page_header(true), {1, 0x44}}), 0, 0},
        {"cut document header", Bytes{'S', 'f', 'f', 'f', 1, 0}, 0, 0},
        {"cut page header", cat({doc_header(), {254, 16, 1, 0}}), 0, 0},
        {"empty", Bytes{}, 0, 0},
        {"line longer than the data",
         cat({doc_header(), page_header(true), {1, 0x44}, {100, 1, 2, 3}}), 1, 3},
        {"escape cut in its length", cat({doc_header(), page_header(true), {0, 5}}), 1, 0},
        {"first header offset past the data",
         cat({{'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 0xFF, 0xFF}, Bytes(8, 0)}), 0, 0},
    };
    for (const auto& c : cases) {
        Received r = receive(c.sff);
        EXPECT_EQ(r.rc, 0u) << c.name;
        ASSERT_EQ(r.pages.size(), c.pages) << c.name;
        if (c.pages) {
            EXPECT_EQ(r.pages[0].bytes.size(), c.first_page_size) << c.name;
        }
    }
    Received bad = receive(cat({doc_header(), {7}, Bytes(17, 0)}));
    EXPECT_EQ(bad.rc, QXERR_FAILED);
    EXPECT_NE(bad.trace.find("corrupted page header\n"), std::string::npos);
}

TEST(MH2SFFRdStream, HeadersAroundThePages) {
    for (int n : {1, 3}) {
        std::vector<Page> pages(n);
        for (int i = 0; i < n; ++i) {
            pages[i].head.dwFine = i != 1;
            pages[i].bytes = Bytes(10 + i, static_cast<uint8_t>(i + 1));
        }
        MemPageStream src(pages, 4);
        MH2SFFRdStream s(&src);
        EXPECT_EQ(s.GetPageCount(), 1);
        std::vector<Page> out;
        ASSERT_EQ(drvsim::ReadAllPages(&s, &out), 0u);
        ASSERT_EQ(out.size(), size_t(n + 1)) << "pages and the document end";
        EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + 20), doc_header());
        for (int i = 0; i < n; ++i) {
            size_t at = i == 0 ? 20 : 0;
            Bytes h = page_header(i != 1);
            h[10] = i == 0;     // previous offset 1 on the first page
            h[14] = i == n - 1; // next offset 1 on the last page
            EXPECT_EQ(Bytes(out[i].bytes.begin() + at, out[i].bytes.begin() + at + 18), h)
                << n << "/" << i;
            EXPECT_EQ(Bytes(out[i].bytes.begin() + at + 18, out[i].bytes.end()), pages[i].bytes);
        }
        EXPECT_EQ(out[n].bytes, (Bytes{254, 0}));
        uint8_t b[4];
        uint32_t c = 9;
        EXPECT_EQ(s.Write(b, 1, &c), QXERR_PS_READONLY);
        EXPECT_EQ(s.NextPage(nullptr), QXERR_PS_READONLY);
    }
}
