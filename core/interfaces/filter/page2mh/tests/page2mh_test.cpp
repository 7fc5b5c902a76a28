// page2mh and its older build, read back with libtiff's fax2tiff and
// sfftobmp.
#include <gtest/gtest.h>

#include "../../pageprint/tests/printtest.h"
#include "bitmap/bm_barcode.h"
#include "bitmap/bm_font.h"
#include "bitmap/bm_tiff.h"
#include "mh/mh.h"

using namespace printtest;

namespace {

const std::string white_row = std::string("\xB2\x59\x01\x00\x80", 5);

// Four 0 bits, six EOLs and four 0 bits, first bit in the low bit of a byte.
std::string rtc(bool msb_first) {
    std::string bits = "0000";
    for (int i = 0; i < 6; ++i)
        bits += "000000000001";
    bits += "0000";
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        unsigned v = 0;
        for (int k = 0; k < 8; ++k)
            if (bits[i + k] == '1') v |= msb_first ? 0x80u >> k : 1u << k;
        out += static_cast<char>(v);
    }
    return out;
}

void write_inf(const Dir& d, const std::vector<uint32_t>& words) {
    FILE* f = fopen((d / ".inf").c_str(), "wb");
    for (uint32_t w : words) {
        unsigned char b[4] = {static_cast<unsigned char>(w >> 24),
                              static_cast<unsigned char>(w >> 16),
                              static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
        fwrite(b, 1, 4, f);
    }
    fclose(f);
}

bool exists(const std::string& p) {
    return access(p.c_str(), F_OK) == 0;
}

std::string page2mh(const std::string& args, bool old = false) {
    return std::string(old ? PAGE2MH_OLD : PAGE2MH) + " " + args + " > out.txt 2> err.txt";
}

// The rows fax2tiff reads from a plain file.  It takes a page to begin with
// an EOL and passes over what comes before the first one, so the first
// coded row is not among them; the six EOLs of the RTC give six white rows.
Bitmap* fax2tiff(const Dir& d, const std::string& file, const std::string& opts) {
    if (run(d.path, "fax2tiff " + opts + " -o back.tif " + file + " 2>/dev/null") != 0)
        return nullptr;
    return bm_CreateBitmapFromTiffFile((d / "back.tif").c_str());
}

// The rows of want from `skip` on against back.
int difference_after(const Bitmap* back, const Bitmap* want, int skip) {
    Bitmap* rest = bm_CreateSubBitmap(want, 0, skip, want->width, want->height - skip);
    int d = first_difference(back, 0, rest);
    bm_DeleteBitmap(rest);
    return d;
}

// Two fine rows ORed into one, each pair given twice (as a reader of
// normal-resolution pages doubles them).
Bitmap* normal_of(const Bitmap* page) {
    Bitmap* bm = bm_CreateBitmap(page->width, page->height / 2 * 2);
    for (int y = 0; y + 1 < page->height; y += 2)
        for (int i = 0; i < bm_stride(page); ++i) {
            unsigned char v = bm_row(page, y)[i] | bm_row(page, y + 1)[i];
            bm_row(bm, y)[i] = bm_row(bm, y + 1)[i] = v;
        }
    return bm;
}

} // namespace

TEST(Page2mh, WhiteFinePageIsWhiteRowsAndRtc) {
    Dir d;
    write_inf(d, {1});
    Bitmap* page = bm_CreateBitmap(1728, 2286);
    write_page(page, d / ".1a");
    bm_DeleteBitmap(page);
    ASSERT_EQ(run(d.path, page2mh("")), 0) << slurp(d / "err.txt");
    std::string want;
    for (int i = 0; i < 2286; ++i)
        want += white_row;
    want += rtc(false);
    EXPECT_EQ(slurp(d / "1.FXF"), want);
    // inputs and the error file are gone after success
    for (const char* gone : {".inf", ".1a", "page2mh.err"})
        EXPECT_FALSE(exists(d / gone)) << gone;
    EXPECT_NE(slurp(d / "err.txt").find("$page2mh.normal_exit:"), std::string::npos);
}

