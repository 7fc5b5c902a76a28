// page2laser against the PCL raster reader of tests/sim.
#include <gtest/gtest.h>

#include "../../pageprint/tests/printtest.h"
#include "proto/alpha_text.h"

using namespace printtest;

namespace {

std::string page2laser(const std::string& args) {
    return std::string(PAGE2LASER) + " " + args;
}

// Rows of raster data that the PCL reader counts in out.pcl.
long raster_rows(const Dir& d) {
    if (run(d.path, "python3 " PCLRASTER " --count-rows out.pcl > rows.txt") != 0) return -1;
    return atol(slurp(d / "rows.txt").c_str());
}

int pages(const Dir& d) {
    if (run(d.path, "python3 " PCLRASTER " --summary out.pcl > pages.txt") != 0) return -1;
    std::string s = slurp(d / "pages.txt");
    int n = 0;
    for (size_t at = 0; (at = s.find("page ", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

void pool_job(const Dir& d) {
    a_p_rec p{};
    p.faxid = 99;
    strcpy(p.userid, "carl");
    p.seiten = 1;
    strcpy(p.comment, "pool remark");
    FILE* f = fopen((d / "e/1f.mok").c_str(), "w");
    fprintf(f, "PRN1\nsub\nuser\n1\n1\n1\nx\nreport\n2\n");
    fprint_a_p_rec(f, &p, "\n");
    fclose(f);
}

} // namespace

TEST(Page2laser, RowsOfThePrintedPages) {
    struct Case {
        int rows;
        const char* opts;
        long printed;
        int pages;
    } cases[] = {
        {2286, "", 3147, 1},          // 762 groups of four rows and 99 extra rows
        {2600, "-k", 3283, 1},        // 867 groups, the last one short; 185 rows dropped
        {2389, "-k", 3188, 1},        // K = 3286: nothing dropped
        {2600, "", 867 * 4 + 112, 2}, // split after 2388 source rows: 797 and 70 groups
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " " + c.opts);
        Dir d;
        Bitmap* page = drawn_page(1728, c.rows);
        write_page(page, d / "e/1f.1");
        bm_DeleteBitmap(page);
        ASSERT_EQ(run(d.path, page2laser(std::string(c.opts) + " e/1f.1 > out.pcl 2> err.txt")), 0);
        EXPECT_EQ(raster_rows(d), c.printed);
        EXPECT_EQ(pages(d), c.pages);
    }
}

TEST(Page2laser, SplitPagesAreLabelledWithLetters) {
    Dir d;
    pool_job(d);
    Bitmap* page = drawn_page(1728, 2600);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    ASSERT_EQ(run(d.path, "TZ=UTC " + page2laser("-v -b e/1f.1 > out.pcl 2> err.txt")), 0);
    EXPECT_NE(slurp(d / "err.txt").find("\nPage too long, a new page is started\n"),
              std::string::npos);
    std::string out = slurp(d / "out.pcl");
    const std::string line =
        "P 99      carl@report            Page1a/1  01.01.70 00:00 pool remark";
    EXPECT_NE(out.find(line), std::string::npos);
    std::string b = line;
    b.replace(b.find("1a"), 2, "1b");
    EXPECT_NE(out.find(b), std::string::npos);
    // with -k the page fits: one label, the plain page number
    ASSERT_EQ(run(d.path, "TZ=UTC " + page2laser("-b -k e/1f.1 > out.pcl 2> err.txt")), 0);
    out = slurp(d / "out.pcl");
    EXPECT_NE(out.find("Page 1/1  01.01.70"), std::string::npos);
    EXPECT_EQ(out.find("Page1a"), std::string::npos);
    // a print job of another record kind: no banner
    FILE* f = fopen((d / "e/1f.mok").c_str(), "w");
    fprintf(f, "PRN1\nsub\nuser\n1\n1\n1\nx\nreport\n7\n");
    fclose(f);
    ASSERT_EQ(run(d.path, page2laser("-b -k e/1f.1 > out.pcl 2> err.txt")), 0);
    EXPECT_NE(slurp(d / "err.txt").find("illegal basket 7. No banner.\n"), std::string::npos);
    EXPECT_EQ(slurp(d / "out.pcl").find("Page"), std::string::npos);
}

TEST(Page2laser, BrightnessPatterns) {
    // Row 0 holds the eight 3-pixel groups 0..7 at its left, rows 1 and 2
    // are white: the first printed rows are A and the in-between row AB.
    Bitmap* page = bm_CreateBitmap(1728, 3);
    const uint32_t v = 0x053977; // 000 001 010 011 100 101 110 111
    for (int x = 0; x < 24; ++x)
        if (v >> (23 - x) & 1) bm_SetTrustedPixel(page, x, 0);
    struct Case {
        const char* opt;
        unsigned char a[4];
        bool ab_is_a; // OR at brightness 0, AND otherwise
    } cases[] = {
        {"-h0", {1, 103, 205, 239}, true},  {"", {1, 103, 205, 239}, false},
        {"-h1", {1, 103, 205, 239}, false}, {"-h2", {1, 35, 137, 239}, false},
        {"-h7", {1, 103, 205, 239}, false}, // not a brightness: the old value stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt);
        Dir d;
        write_page(page, d / "e/1f.1");
        ASSERT_EQ(run(d.path, page2laser(std::string(c.opt) + " e/1f.1 > out.pcl 2>/dev/null") +
                                  " && python3 " PCLRASTER " --width 2304 --pages . out.pcl"),
                  0);
        std::string pbm = slurp(d / "page-1.pbm");
        const size_t head = std::string("P4\n2304 51\n").size();
        ASSERT_GE(pbm.size(), head + 51 * 288);
        const size_t row_a = head + 50 * 288; // the raster starts at 50 dots
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(static_cast<unsigned char>(pbm[row_a + k]), c.a[k]) << k;
        EXPECT_EQ(pbm.size() == head + 51 * 288, !c.ab_is_a); // AB white: the page ends at A
    }
    bm_DeleteBitmap(page);
}

TEST(Page2laser, InputsAndFailures) {
    Dir d;
    Bitmap* page = drawn_page(1728, 2286);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    // the standard input: the same page
    ASSERT_EQ(run(d.path, page2laser("< e/1f.1 > out.pcl 2>/dev/null")), 0);
    EXPECT_EQ(raster_rows(d), 3147);
    // a page cut short ends early, the rest of its last group white
    std::string whole = slurp(d / "e/1f.1");
    FILE* f = fopen((d / "e/1f.2").c_str(), "wb");
    fwrite(whole.data(), 1, whole.size() / 3, f);
    fclose(f);
    ASSERT_EQ(run(d.path, page2laser("e/1f.2 > out.pcl 2>/dev/null")), 0);
    long rows = raster_rows(d);
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 3147);
    Bitmap* narrow = drawn_page(1700, 100);
    write_page(narrow, d / "e/1f.3");
    bm_DeleteBitmap(narrow);
    EXPECT_EQ(run(d.path, page2laser("-v e/1f.3 > out.pcl 2> err.txt")), 3);
    EXPECT_NE(slurp(d / "err.txt").find("*** Error in fax width\n"), std::string::npos);
    EXPECT_EQ(run(d.path, page2laser("e/none > out.pcl 2> err.txt")), 1);
    EXPECT_NE(slurp(d / "err.txt").find("*** Error : file 'e/none' not found\n"),
              std::string::npos);
    // a brightness outside 0..2 is refused, a good one confirmed
    ASSERT_EQ(run(d.path, page2laser("-v -h9 -h2 e/1f.1 > out.pcl 2> err.txt")), 0);
    EXPECT_NE(slurp(d / "err.txt").find("*** Error : wrong parameter for brightness\n"),
              std::string::npos);
    EXPECT_NE(slurp(d / "err.txt").find("brightness 2 selected\n"), std::string::npos);
    // a file name with shell characters is a file name
    EXPECT_EQ(run(d.path, page2laser("'e/1f.1;touch hacked' > out.pcl 2>/dev/null")), 1);
    EXPECT_NE(access((d / "hacked").c_str(), F_OK), 0);
    EXPECT_EQ(run(d.path, page2laser("-? > out.txt")), 0);
    EXPECT_NE(slurp(d / "out.txt").find("filenames : list of file names, else stdin\n"),
              std::string::npos);
}
