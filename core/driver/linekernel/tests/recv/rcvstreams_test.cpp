// The receive path's streams: fax code decoded into page bitmaps, the
// judgement of short and damaged pages through the compressing stream, and
// mhconv recv against libtiff's fax coder and the send path's own coder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/lib_comp.h"
#include "rcvstreams.h"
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

using Row = std::vector<uint8_t>;

// Rows with a few black spans that differ from row to row.
std::vector<Row> TestRows(int n) {
    std::vector<Row> rows;
    for (int y = 0; y < n; ++y) {
        Row r(MH_ROW_BYTES, 0);
        for (int x = (y * 37) % 300; x < MH_WIDTH; x += 97 + y % 13)
            r[x / 8] |= (uint8_t)(1 << (x % 8));
        r[(y * 5) % MH_ROW_BYTES] = 0xFF;
        rows.push_back(r);
    }
    return rows;
}

// The lines of fax code of the rows, first code bit in each byte's top bit;
// `bad` lines of bits that begin no code go after the first rows.
Bytes Code(const std::vector<Row>& rows, int bad = 0) {
    Bytes out;
    unsigned char line[MH_MAX_LINE_CODE];
    for (size_t i = 0; i < rows.size(); ++i) {
        int n = mh_CodeLine(rows[i].data(), MH_FMT_MSB_FIRST, line);
        out.insert(out.end(), line, line + n);
        if (i == 0)
            for (int k = 0; k < bad; ++k) // 8 zeros and a 1, then an EOL
                out.insert(out.end(), {0x00, 0x80, 0x00, 0x01});
    }
    return out;
}


Page FaxPage(const Bytes& code, int fine) {
    Page p;
    p.head.dwKind = QXPAGE_FAX;
    p.head.dwFine = fine;
    p.bytes = code;
    return p;
}

Result Decode(const Bytes& code, int fine) {
    MH2BMRdStream s(new MemPageStream({FaxPage(code, fine)}, 700), 4096, 4096, 10000,
                    MH_FMT_MSB_IN);
    EXPECT_EQ(s.Create(), 0u);
    return ReadPage(s);
}

Bytes PageBytes(const std::vector<Row>& rows, int copies) {
    uint32_t h = (uint32_t)(rows.size() * copies);
    Bytes b = {0, 0, 0x06, 0xc0, (uint8_t)(h >> 24), (uint8_t)(h >> 16), (uint8_t)(h >> 8),
               (uint8_t)h};
    for (const auto& r : rows)
        for (int c = 0; c < copies; ++c)
            b.insert(b.end(), r.begin(), r.end());
    return b;
}

// The command that codes a TIFF file's page with libtiff's fax coder, which
// writes an EOL before every row, and cuts the strip out of its file.
std::string TiffStrip(const std::string& tif, const std::string& out) {
    return "tiffcp -c g3:1d -r 99999 " + tif +
           " g3.tif && "
           "o=$(tiffdump g3.tif | sed -n 's/^StripOffsets.*<\\([0-9]*\\)>$/\\1/p') && "
           "n=$(tiffdump g3.tif | sed -n 's/^StripByteCounts.*<\\([0-9]*\\)>$/\\1/p') && "
           "test -n \"$o\" && test -n \"$n\" && "
           "dd if=g3.tif of=" +
           out + " bs=1 skip=$o count=$n 2>/dev/null";
}

std::string Tool(const char* name) {
    return std::string(QX_MHCONV_DIR) + "/" + name;
}

} // namespace

