// The send path's converting streams: .Z expansion and compression against
// the compress utility, the Modified Huffman coding of page bitmaps with
// and without headline, and the stored-page chain read back by libtiff.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sendstreams.h"
#include "sim/drvhost/drvsim.h"
#include "../stream_test.h"

using drvsim::MemPageStream;
using drvsim::Page;
using Bytes = std::vector<uint8_t>;

using streamtest::ReadPage;
using streamtest::Result;
using streamtest::Shell;
using streamtest::TempDir;

namespace {

Bytes ReadBytes(const std::string& path) {
    Bytes b;
    drvsim::ReadFile(path, &b);
    return b;
}

// `compress -c` of the bytes.
Bytes Compress(const Bytes& in) {
    std::string src = TempDir() + "/plain";
    drvsim::WriteFile(src, in.data(), in.size());
    EXPECT_EQ(Shell("compress -c -f " + src + " > " + src + ".Z"), "");
    return ReadBytes(src + ".Z");
}


Page PageOf(const Bytes& b) {
    Page p;
    p.bytes = b;
    return p;
}

Result Lzw(int mode, const Bytes& in, uint32_t chunk = 0) {
    LZWRdStream s(new MemPageStream({PageOf(in)}, chunk), 4096, 4096, 10000, mode);
    EXPECT_EQ(s.Create(), 0u);
    return ReadPage(s);
}

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& v : b)
        v = (uint8_t)g();
    return b;
}

// A fine page bitmap: width and height, then rows of 216 bytes.
Bytes PageBitmap(const std::vector<Bytes>& rows, uint32_t width = 1728) {
    Bytes b = {(uint8_t)(width >> 24), (uint8_t)(width >> 16), (uint8_t)(width >> 8),
               (uint8_t)width};
    uint32_t h = (uint32_t)rows.size();
    for (int i = 3; i >= 0; --i)
        b.push_back((uint8_t)(h >> (8 * i)));
    for (auto& r : rows)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

Bytes Row(uint8_t fill) {
    return Bytes(MH_ROW_BYTES, fill);
}

// A page of text-like rows: sparse or dense black.
Bytes PageRows(int rows, double density, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<Bytes> r;
    for (int y = 0; y < rows; ++y) {
        Bytes row = Row(0);
        for (auto& v : row)
            if ((g() % 1000) < density * 1000) v = (uint8_t)g();
        r.push_back(row);
    }
    return PageBitmap(r);
}

} // namespace

TEST(LZWRdStream, CompressionEqualsTheCompressUtility) {
    // Empty page, one byte, a sparse page bitmap, random data (clear codes),
    // and a long page of one byte (all code widths up to 16).
    const std::vector<Bytes> inputs = {
        {}, {0x41}, PageRows(2286, 0.02, 1), RandomBytes(300000, 7), Bytes(2000000, 0),
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.size());
        Result r = Lzw(0, in);
        EXPECT_EQ(r.rc, QXERR_PS_EOP);
        EXPECT_EQ(r.bytes, Compress(in));
        if (in.empty()) {
            EXPECT_EQ(r.bytes, (Bytes{0x1f, 0x9d, 0x90}));
        }
    }
}

TEST(LZWRdStream, ExpandsWhatTheCompressUtilityMade) {
    const std::vector<Bytes> inputs = {{}, {0x41}, PageRows(2286, 0.3, 2), RandomBytes(200000, 3)};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.size());
        // Small source reads: the coder's input arrives 7 bytes at a time.
        Result r = Lzw(1, Compress(in), 7);
        EXPECT_EQ(r.rc, QXERR_PS_EOP);
        EXPECT_EQ(r.bytes, in);
    }
    // An empty stored page is an empty page.
    Result r = Lzw(1, {});
    EXPECT_EQ(r.rc, QXERR_PS_EOP);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(LZWRdStream, DamagedPagesFailWithoutCrashing) {
    Bytes good = Compress(PageRows(400, 0.2, 4));
    struct Case {
        const char* name;
        Bytes data;
        bool must_fail;
    };
    std::vector<Case> cases = {
        {"bad magic", {0x1f, 0x8b, 0x08, 0, 0}, true},
        {"one byte", {0x1f}, true},
        {"header only magic", {0x1f, 0x9d}, true},
        {"17 bits", {0x1f, 0x9d, 0x91, 0x41, 0x00}, true},
        {"31 bits", {0x1f, 0x9d, 0x9f, 0x41, 0x00}, true},
        {"first code undefined", {0x1f, 0x9d, 0x90, 0xff, 0x01}, true},
    };
    // Cut short at many places, and bytes flipped to high codes.
    for (size_t cut : {4ul, 5ul, 17ul, good.size() / 2, good.size() - 1})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + cut), false});
    std::mt19937 g(9);
    for (int i = 0; i < 20; ++i) {
        Bytes bad = good;
        for (int k = 0; k < 8; ++k)
            bad[3 + g() % (bad.size() - 3)] = 0xff;
        cases.push_back({"corrupt", bad, false});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Lzw(1, c.data);
        if (c.must_fail) {
            EXPECT_EQ(r.rc, QXERR_FAILED);
            EXPECT_TRUE(r.bytes.empty());
        } else {
            EXPECT_TRUE(r.rc == QXERR_PS_EOP || r.rc == QXERR_FAILED) << std::hex << r.rc;
        }
    }
}