TEST(Page2mh, DrawnPagesDecodeBackWithFax2tiff) {
    Bitmap* page = drawn_page(1728, 2286);
    struct Case {
        const char* args;
        const char* file;
        const char* reader;
        bool fine;
    } cases[] = {
        {"", "1.FXF", "", true},
        {"-S", "1.FXF", "-M", true},
        {"-n", "1.FAX", "-R 98", false},
        {"-e", "1.FXF", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Dir d;
        write_inf(d, {1});
        write_page(page, d / ".1a");
        ASSERT_EQ(run(d.path, page2mh(c.args)), 0);
        Bitmap* back = fax2tiff(d, c.file, c.reader);
        ASSERT_NE(back, nullptr);
        Bitmap* want = c.fine ? bm_CreateSubBitmap(page, 0, 0, 1728, 2286) : normal_of(page);
        const int skip = c.fine ? 1 : 2; // the first coded row
        // the RTC's rows; without it the last EOL opens one empty row
        int extra = std::string(c.args) == "-e" ? 1 : c.fine ? 6 : 12;
        EXPECT_EQ(back->height, want->height - skip + extra);
        EXPECT_EQ(difference_after(back, want, skip), -1);
        // the white first row: its code and the EOL, in the file's bit order
        EXPECT_EQ(slurp(d / c.file).substr(0, 5),
                  std::string(c.args) == "-S" ? std::string("\x4D\x9A\x80\x00\x01", 5) : white_row);
        bm_DeleteBitmap(want);
        bm_DeleteBitmap(back);
    }
    bm_DeleteBitmap(page);
}

TEST(Page2mh, BrannikFilesStartWithTheResolution) {
    Dir d;
    write_inf(d, {1, 2});
    Bitmap* page = drawn_page(1728, 400);
    write_page(page, d / ".1a");
    write_page(page, d / ".2b");
    bm_DeleteBitmap(page);
    ASSERT_EQ(run(d.path, page2mh("-N")), 0);
    std::string fine = slurp(d / "1.fax"), normal = slurp(d / "2.fax");
    ASSERT_FALSE(fine.empty());
    ASSERT_FALSE(normal.empty());
    EXPECT_EQ(fine[0], 1);
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal.substr(normal.size() - 10), rtc(false));
}

TEST(Page2mh, OneSffFileForTheDocument) {
    Dir d;
    write_inf(d, {1, 2, 1});
    Bitmap* page = drawn_page(1728, 600);
    write_page(page, d / ".1a");
    write_page(page, d / ".2b");
    write_page(page, d / ".3a");
    ASSERT_EQ(run(d.path, page2mh("-F")), 0) << slurp(d / "err.txt");
    std::string sff = slurp(d / "1.sFF");
    ASSERT_GT(sff.size(), 20u);
    EXPECT_EQ(sff.substr(0, 4), "Sfff");
    EXPECT_EQ(sff[8], 3);   // pages
    EXPECT_EQ(sff[10], 20); // first page header
    EXPECT_EQ(sff.substr(sff.size() - 2), std::string("\xFE\x00", 2));
    // the third page header is the last one: next-page offset 1
    size_t h1 = 20, at = sff.find(std::string("\xFE\x10", 2), h1 + 18);
    ASSERT_NE(at, std::string::npos);
    size_t h3 = sff.rfind(std::string("\xFE\x10\x01\x00\x00\x00\xC0\x06", 8));
    ASSERT_NE(h3, std::string::npos);
    EXPECT_EQ(sff[h3 + 14], 1);
    EXPECT_EQ(sff[h1 + 10], 1);
    EXPECT_EQ(sff[h1 + 14], 0);
    // sfftobmp reads all three pages back
    ASSERT_EQ(run(d.path, "sfftobmp -q -t 1.sFF -o back.tif > /dev/null 2>&1"), 0);
    ASSERT_EQ(run(d.path, "tiffinfo back.tif 2>/dev/null | grep -c 'Image Width: 1728' > n.txt"),
              0);
    EXPECT_EQ(slurp(d / "n.txt"), "3\n");
    int n = 1;
    Bitmap* third = bm_CreateBitmapFromTiffFileM((d / "back.tif").c_str(), &(n = 3), nullptr,
                                                 nullptr, nullptr, nullptr, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->height, 600);
    EXPECT_EQ(first_difference(third, 0, page), -1);
    bm_DeleteBitmap(third);
    bm_DeleteBitmap(page);
}