TEST(MH2BMRdStream, PagesAndTheirJudgement) {
    struct Case {
        const char* name;
        int rows, fine, bad;
        uint32_t rc;
        int height; // 0: no bytes
    } cases[] = {
        {"fine, 100 rows", 100, 1, 0, QXERR_PS_EOP, 100},
        {"normal, 100 rows doubled", 100, 0, 0, QXERR_PS_EOP, 200},
        {"4 normal rows are too few", 4, 0, 0, QXERR_PS_CORRUPTED, 0},
        {"5 normal rows make 10 lines", 5, 0, 0, QXERR_PS_EOP, 10},
        {"9 fine rows are too few", 9, 1, 0, QXERR_PS_CORRUPTED, 0},
        {"5 undecodable rows pass", 40, 1, 5, QXERR_PS_EOP, 40},
        {"6 undecodable rows: the page, then the judgement", 40, 1, 6, QXERR_PS_BADG3, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows = TestRows(c.rows);
        Result r = Decode(Code(rows, c.bad), c.fine);
        EXPECT_EQ(r.rc, c.rc);
        if (c.height == 0)
            EXPECT_TRUE(r.bytes.empty());
        else
            EXPECT_EQ(r.bytes, PageBytes(rows, c.fine ? 1 : 2));
    }
}

TEST(MH2BMRdStream, EveryPageOfAStreamAndNoSpoolFileLeft) {
    // The rows wait in the working directory: one of this test's own.
    std::string here = TempDir() + "/spool";
    ASSERT_EQ(Shell("mkdir -p " + here), "");
    ASSERT_EQ(chdir(here.c_str()), 0);
    std::vector<Row> a = TestRows(30), b = TestRows(12);
    MH2BMRdStream s(new MemPageStream({FaxPage(Code(a), 1), FaxPage(Code(b), 0)}), 4096, 4096,
                    10000, MH_FMT_MSB_IN);
    ASSERT_EQ(s.Create(), 0u);
    EXPECT_EQ(ReadPage(s).bytes, PageBytes(a, 1));
    EXPECT_EQ(ReadPage(s).bytes, PageBytes(b, 2));
    int last = 0;
    EXPECT_EQ(s.LastPage(&last, nullptr), 0u);
    EXPECT_EQ(last, 1);
    EXPECT_NE(Shell("ls " + here + "/RCV* >/dev/null 2>&1"), "");
}

// Compressed above the decoder, a damaged page is still a whole .Z page and
// its judgement comes after it; an empty one gives the judgement alone.
TEST(MH2BMRdStream, JudgementPassesTheCompressor) {
    std::vector<Row> rows = TestRows(40);
    struct Case {
        int rows, bad;
        uint32_t rc;
    } cases[] = {{40, 6, QXERR_PS_BADG3}, {40, 0, QXERR_PS_EOP}, {3, 0, QXERR_PS_CORRUPTED}};
    for (const auto& c : cases) {
        std::vector<Row> page(rows.begin(), rows.begin() + c.rows);
        auto* mh = new MH2BMRdStream(new MemPageStream({FaxPage(Code(page, c.bad), 1)}), 4096, 4096,
                                     10000, MH_FMT_MSB_IN);
        ASSERT_EQ(mh->Create(), 0u);
        LZWRdStream lzw(mh, 4096, 4096, 10000, 0);
        ASSERT_EQ(lzw.Create(), 0u);
        Result r = ReadPage(lzw);
        SCOPED_TRACE(c.bad);
        SCOPED_TRACE(r.bytes.size());
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == QXERR_PS_CORRUPTED) continue;
        unsigned char* plain = nullptr;
        long n = 0;
        ASSERT_EQ(uncompress_mem_2_mem(r.bytes.data(), (long)r.bytes.size(), &plain, &n), 0);
        EXPECT_EQ(Bytes(plain, plain + n), PageBytes(page, 1));
        std::free(plain);
    }
}