TEST(LZWRdStream, PagesOfOneStreamAreCodedApart) {
    Bytes a = PageRows(100, 0.5, 5), b = PageRows(50, 0.1, 6);
    LZWRdStream s(new MemPageStream({PageOf(Compress(a)), PageOf(Compress(b))}, 100), 1024, 512,
                  10000, 1);
    ASSERT_EQ(s.Create(), 0u);
    Result ra = ReadPage(s, 300), rb = ReadPage(s, 300);
    EXPECT_EQ(ra.rc, QXERR_PS_EOP);
    EXPECT_EQ(ra.bytes, a);
    EXPECT_EQ(rb.rc, QXERR_PS_EOP);
    EXPECT_EQ(rb.bytes, b);
    int last = 0;
    tagQXPAGEHEAD h{};
    EXPECT_EQ(s.LastPage(&last, &h), 0u);
    EXPECT_EQ(last, 1);
}

namespace {

// A stored page whose source holds back the second half of its bytes until
// the test lets it go (or 10 s have passed).
class HeldBackPage : public MemPageStream {
  public:
    HeldBackPage(const Bytes& stored, size_t hold_at)
        : MemPageStream({PageOf(stored)}), m_holdAt(hold_at) {}
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override {
        if (m_given >= m_holdAt) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_free; });
        } else if (length > m_holdAt - m_given) {
            length = (uint32_t)(m_holdAt - m_given);
        }
        uint32_t rc = MemPageStream::Read(buffer, length, count);
        m_given += *count;
        return rc;
    }
    void Free() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free = true;
        m_changed.notify_all();
    }

  private:
    size_t m_holdAt;
    size_t m_given = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_free = false;
};

} // namespace

// The expander hands a page on as it goes: its reader gets the first part
// of the page while the rest of the stored page has not come yet, in the
// send chain's blocks as in small ones.
TEST(LZWRdStream, HandsThePageOnBeforeItsEnd) {
    Bytes page = PageRows(2286, 0.3, 12);
    Bytes stored = Compress(page);
    for (uint32_t block : {4096u, kSendChainBlock}) {
        SCOPED_TRACE(block);
        auto* source = new HeldBackPage(stored, stored.size() / 2);
        LZWRdStream s(source, block, block, 5000, 1);
        ASSERT_EQ(s.Create(), 0u);
        int last = 1;
        tagQXPAGEHEAD h{};
        ASSERT_EQ(s.LastPage(&last, &h), 0u);
        Bytes got(block);
        uint32_t n = 0;
        ASSERT_EQ(s.Read(got.data(), block, &n), 0u);
        EXPECT_GT(n, 0u);
        got.resize(n);
        source->Free();
        Bytes buf(block);
        uint32_t rc;
        do {
            rc = s.Read(buf.data(), block, &n);
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        } while (rc == 0);
        EXPECT_EQ(rc, QXERR_PS_EOP);
        EXPECT_EQ(got, page);
    }
}