TEST(Page2mh, HeaderTextTakesThePageNumber) {
    struct Case {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"Page #", "Page 3"},
        {"Page # of #", "Page 3 of #"},
        {"%s%n%s", "%s%n%s"}, // a text, never a format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Dir d;
        write_inf(d, {1, 1, 1});
        Bitmap* page = bm_CreateBitmap(1728, 300);
        for (const char* n : {".1a", ".2a", ".3a"})
            write_page(page, d / n);
        bm_DeleteBitmap(page);
        ASSERT_EQ(run(d.path, page2mh(std::string("-h '") + c.text + "'")), 0);
        Bitmap* back = fax2tiff(d, "3.FXF", "");
        ASSERT_NE(back, nullptr);
        int T = bm_PrintStringHeight(1, 1, 0, c.drawn);
        Bitmap* want = bm_CreateBitmap(1728, T);
        bm_PrintToBitmap(want, 0, 0, 1, 1, 0, c.drawn);
        EXPECT_EQ(difference_after(back, want, 1), -1);
        // header rows are taken off the page's white top: the height stays
        EXPECT_EQ(back->height, 300 + 5);
        bm_DeleteBitmap(want);
        bm_DeleteBitmap(back);
    }
}

TEST(Page2mh, PageCountAndFailures) {
    {
        Dir d; // a page list of three pages, five asked for
        write_inf(d, {1, 1, 1});
        Bitmap* page = drawn_page(1728, 50);
        for (const char* n : {".1a", ".2a", ".3a"})
            write_page(page, d / n);
        bm_DeleteBitmap(page);
        ASSERT_EQ(run(d.path, page2mh("-s 5")), 0);
        EXPECT_TRUE(exists(d / "3.FXF"));
        EXPECT_NE(slurp(d / "err.txt").find("$page2mh.eof: $fn:=.inf"), std::string::npos);
    }
    struct Case {
        std::vector<uint32_t> words;
        int width;
        const char* page; // written as .1a; null: none
        int status;
    } cases[] = {
        {{1}, 1728, nullptr, 4}, // no page file
        {{4}, 1728, ".1a", 3},   // a flag word of neither resolution
        {{1}, 1700, ".1a", 5},   // not a fax page's width
        {{2}, 1728, ".1a", 4},   // the normal page is looked for as .1b
    };
    for (const Case& c : cases) {
        Dir d;
        write_inf(d, c.words);
        if (c.page) {
            Bitmap* page = drawn_page(c.width, 50);
            write_page(page, d / c.page);
            bm_DeleteBitmap(page);
        }
        EXPECT_EQ(run(d.path, page2mh("")), c.status);
        EXPECT_EQ(slurp(d / "page2mh.err"), std::to_string(c.status) + "\n");
        EXPECT_FALSE(exists(d / ".inf"));
    }
    Dir d;
    EXPECT_EQ(run(d.path, page2mh("")), 1); // no page list
    EXPECT_EQ(slurp(d / "page2mh.err"), "1\n");
    {
        FILE* f = fopen((d / ".1a").c_str(), "w");
        fputs("not compressed", f);
        fclose(f);
    }
    write_inf(d, {1});
    EXPECT_EQ(run(d.path, page2mh("")), 4);
    // options: an unknown one is a failure, -? and the letter 1 are not
    write_inf(d, {});
    EXPECT_EQ(run(d.path, page2mh("-x")), 1);
    EXPECT_NE(slurp(d / "out.txt").find("usage : "), std::string::npos);
    EXPECT_EQ(run(d.path, page2mh("-?")), 0);
    write_inf(d, {});
    EXPECT_EQ(run(d.path, page2mh("-1")), 0);
}