// A page coded by libtiff and one coded by the send path come back as the
// stored page they were made from.
TEST(MhconvRecv, PagesOfOtherCodersDecodeToTheStoredPage) {
    std::string d = TempDir() + "/peer";
    std::string cd = "cd " + d + " && ";
    ASSERT_EQ(Shell("mkdir -p " + d), "");
    ASSERT_EQ(Shell(cd + "pbmtext -builtin fixed 'received 0891234' | pnmpad -width=1728 "
                       "-height=2286 > p.pbm && pnmtotiff -g4 p.pbm > p.tif 2>/dev/null && " +
                  QX_PAGECONV + " -t z p.tif p.Z"),
              "");
    ASSERT_EQ(Shell(cd + TiffStrip("p.tif", "tiff.mh")), "");
    std::string mhconv = Tool("mhconv");
    ASSERT_EQ(Shell(cd + mhconv + " send -H '' p.Z > send.mh"), "");
    struct Case {
        const char* code;
        const char* flags;
    } cases[] = {{"tiff.mh", "-x 4"}, {"send.mh", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(Shell(cd + mhconv + " recv " + c.flags + " " + c.code + " > r.Z"), "");
        ASSERT_EQ(Shell(cd + "test \"$(gzip -dc <r.Z | head -c 8 | od -An -tx1)\" = "
                             "' 00 00 06 c0 00 00 08 ee'"),
                  "");
        EXPECT_EQ(Shell("bash -c 'cd " + d +
                        " && gzip -dc <p.Z | head -c 493784 | cmp - <(gzip -dc <r.Z)'"),
                  "");
    }
    // Normal resolution: every line twice.
    ASSERT_EQ(Shell(cd + mhconv + " send -n -H '' p.Z > n.mh && " + mhconv +
                    " recv -n n.mh > n.Z"),
              "");
    EXPECT_EQ(Shell(cd + "test \"$(gzip -dc <n.Z | head -c 8 | od -An -tx1)\" = "
                         "' 00 00 06 c0 00 00 08 ee'"),
              "");
}

TEST(MhconvRecv, DamagedPagesExitWithTheirText) {
    std::string d = TempDir() + "/damaged";
    ASSERT_EQ(Shell("mkdir -p " + d), "");
    Bytes few = Code(TestRows(3));
    drvsim::WriteFile(d + "/few.mh", few.data(), few.size());
    Bytes bad = Code(TestRows(40), 8);
    drvsim::WriteFile(d + "/bad.mh", bad.data(), bad.size());
    std::string mhconv = Tool("mhconv");
    std::string cd = "cd " + d + " && ";
    EXPECT_NE(Shell(cd + mhconv + " recv -x 4 few.mh > few.Z 2> few.err"), "");
    EXPECT_EQ(Shell(cd + "grep -q 'PageStream is corrupted.' few.err"), "");
    EXPECT_NE(Shell(cd + mhconv + " recv -x 4 bad.mh > bad.Z 2> bad.err"), "");
    EXPECT_EQ(Shell(cd + "grep -q 'corrupted g3 data' bad.err"), "");
    // Random bytes: no crash, a clear answer.
    EXPECT_EQ(Shell(cd + "head -c 100000 /dev/urandom > rnd.mh && { " + mhconv +
                    " recv rnd.mh > rnd.Z 2>rnd.err; test $? -le 1; }"),
              "");
}

// ---- the receive chain in one stream -----------------------------------------------

namespace {

// A page source that fails with QXERR_FAILED once `good` bytes are read.
class FailingStream : public MemPageStream {
  public:
    FailingStream(std::vector<Page> pages, size_t good)
        : MemPageStream(std::move(pages)), m_good(good) {}
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override {
        if (count) *count = 0;
        if (m_read >= m_good) return QXERR_FAILED;
        uint32_t n = 0;
        uint32_t want = (uint32_t)std::min<size_t>(length, m_good - m_read);
        uint32_t rc = MemPageStream::Read(buffer, want, &n);
        m_read += n;
        if (count) *count = n;
        return rc;
    }

  private:
    size_t m_good, m_read = 0;
};

// A page source that hands out each page's first bytes only after a while,
// as a page still being written would.
class SlowStream : public MemPageStream {
  public:
    SlowStream(std::vector<Page> pages, unsigned delay_ms)
        : MemPageStream(std::move(pages)), m_delay(delay_ms) {}
    uint32_t LastPage(int* last, tagQXPAGEHEAD* head) override {
        m_started = false;
        return MemPageStream::LastPage(last, head);
    }
    uint32_t Read(void* buffer, uint32_t length, uint32_t* count) override {
        if (!m_started) usleep(m_delay * 1000);
        m_started = true;
        return MemPageStream::Read(buffer, length, count);
    }

  private:
    unsigned m_delay;
    bool m_started = false;
};

struct Stored {
    std::vector<Result> pages; // each page read, to the one that says there is none
    std::vector<std::string> codes;
};

// Every page of a stream read to the one that says there is none (or to a
// failure); codes_of(header, codes) gives each page's bar codes once it is read.
template <class CodesOf> Stored ReadPages(QXPageStream& s, CodesOf codes_of) {
    Stored out;
    for (;;) {
        int last = 1;
        tagQXPAGEHEAD h{};
        Result r;
        r.rc = s.LastPage(&last, &h);
        if (r.rc == 0 && !last) {
            for (;;) {
                uint8_t buf[1000];
                uint32_t got = 0;
                r.rc = s.Read(buf, sizeof buf, &got);
                r.bytes.insert(r.bytes.end(), buf, buf + got);
                if (r.rc != 0) break;
            }
            char codes[5][28];
            codes_of(h, codes);
            for (const auto& c : codes)
                out.codes.push_back(std::string(c, strnlen(c, 28)));
        }
        out.pages.push_back(r);
        if (last || (r.rc != QXERR_PS_EOP && r.rc != QXERR_PS_CORRUPTED && r.rc != QXERR_PS_BADG3))
            return out;
    }
}

// Through the two streams (BCRdStream before them with bar codes), the bar
// codes from each page's header.
Stored TwoStreams(QXPageStream* source, uint32_t flags, bool barcodes) {
    if (barcodes) source = new BCRdStream(source, flags);
    auto* mh = new MH2BMRdStream(source, 4096, 4096, 10000, flags);
    EXPECT_EQ(mh->Create(), 0u);
    LZWRdStream lzw(mh, 4096, 4096, 10000, 0);
    EXPECT_EQ(lzw.Create(), 0u);
    return ReadPages(lzw, [](const tagQXPAGEHEAD& h, char codes[5][28]) {
        std::memcpy(codes, h.szBarcode, 5 * 28);
    });
}

// The same through MH2LZWRdStream, the bar codes from PageBarcodes.
Stored OneStream(QXPageStream* source, uint32_t flags, bool barcodes, unsigned* recompressed,
                 unsigned* split = nullptr) {
    MH2LZWRdStream s(source, 4096, 4096, 10000, flags, barcodes);
    EXPECT_EQ(s.Create(), 0u);
    Stored out =
        ReadPages(s, [&s](const tagQXPAGEHEAD&, char codes[5][28]) { s.PageBarcodes(codes); });
    *recompressed = s.Recompressed();
    if (split) *split = s.Split();
    return out;
}

// A stored page as its page bitmap; nothing stored stays nothing.
Bytes Plain(const Bytes& z) {
    if (z.empty()) return z;
    unsigned char* plain = nullptr;
    long n = 0;
    if (uncompress_mem_2_mem(z.data(), (long)z.size(), &plain, &n) != 0) {
        ADD_FAILURE() << "not a .Z stream";
        return Bytes{0xde, 0xad};
    }
    Bytes out(plain, plain + n);
    std::free(plain);
    return out;
}

Bytes Reversed(Bytes b) {
    for (auto& c : b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (c & (1 << i)) r |= (uint8_t)(0x80 >> i);
        c = r;
    }
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Rtc() {
    unsigned char rtc[16];
    int n = mh_Rtc(MH_FMT_MSB_FIRST, rtc);
    return Bytes(rtc, rtc + n);
}

// The codes, then an EOL whose 1 ends a byte.
Bytes Bits(const std::vector<MhCode>& codes) {
    std::vector<int> bits;
    for (const MhCode& c : codes)
        for (int i = c.length - 1; i >= 0; --i)
            bits.push_back((c.bits >> i) & 1);
    int zeros = 11;
    while ((bits.size() + zeros + 1) % 8 != 0)
        ++zeros;
    bits.insert(bits.end(), zeros, 0);
    bits.push_back(1);
    Bytes out(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    return out;
}

// White lines, each after its EOL.
Bytes WhiteLines(int n) {
    std::vector<Row> white(1, Row(MH_ROW_BYTES, 0));
    Bytes line = Code(white), out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), line.begin(), line.end());
    return out;
}

} // namespace

// The stored page bitmaps, their answers and bar codes are those of the two
// streams, whether the height found ahead in the code is the decoder's
// (compressed once) or not (compressed again from the kept rows), and
// whether the pieces of a long page decoded beside its start could be used.
TEST(MH2LZWRdStream, StoresWhatTheTwoStreamsStore) {
    std::vector<Row> rows = TestRows(100), many = TestRows(3000);
    Bytes good = Code(rows), big = Code(many);
    // A line cut short by an EOL after 500 pixels: white 400, black 100.
    Bytes cut = Bits({mh_white_makeup[400 / 64 - 1], mh_white_term[400 % 64], mh_black_makeup[0],
                      mh_black_term[100 - 64]});
    Bytes last_cut = good;
    last_cut.resize(last_cut.size() - 10); // the last line ends inside its code
    // Lines that look as if eleven 0 bits and a 1 ended them early, but to
    // the decoder the 0 bits of their first code (white 12) come before
    // them: no code begins with the other 8 0 bits, and the lines are bad.
    Bytes fake, line = Bits({mh_white_term[12], MhCode{0x001, 9}, MhCode{0x3, 2}});
    for (int i = 0; i < 2000; ++i)
        fake = fake + line;
    // Some pieces would begin among them; or the second piece (a sixteenth
    // in) already.
    Bytes faked = Code(TestRows(500)) + fake + Code(TestRows(1500)),
          faked_first = fake + Code(TestRows(1500));
    struct Case {
        const char* name;
        std::vector<Page> pages;
        uint32_t flags;
        unsigned recompressed, split;
    } cases[] = {
        {"fine", {FaxPage(good, 1)}, MH_FMT_MSB_IN, 0, 0},
        {"normal, doubled", {FaxPage(good, 0)}, MH_FMT_MSB_IN, 0, 0},
        {"first bit in the low bit", {FaxPage(Reversed(good), 1)}, 0, 0, 0},
        {"EOLs before and the page end after",
         {FaxPage(Rtc() + good + Rtc(), 1)},
         MH_FMT_MSB_IN,
         0,
         0},
        {"a line cut short by an EOL",
         {FaxPage(Code(TestRows(20)) + cut + good, 1)},
         MH_FMT_MSB_IN,
         0,
         0},
        {"too few lines", {FaxPage(Code(TestRows(4)), 0)}, MH_FMT_MSB_IN, 0, 0},
        {"5 damaged lines", {FaxPage(Code(rows, 5), 1)}, MH_FMT_MSB_IN, 1, 0},
        {"6 damaged lines", {FaxPage(Code(rows, 6), 1)}, MH_FMT_MSB_IN, 1, 0},
        {"the last line cut short by the end", {FaxPage(last_cut, 1)}, MH_FMT_MSB_IN, 1, 0},
        {"65535 lines of 70000", {FaxPage(WhiteLines(70000), 1)}, MH_FMT_MSB_IN, 0, 1},
        {"65535 lines of 40000 normal", {FaxPage(WhiteLines(40000), 0)}, MH_FMT_MSB_IN, 0, 1},
        {"three pages, one damaged",
         {FaxPage(good, 1), FaxPage(Code(rows, 2), 0), FaxPage(Code(TestRows(30)), 1)},
         MH_FMT_MSB_IN,
         1,
         0},
        {"long, in pieces", {FaxPage(big, 1)}, MH_FMT_MSB_IN, 0, 1},
        {"long, normal, first bit low", {FaxPage(Reversed(big), 0)}, 0, 0, 1},
        {"long, damaged in its second half",
         {FaxPage(big + Code(rows, 3) + Rtc(), 1)},
         MH_FMT_MSB_IN,
         1,
         1},
        {"long, not where it seems to be", {FaxPage(faked, 1)}, MH_FMT_MSB_IN, 1, 1},
        {"long, not where it seems from the start",
         {FaxPage(faked_first, 1)},
         MH_FMT_MSB_IN,
         1,
         0},
        // Fewer rows in a piece than found ahead: the later pieces' rows move up.
        {"long, damaged in its first piece", {FaxPage(Code(many, 3), 1)}, MH_FMT_MSB_IN, 1, 1},
        // ... but the last piece came to the page's last row too early: the
        // page is decoded on from its start, and compressed again.
        {"65535 lines, damaged in the first piece",
         {FaxPage(Code(rows, 3) + WhiteLines(70000), 1)},
         MH_FMT_MSB_IN,
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool barcodes : {false, true}) {
            SCOPED_TRACE(barcodes);
            unsigned again = 0, split = 0;
            Stored want = TwoStreams(new MemPageStream(c.pages, 700), c.flags, barcodes);
            Stored got =
                OneStream(new MemPageStream(c.pages, 700), c.flags, barcodes, &again, &split);
            ASSERT_EQ(got.pages.size(), want.pages.size());
            for (size_t i = 0; i < want.pages.size(); ++i) {
                EXPECT_EQ(got.pages[i].rc, want.pages[i].rc) << i;
                EXPECT_TRUE(Plain(got.pages[i].bytes) == Plain(want.pages[i].bytes)) << i;
            }
            EXPECT_EQ(got.codes, want.codes);
            EXPECT_EQ(again, c.recompressed);
            EXPECT_EQ(split, c.split);
        }
    }
}

// A page of more rows than a page bitmap holds is cut at 65535 and marked
// faulty, as a page with bad lines is: its bitmap reaches the reader, then
// the judgement.  A page that ends at 65535 rows (its closing EOLs after
// them) is whole.  The same through both ways of decoding, whole or in
// pieces.
TEST(MH2LZWRdStream, APageCutAt65535RowsIsMarkedFaulty) {
    struct Case {
        const char* name;
        Bytes code;
        int fine;
        uint32_t rc, height;
    } cases[] = {
        {"100000 white rows", WhiteLines(100000), 1, QXERR_PS_BADG3, 65535},
        {"65536 rows", Code(TestRows(65536)), 1, QXERR_PS_BADG3, 65535},
        {"40000 normal rows", WhiteLines(40000), 0, QXERR_PS_BADG3, 65535},
        {"32768 normal rows, the last one's copy cut", WhiteLines(32768), 0, QXERR_PS_BADG3,
         65535},
        {"65535 rows and the page end", Code(TestRows(65535)) + Rtc(), 1, QXERR_PS_EOP, 65535},
        {"32767 normal rows and the page end", WhiteLines(32767) + Rtc(), 0, QXERR_PS_EOP, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned again = 0;
        for (const Stored& got :
             {TwoStreams(new MemPageStream({FaxPage(c.code, c.fine)}, 700), MH_FMT_MSB_IN, false),
              OneStream(new MemPageStream({FaxPage(c.code, c.fine)}, 700), MH_FMT_MSB_IN, false,
                        &again)}) {
            ASSERT_GE(got.pages.size(), 1u);
            EXPECT_EQ(got.pages[0].rc, c.rc);
            Bytes plain = Plain(got.pages[0].bytes);
            ASSERT_GE(plain.size(), 8u);
            EXPECT_EQ((uint32_t)plain[4] << 24 | plain[5] << 16 | plain[6] << 8 | plain[7],
                      c.height);
        }
    }
}

// The threads of a long page that wait for its code to be read (longer than
// they stay awake) all go on once it is there.
TEST(MH2LZWRdStream, ACodeSlowToCome) {
    Bytes big = Code(TestRows(3000));
    std::vector<Page> pages = {FaxPage(big, 1), FaxPage(Code(TestRows(100)), 0), FaxPage(big, 1)};
    Stored want = TwoStreams(new MemPageStream(pages), MH_FMT_MSB_IN, false);
    unsigned again = 0, split = 0;
    Stored got = OneStream(new SlowStream(pages, 30), MH_FMT_MSB_IN, false, &again, &split);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (size_t i = 0; i < want.pages.size(); ++i) {
        EXPECT_EQ(got.pages[i].rc, want.pages[i].rc) << i;
        EXPECT_TRUE(Plain(got.pages[i].bytes) == Plain(want.pages[i].bytes)) << i;
    }
    EXPECT_EQ(split, 2u);
}

// A source that fails within a page: the same answer and bytes as with the
// two streams, with and without bar codes (then LastPage fails).  Past the
// 65535th line the decoder reads no more: a failure there is not seen.
TEST(MH2LZWRdStream, ASourceThatFails) {
    // big is decoded in pieces; longer is cut at the page's last row (and
    // marked for it) before its source fails.
    Bytes code = Code(TestRows(60)), big = Code(TestRows(3000)), longer = WhiteLines(70000);
    struct Case {
        const Bytes* code;
        size_t good;
        uint32_t rc; // without bar codes
    } cases[] = {{&code, 0, QXERR_FAILED},
                 {&code, 100, QXERR_FAILED},
                 {&code, code.size() / 2, QXERR_FAILED},
                 {&code, code.size() - 1, QXERR_FAILED},
                 {&big, big.size(), QXERR_FAILED},
                 {&longer, longer.size() - 5000, QXERR_PS_BADG3}};
    for (const auto& c : cases)
        for (bool barcodes : {false, true}) {
            SCOPED_TRACE(c.good);
            SCOPED_TRACE(barcodes);
            unsigned again = 0;
            Stored want = TwoStreams(new FailingStream({FaxPage(*c.code, 1)}, c.good),
                                     MH_FMT_MSB_IN, barcodes);
            Stored got = OneStream(new FailingStream({FaxPage(*c.code, 1)}, c.good), MH_FMT_MSB_IN,
                                   barcodes, &again);
            ASSERT_GE(got.pages.size(), 1u);
            ASSERT_GE(want.pages.size(), 1u);
            EXPECT_EQ(got.pages[0].rc, want.pages[0].rc);
            EXPECT_EQ(got.pages[0].rc, barcodes ? QXERR_FAILED : c.rc);
            EXPECT_TRUE(Plain(got.pages[0].bytes) == Plain(want.pages[0].bytes));
        }
}

// Bar codes on a drawn page, upright and turned: found beside the decoding,
// the same as before it.
TEST(MH2LZWRdStream, BarCodesOfADrawnPage) {
    std::string d = TempDir() + "/bars";
    std::string cd = "cd " + d + " && ";
    ASSERT_EQ(Shell("mkdir -p " + d), "");
    std::string draw = std::string("python3 ") + QX_RECV_TESTDIR +
                       "/barcode_page.py page.pbm 400 33343:300:40:60 12348:300:200:60";
    ASSERT_EQ(Shell(cd + draw +
                    " && pbmtog3 < page.pbm > up.g3 2>/dev/null && "
                    "pamflip -r180 page.pbm | pbmtog3 > down.g3 2>/dev/null"),
              "");
    for (const char* name : {"up.g3", "down.g3"}) {
        SCOPED_TRACE(name);
        Page p;
        ASSERT_TRUE(drvsim::PageFromFile(d + "/" + name, QXPAGE_FAX, 1, &p));
        unsigned again = 0;
        Stored want = TwoStreams(new MemPageStream({p}), MH_FMT_MSB_IN, true);
        Stored got = OneStream(new MemPageStream({p}), MH_FMT_MSB_IN, true, &again);
        ASSERT_GE(got.codes.size(), 2u);
        EXPECT_EQ(got.codes[0], "3334");
        EXPECT_EQ(got.codes[1], "1234");
        EXPECT_EQ(got.codes, want.codes);
        EXPECT_TRUE(Plain(got.pages[0].bytes) == Plain(want.pages[0].bytes));
        EXPECT_EQ(again, 0u);
    }
}

// Noise coded by libtiff (an EOL before every row, the strip cut out of its
// file) and by netpbm: long pages, decoded in pieces and compressed in two
// halves, stored as one stream that gzip reads as the two streams' page.
TEST(MH2LZWRdStream, PagesOfOtherCoders) {
    std::string d = TempDir() + "/noise";
    std::string cd = "cd " + d + " && ";
    ASSERT_EQ(Shell("mkdir -p " + d), "");
    ASSERT_EQ(Shell(cd +
                    "pgmnoise -randomseed=7 1728 800 2>/dev/null | pgmtopbm -threshold > n.pbm"
                    " && pnmtotiff -g4 n.pbm > n.tif 2>/dev/null && pbmtog3 < n.pbm > netpbm.mh"
                    " 2>/dev/null && " +
                    TiffStrip("n.tif", "tiff.mh")),
              "");
    for (const char* name : {"tiff.mh", "netpbm.mh"}) {
        SCOPED_TRACE(name);
        Page p;
        ASSERT_TRUE(drvsim::PageFromFile(d + "/" + name, QXPAGE_FAX, 1, &p));
        unsigned again = 0, split = 0;
        Stored want = TwoStreams(new MemPageStream({p}), MH_FMT_MSB_IN, false);
        Stored got = OneStream(new MemPageStream({p}), MH_FMT_MSB_IN, false, &again, &split);
        ASSERT_EQ(want.pages.size(), 2u);
        EXPECT_EQ(want.pages[0].rc, QXERR_PS_EOP);
        EXPECT_EQ(got.pages[0].rc, want.pages[0].rc);
        EXPECT_TRUE(Plain(got.pages[0].bytes) == Plain(want.pages[0].bytes));
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(split, 1u);
        Bytes plain = Plain(want.pages[0].bytes);
        drvsim::WriteFile(d + "/got.Z", got.pages[0].bytes.data(), got.pages[0].bytes.size());
        drvsim::WriteFile(d + "/want", plain.data(), plain.size());
        EXPECT_EQ(Shell(cd + "gzip -dc < got.Z | cmp - want"), "");
    }
}