namespace {

Result Mh(const Bytes& bitmap, int fine, uint32_t flags, const char* templ = "",
          uint32_t options = 0, tagQXPAGEHEAD* head = nullptr) {
    BM2MHRdStream s(new MemPageStream({PageOf(bitmap)}), 4096, 4096, 10000, fine, flags, options);
    EXPECT_EQ(s.Create(), 0u);
    HeadlineBlock b{};
    snprintf(b.headline, sizeof b.headline, "%s", templ);
    s.SetHeadline(&b);
    Result r;
    int last = 1;
    tagQXPAGEHEAD h{};
    h.dwFine = 7;
    r.rc = s.LastPage(&last, &h);
    if (head != nullptr) *head = h;
    if (r.rc != 0) return r;
    uint8_t buf[4096];
    for (;;) {
        uint32_t got = 0;
        r.rc = s.Read(buf, sizeof buf, &got);
        r.bytes.insert(r.bytes.end(), buf, buf + got);
        if (r.rc != 0) break;
    }
    return r;
}

Bytes Repeat(const Bytes& unit, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

} // namespace

TEST(BM2MHRdStream, LinesInEveryStreamFormat) {
    const Bytes white = Row(0), black = Row(0xff);
    struct Case {
        const char* name;
        std::vector<Bytes> rows;
        int fine;
        uint32_t flags;
        Bytes expect;
    };
    // Every line follows its EOL (00 01); the white line's code is 4D 9A 80.
    const Bytes white_msb = {0x00, 0x01, 0x4d, 0x9a, 0x80};
    const Bytes white_lsb = {0x00, 0x80, 0xb2, 0x59, 0x01};
    // White 0 (00110101), black make-up 1728 (0000001100101), black 0
    // (0000110111), padded.
    const Bytes black_msb = {0x00, 0x01, 0x35, 0x03, 0x28, 0x6e};
    Case cases[] = {
        {"white msb", {white, white}, 1, MH_FMT_MSB_FIRST, Repeat(white_msb, 2)},
        {"white reversed", {white}, 1, 0, white_lsb},
        {"white record", {white}, 1, MH_FMT_RECORDS | MH_FMT_MSB_FIRST, {0x03, 0x4d, 0x9a, 0x80}},
        {"black", {black}, 1, MH_FMT_MSB_FIRST, black_msb},
        {"normal merges pairs", {white, black, white, white}, 0, MH_FMT_MSB_FIRST,
         [&] {
             Bytes b = black_msb;
             b.insert(b.end(), white_msb.begin(), white_msb.end());
             return b;
         }()},
        {"normal drops the odd last row", {white, white, black}, 0, MH_FMT_MSB_FIRST, white_msb},
        {"no rows", {}, 1, MH_FMT_MSB_FIRST, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tagQXPAGEHEAD h{};
        Result r = Mh(PageBitmap(c.rows), c.fine, c.flags, "", 0, &h);
        EXPECT_EQ(r.rc, QXERR_PS_EOP);
        EXPECT_EQ(r.bytes, c.expect);
        EXPECT_EQ(h.dwFine, c.fine); // the driver learns the resolution
    }
}

TEST(BM2MHRdStream, HeadlineLinesComeBeforeThePage) {
    const Bytes white_line = {0x00, 0x01, 0x4d, 0x9a, 0x80};
    std::vector<Bytes> rows(10, Row(0));
    struct Case {
        int fine;
        uint32_t options;
        size_t lines;
    };
    // 33 headline lines before 10 rows; 17 in normal resolution (the last
    // merged with the first row), 10 / 2 = 5 page lines; overlay or off:
    // the page's own lines only.
    Case cases[] = {{1, 0, 43}, {0, 0, 17 + 4}, {1, MH_HEAD_OVERLAY, 10}, {1, MH_HEAD_OFF, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options * 10 + c.fine);
        Result r = Mh(PageBitmap(rows), c.fine, MH_FMT_MSB_FIRST | MH_FMT_RECORDS, "TEST $p$/$P$",
                      c.options);
        ASSERT_EQ(r.rc, QXERR_PS_EOP);
        size_t lines = 0, non_white = 0;
        for (size_t i = 0; i < r.bytes.size(); i += 1 + r.bytes[i]) {
            ++lines;
            if (r.bytes[i] != 3) ++non_white;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(non_white > 0, c.options == 0 || c.options == MH_HEAD_OVERLAY);
    }
    (void)white_line;
}

TEST(BM2MHRdStream, PagesThatAreNoFaxBitmapsFail) {
    struct Case {
        const char* name;
        Bytes data;
    };
    Case cases[] = {
        {"empty", {}},
        {"size cut short", {0, 0, 6, 0xc0, 0}},
        {"width 1000", PageBitmap({Row(0)}, 1000)},
        {"width 2048", PageBitmap({Row(0)}, 2048)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Mh(c.data, 1, MH_FMT_MSB_FIRST, "HEAD");
        EXPECT_EQ(r.rc, QXERR_FAILED);
        EXPECT_TRUE(r.bytes.empty());
    }
}

namespace {

std::string Tool(const char* name) {
    return std::string(QX_MHCONV_DIR) + "/" + name;
}

} // namespace

// A page stored by pageconv goes through mhconv and comes back from libtiff's
// fax reader as the same page.
TEST(MhconvPeers, Fax2tiffReadsTheStoredPageBack) {
    std::string d = TempDir() + "/peer";
    std::string cd = "cd " + d + " && ";
    ASSERT_EQ(Shell("mkdir -p " + d), "");
    ASSERT_EQ(Shell(cd + "pbmtext -builtin fixed 'hello world 0891234' | pnmpad -width=1728 "
                       "-height=2286 > p.pbm && pnmtotiff -g4 p.pbm > p.tif 2>/dev/null && " +
                  QX_PAGECONV + " -t z p.tif p.Z"),
              "");
    std::string mhconv = Tool("mhconv");
    struct Case {
        const char* args;
        const char* fax2tiff;
        const char* length;
        const char* compare; // how the decoded page is compared with p.pbm
    };
    Case cases[] = {
        {"-x 2 -H ''", "-M", "2286", "cmp - p.pbm"},
        {"-H ''", "", "2286", "cmp - p.pbm"},
        {"-x 2 -H 'FROM $T$ PAGE $p$'", "-M", "2319",
         "pamcut -top 33 | pnmtopnm -plain | cmp - p.plain"},
        {"-n -x 2 -H ''", "-M -R 98", "1143", ""},
    };
    ASSERT_EQ(Shell(cd + "pnmtopnm -plain p.pbm > p.plain"), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Shell(cd + mhconv + " send " + c.args + " p.Z > p.mh"), "");
        ASSERT_EQ(Shell(cd + "fax2tiff " + c.fax2tiff + " -o o.tif p.mh 2>fax2tiff.err"), "");
        std::string info = d + "/info";
        ASSERT_EQ(Shell(cd + "tiffinfo o.tif > info 2>/dev/null"), "");
        Bytes text = ReadBytes(info);
        std::string s(text.begin(), text.end());
        EXPECT_NE(s.find("Image Width: 1728 Image Length: " + std::string(c.length)),
                  std::string::npos)
            << s;
        if (*c.compare) {
            EXPECT_EQ(Shell(cd + "tiffcp -c none o.tif r.tif && tifftopnm r.tif 2>/dev/null | " +
                          c.compare),
                      "");
        }
        Bytes err = ReadBytes(d + "/fax2tiff.err");
        EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
    }
}

// A chain deleted in the middle of a page, both converters waiting without a
// time limit: the destructors wake them and return.
TEST(SendChain, DeletedWhileItsConvertersWait) {
    std::vector<Bytes> rows;
    std::mt19937 g(11);
    for (int y = 0; y < 600; ++y) {
        Bytes r = Row(0);
        for (auto& v : r)
            v = (uint8_t)g();
        rows.push_back(r);
    }
    for (int round = 0; round < 10; ++round) {
        // The send chain's blocks and small ones.
        uint32_t block = round % 2 ? kSendChainBlock : 4096;
        auto* lzw = new LZWRdStream(new MemPageStream({PageOf(Compress(PageBitmap(rows)))}), block,
                                    block, OS_INFINITE, 1);
        ASSERT_EQ(lzw->Create(), 0u);
        auto mh = std::make_unique<BM2MHRdStream>(lzw, block, block, OS_INFINITE, 1, 0, 0);
        ASSERT_EQ(mh->Create(), 0u);
        int last = 1;
        tagQXPAGEHEAD h{};
        ASSERT_EQ(mh->LastPage(&last, &h), 0u);
        uint8_t buf[1000];
        uint32_t got = 0;
        for (int i = 0; i < round / 2; ++i)
            ASSERT_EQ(mh->Read(buf, sizeof buf, &got), 0u);
        auto t0 = std::chrono::steady_clock::now();
        mh.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    }
}