TEST(Page2mhOld, OptionForms) {
    Dir d;
    struct Case {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"-h", 2, "Error no headline"},
        {"-q", 1, "Error '-q'"},
        {"-F", 1, "Error '-F'"},
        {"file", 3, "*** Error : 'file'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(d.path, page2mh(c.args, true)), c.status) << c.args;
        EXPECT_NE(slurp(d / "err.txt").find(c.err), std::string::npos) << c.args;
    }
    // numbers attached, the header as the next argument; the page count
    // has no effect: the list is read to its end
    write_inf(d, {1, 0, 2});
    Bitmap* page = drawn_page(1728, 100);
    for (const char* n : {".1a", ".2a", ".3b"})
        write_page(page, d / n);
    bm_DeleteBitmap(page);
    FILE* f = fopen((d / ".mok").c_str(), "w");
    fclose(f);
    ASSERT_EQ(run(d.path, page2mh("-s1 -i2 -h 'Seite #'", true)), 0) << slurp(d / "err.txt");
    EXPECT_TRUE(exists(d / "1.FXF"));
    EXPECT_TRUE(exists(d / "2.FXF")); // neither bit: as the page before
    EXPECT_TRUE(exists(d / "3.FAX"));
    EXPECT_FALSE(exists(d / ".inf"));
    EXPECT_FALSE(exists(d / ".mok"));
    EXPECT_FALSE(exists(d / "page2mh.err")); // no error file in the older build
    // the page end: three times 00 08 80
    std::string fax = slurp(d / "3.FAX");
    EXPECT_EQ(fax.substr(fax.size() - 9), std::string("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9));
}

TEST(Page2mhOld, NormalRowsOredOrEverySecond) {
    // Rows alternate between a left and a right block: ORed, both blocks
    // are on every coded row; every second row shows the left one only.
    Bitmap* page = bm_CreateBitmap(1728, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            bm_SetTrustedPixel(page, y % 2 ? 1000 + x : x, y);
    struct Case {
        const char* env;
        bool right;
    } cases[] = {{"", true}, {"MVK_DARK=1", true}, {"MVK_DARK=0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        Dir d;
        write_inf(d, {2});
        write_page(page, d / ".1b");
        fclose(fopen((d / ".mok").c_str(), "w"));
        ASSERT_EQ(run(d.path, std::string(c.env) + " " + page2mh("-e", true)), 0);
        Bitmap* back = fax2tiff(d, "1.FAX", "-R 98");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->height, 40); // the first row passed over, one empty row after the last EOL
        EXPECT_TRUE(bm_GetPixel(back, 50, 10));
        EXPECT_EQ(bm_GetPixel(back, 1050, 10) != 0, c.right);
        bm_DeleteBitmap(back);
    }
    bm_DeleteBitmap(page);
}

TEST(Page2mh, RowsOfEveryPixelChanging) {
    // A grey dither: 1728 colour changes a row, more than fax2tiff takes;
    // netpbm's g3topbm reads them (it too passes over the row before the
    // first EOL).
    Dir d;
    Bitmap* page = bm_CreateBitmap(1728, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = (y + 1) % 2; x < 1728; x += 2)
            bm_SetTrustedPixel(page, x, y);
    write_inf(d, {1});
    write_page(page, d / ".1a");
    ASSERT_EQ(run(d.path, page2mh("-e")), 0);
    ASSERT_EQ(run(d.path, "g3topbm -reversebits 1.FXF > back.pbm 2>/dev/null"), 0);
    Bitmap* back = read_pbm(d / "back.pbm");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->height, 99);
    EXPECT_EQ(difference_after(back, page, 1), -1);
    bm_DeleteBitmap(back);
    bm_DeleteBitmap(page);
}
