// pageprint against the PCL raster reader of tests/sim and Ghostscript.
#include <gtest/gtest.h>

#include <dirent.h>

#include "base/lib_comp.h"
#include "bitmap/bm_barcode.h"
#include "pageprint/header.h"
#include "pageprint/pcl.h"
#include "pageprint/printjob.h"
#include "printtest.h"
#include "proto/alpha_text.h"

using namespace printtest;

namespace {

std::string pageprint(const std::string& args) {
    return std::string(PAGEPRINT) + " " + args;
}

// Counts the directory entries whose names start with the prefix; a directory that cannot be
// opened counts as 0.
int count_files(const std::string& dir, const std::string& prefix) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) ++n;
        closedir(d);
    }
    return n;
}

// Prints the page file e/1f.1 without header and reads the PCL back.
struct PclRun {
    int status = -1;
    int pages = 0;
    std::vector<Bitmap*> page;
    // Frees the pages also when a failed ASSERT leaves the test early.
    ~PclRun() {
        for (auto* p : page)
            bm_DeleteBitmap(p);
    }
};

void print_pcl(const Dir& d, int type, int paper, int width, PclRun* r) {
    // One directory for each type, so that a test running several types in the same place does not
    // count the pages of an earlier one.
    std::string out = d / ("out" + std::to_string(type));
    mkdir(out.c_str(), 0755);
    // The shell joins both programs with &&, so a status of 0 means that pageprint succeeded and
    // the reader could decode its output.
    r->status = run(d.path, "CBM_NO_HEADER=1 " +
                                pageprint("-t " + std::to_string(type) + " -p " +
                                          std::to_string(paper) + " e/1f.1") +
                                " > out.pcl 2> err.txt && python3 " PCLRASTER " --width " +
                                std::to_string(width) + " --pages " + out + " out.pcl");
    r->pages = count_files(out, "page-");
    for (int k = 1; k <= r->pages; ++k)
        r->page.push_back(read_pbm(out + "/page-" + std::to_string(k) + ".pbm"));
}

// The scaling the tests expect for H printable rows and a page P rows high at full width. A page
// that fits, or that is more than a fifth too high, keeps the fax scaling; one slightly too high
// gets mode 0 and is squeezed onto one sheet. With H = 3360 the fifth is 672, so P = 4032 is still
// squeezed and P = 4033 is split.
int scale_mode(int H, int P) {
    return H >= P || P - H > H / 5 ? BM_SCALE_WIDTH_FAX : 0;
}

} // namespace

// The expected raster comes straight from the bitmap library, so what is tested is the choice of
// scaling, the row coding and the cursor placing of each type.
TEST(PagePrintPcl, EveryTypeDecodesToTheScaledPage) {
    Dir d;
    Bitmap* page = drawn_page(1728, 2286);
    write_page(page, d / "e/1f.1");
    for (int type = 2; type <= 7; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        int W, H;
        ASSERT_TRUE(hpjet_get_pagedimensions(type, 0, &W, &H));
        // The height at full width, rounded down: 2286 * 2340 / 1728 = 3095 for type 5.
        int P = 2286 * W / 1728;
        Bitmap* want = bm_CreateScaledBitmap(page, W, H, scale_mode(H, P));
        PclRun r;
        // The reader is told the width of the expected bitmap, not W, because the fax scaling can
        // come out narrower: 2250 against 2340 for type 5.
        print_pcl(d, type, 0, want->width, &r);
        ASSERT_EQ(r.status, 0) << slurp(d / "err.txt");
        ASSERT_EQ(r.pages, 1);
        const int top = type <= 5 ? 75 : 0; // the set-up's vertical cursor
        EXPECT_TRUE(rows_white(r.page[0], 0, top));
        EXPECT_EQ(first_difference(r.page[0], top, want), -1);
        // A limit and not an equality, since white rows at the foot of a page need not be sent.
        EXPECT_LE(r.page[0]->height, top + want->height);
        if (type == 5) {
            EXPECT_EQ(want->width, 2250);
            EXPECT_EQ(want->height, 3095);
        }
        bm_DeleteBitmap(want);
    }
    bm_DeleteBitmap(page);
}

TEST(PagePrintPcl, TallPagesAreSqueezedOrSplit) {
    struct Case {
        int rows;
        int pages;
        int width; // of the scaled page
    } cases[] = {
        {2500, 1, 2340}, // P = 3385: a little over 3360, stretched onto one page
        {3000, 2, 2250}, // P = 4062: far over, two pages of 3360 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Dir d;
        Bitmap* page = drawn_page(1728, c.rows);
        write_page(page, d / "e/1f.1");
        int P = c.rows * 2340 / 1728;
        Bitmap* want = bm_CreateScaledBitmap(page, 2340, 3360, scale_mode(3360, P));
        // Tells the two scalings apart: squeezing fills the whole 2340 dots, the fax scaling gives
        // 2250. A wrong mode shows here before any raster is compared.
        ASSERT_EQ(want->width, c.width);
        PclRun r;
        print_pcl(d, 5, 0, want->width, &r);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.pages, c.pages);
        for (int k = 0; k < c.pages; ++k) {
            // Cuts the expected raster the way the printer output is split; the last piece takes
            // the rows that are left, for example 702 of 4062.
            Bitmap* piece = bm_CreateSubBitmap(want, 0, k * 3360, want->width,
                                               std::min(3360, want->height - k * 3360));
            // Each sheet starts again at the vertical cursor, so the offset of 75 holds for the
            // second page too.
            EXPECT_EQ(first_difference(r.page[k], 75, piece), -1) << "page " << k + 1;
            bm_DeleteBitmap(piece);
        }
        bm_DeleteBitmap(want);
        bm_DeleteBitmap(page);
    }
}

TEST(PagePrintPcl, WhitePageIsOnlyTheSetUp) {
    Dir d;
    Bitmap* page = bm_CreateBitmap(1728, 2286);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    struct Case {
        int type;
        const char* want;
    } cases[] = {
        {2, "\033*rB\033*t300R\033&l0o0e0L\033*p0x75Y\033*b0M\033*r1A\033*rB\f"},
        {3, "\033*rB\033*t300R\033&l0o0e0L\033*p0x75Y\033*b0M\033&f0Y\033*r1A\033*rB\f"},
        {5, "\033*rB\033*t300R\033&l26A\033&l0o0e0L\033*r0F\033*p0x75Y\033*r1A\033*rB\f"},
        {7, "\033*rB\033*t300R\033&l26A\033&l0o0e0L\033&k1W\033*p0x0Y\033*r1A\033*rB\f"},
    };
    // Compared byte for byte: a page without black dots sends no row data, so nothing stands
    // between the start of the raster (*r1A) and its end (*rB). What differs between the types is
    // the set-up before it.
    for (const Case& c : cases) {
        ASSERT_EQ(run(d.path, "CBM_NO_HEADER=1 " +
                                  pageprint("-t " + std::to_string(c.type) + " -p 0 e/1f.1") +
                                  " > out.pcl 2>/dev/null"),
                  0);
        EXPECT_EQ(slurp(d / "out.pcl"), c.want) << c.type;
    }
}

TEST(PagePrintPcl, RowCodersRoundTrip) {
    // PackBits and delta rows as the PCL reader decodes them; runs longer
    // than 127 bytes and offsets beyond 30 take their extra bytes.
    unsigned char row[300] = {}, out[1024];
    // 200 equal bytes, then 100 bytes that each differ from the one before, so the coder has to
    // switch from runs to literals once.
    for (int i = 0; i < 300; ++i)
        row[i] = i < 200 ? 0xAA : static_cast<unsigned char>(i);
    // The run of 200 is split into 127 + 73. A repeat is coded as 1 minus its length in one byte,
    // a literal stretch as its length minus 1, which gives 2 + 2 bytes for the runs and 1 + 100
    // for the rest.
    int n = pcl_mode2compress(row, 300, out);
    EXPECT_EQ(out[0], static_cast<unsigned char>(1 - 127));
    EXPECT_EQ(out[2], static_cast<unsigned char>(1 - 73));
    EXPECT_EQ(out[4], 99); // 100 literal bytes
    EXPECT_EQ(n, 2 + 2 + 1 + 100);
    unsigned char row3[600] = {}, seed3[600] = {};
    // Two changed stretches against a zero seed. The command byte holds the number of changed
    // bytes minus 1 in its top three bits and the offset in the lower five, where 31 means that
    // more offset bytes follow. The second offset counts from the byte after the first stretch:
    // 599 - 42 = 557 = 31 + 255 + 255 + 16.
    row3[40] = 1;
    row3[41] = 2;
    row3[599] = 9;
    n = pcl_mode3compress(row3, seed3, 600, out);
    // 2 bytes at 40 (offset 31 + 9), 1 byte at 599 (offset 31 + 255 + 255 + 16)
    const unsigned char want[] = {(1 << 5) | 31, 9, 1, 2, 31, 255, 255, 16, 9};
    ASSERT_EQ(n, static_cast<int>(sizeof want));
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
    // The seed must now equal the row, because the next row is coded against it; coding the same
    // row again therefore gives no bytes.
    EXPECT_EQ(memcmp(seed3, row3, 600), 0);
    EXPECT_EQ(pcl_mode3compress(row3, seed3, 600, out), 0); // nothing changed
}

TEST(PagePrintErrors, BadTypeOrPaperEndsWithItsLogLine) {
    Dir d;
    Bitmap* page = drawn_page(1728, 100);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    struct Case {
        const char* args;
        const char* log;
    } cases[] = {
        {"-t 10 -p 0 e/1f.1", "$cbp.bad_printer: $prt:=10"},
        {"-t 5 -p 3 e/1f.1", "$cbp.bad_paper: $ppt:=3"},
        {"-p 0 e/1f.1", "$cbp.bad_printer: $prt:=-1"},
        {"-t 11 -p 0 e/1f.1", "no printer given (-n)"},
    };
    // Each of these calls has to fail before anything reaches stdout, so that no half job goes to
    // a printer. Without -t the type is logged as -1.
    for (const Case& c : cases) {
        EXPECT_EQ(run(d.path, pageprint(c.args) + " > out 2> err"), 1) << c.args;
        EXPECT_EQ(slurp(d / "out"), "") << c.args;
        EXPECT_NE(slurp(d / "err").find(c.log), std::string::npos) << c.args;
        EXPECT_NE(slurp(d / "err").find("$cbp.fatal_exit: $ec:=1"), std::string::npos);
    }
    // Asking for the usage is not an error: it ends with 0 and writes to stdout.
    EXPECT_EQ(run(d.path, pageprint("-?") + " > out"), 0);
    EXPECT_EQ(slurp(d / "out"),
              "usage : " + std::string(PAGEPRINT) + " -p paper -t printertype [Filenames..]\n");
}

TEST(PagePrintErrors, BadPageFilesEndWithBadBitmap) {
    Dir d;
    // Stores any payload as a page file, so that headers can be written that no Bitmap would give.
    // An ASSERT in here leaves just the lambda, not the test.
    auto stored = [&](const std::string& name, const std::string& payload) {
        unsigned char* out = nullptr;
        long n = 0;
        ASSERT_EQ(compress_mem_2_mem(reinterpret_cast<const unsigned char*>(payload.data()),
                                     static_cast<long>(payload.size()), &out, &n),
                  0);
        FILE* f = fopen((d / name).c_str(), "wb");
        fwrite(out, 1, n, f);
        fclose(f);
        free(out);
    };
    // The two sides as four bytes each, highest byte first, the order peek_sides reads.
    auto header = [](uint32_t w, uint32_t h) {
        std::string s;
        for (uint32_t v : {w, h})
            for (int k = 24; k >= 0; k -= 8)
                s += static_cast<char>(v >> k);
        return s;
    };
    stored("e/1.1", header(0, 100));                                   // no width
    stored("e/1.2", header(1728, 0));                                  // no rows
    // This one decodes without error; it is the length that gives it away, 8 + 10800 bytes where
    // the header asks for 8 + 21600.
    stored("e/1.3", header(1728, 100) + std::string(216 * 50, '\1'));  // half the rows
    // All ten rows of 5000 bytes are there, so nothing but the limit of 32767 can refuse it.
    stored("e/1.4", header(40000, 10) + std::string(5000 * 10, '\0')); // too wide
    {
        FILE* f = fopen((d / "e/1.5").c_str(), "wb");
        fputs("this is not a page", f);
        fclose(f);
    }
    Bitmap* good = drawn_page(1728, 200);
    write_page(good, d / "e/1.6");
    bm_DeleteBitmap(good);
    {
        // The front of the file is intact, so the sides can still be read and the damage has to be
        // noticed further on.
        std::string whole = slurp(d / "e/1.6");
        FILE* f = fopen((d / "e/1.7").c_str(), "wb");
        fwrite(whole.data(), 1, whole.size() / 2, f); // truncated .Z
        fclose(f);
    }
    // e/1.8 is never written and stands for a file that cannot be opened. e/1.6 is left out
    // because it is good.
    for (const char* name : {"e/1.1", "e/1.2", "e/1.3", "e/1.4", "e/1.5", "e/1.7", "e/1.8"}) {
        // One PCL type and one PostScript type, since both ways of printing must refuse the page.
        for (const char* t : {"5", "9"}) {
            EXPECT_EQ(run(d.path, "CBM_NO_HEADER=1 " +
                                      pageprint(std::string("-t ") + t + " -p 0 " + name) +
                                      " > out 2> err"),
                      1)
                << name;
            EXPECT_NE(slurp(d / "err").find(std::string("$cbp.bad_bitmap: ") + name),
                      std::string::npos)
                << name;
        }
    }
    // The counter-check: an undamaged file from the same directory prints, so the failures above
    // come from the files and not from the call.
    EXPECT_EQ(run(d.path, "CBM_NO_HEADER=1 " + pageprint("-t 5 -p 0 e/1.6") + " > out 2> err"), 0);
}

// ---- the header strip ---------------------------------------------------------------

namespace {

void write_mok(const std::string& path, int kind, const void* rec) {
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "PRN1\nsub\nuser\n1\n3\n1\nsomething\nQuarterly report\n%d\n", kind);
    if (kind == 0) fprint_a_s_rec(f, static_cast<const a_s_rec*>(rec), "\n");
    // The received record goes into its versioned wrapper first, because the reader takes it from
    // there as well.
    if (kind == 1) {
        a_e_rec_new e{};
        e.vers = 1;
        e.a_e_rec_new_u.v1 = *static_cast<const a_e_rec_v1*>(rec);
        fprint_a_e_rec(f, &e, "\n");
    }
    if (kind == 2) fprint_a_p_rec(f, static_cast<const a_p_rec*>(rec), "\n");
    fclose(f);
}

} // namespace

TEST(PagePrintHeader, PrintJobsOfTheThreeKinds) {
    // The times are shown in the local zone, so the expected texts hold only with a fixed one.
    setenv("TZ", "UTC", 1);
    tzset();
    Dir d;
    a_s_rec s{};
    s.faxid = 4711;
    strcpy(s.userid, "anna");
    s.seiten = 3;
    s.sollzeit = 86400 * 365 + 3600 * 9 + 60 * 5; // 01.01.71 09:05
    // Day 400 is 5 February 1971, far enough from the planned time that taking the wrong field
    // would show.
    s.istzeit = 86400 * 400;
    s.errstat = 0; // not sent yet: the planned time
    s.dauer = 75;
    strcpy(s.empfnr, "0301234567");
    strcpy(s.empftsi, "+49 30 1234567");
    a_e_rec_v1 e{};
    e.faxid = 12;
    strcpy(e.userid, "bert");
    e.seiten = 2;
    strcpy(e.absender, "+49 40 999");
    // Day 10 is 11 January 1970, so the expected 01.11.70 also proves that the month is printed
    // first.
    e.empfzeit = 86400 * 10 + 3600 * 23 + 60 * 59;
    strcpy(e.lineid, "isdn1");
    e.dauer = 0;
    a_p_rec p{};
    p.faxid = 99;
    strcpy(p.userid, "carl");
    p.seiten = 5;
    strcpy(p.comment, "pool remark");
    p.crezeit = 0;
    struct Case {
        int kind;
        const void* rec;
        // Ten texts in the order of the form's fields, which differs between the kinds. Most are
        // filled with spaces to a fixed width, and the fields a pool document lacks are empty.
        HeaderTexts want;
    } cases[] = {
        {0,
         &s,
         {"4711   ", "anna@", "Quarterly report      ", "0301234567            ",
          "+49 30 1234567        ", "2/3", "01.01.71", "09:05", " 1:15", "ES_0"}},
        {1,
         &e,
         {"12     ", "+49 40 999            ", "isdn1                 ", "bert@",
          "Quarterly report      ", "2/2", "01.11.70", "23:59", " 0:00", "ES_0"}},
        {2,
         &p,
         {"99     ", "carl@", "Quarterly report      ", "", "", "2/5", "01.01.70", "00:00", "",
          "pool remark         "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        write_mok(d / "e/1f.mok", c.kind, c.rec);
        MokJob job;
        // The job is asked for by page file 1f.2 but found in 1f.mok; the same name supplies the 2
        // in "2/3".
        ASSERT_EQ(read_mok_file(d / "e/1f.2", &job), MOK_OK);
        HeaderTexts got = header_texts(job, page_number_of(d / "e/1f.2"));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(got[i], c.want[i]) << "field " << i + 1;
        // The strip of a page is the form with the icon and these texts.
        Bitmap* page = drawn_page(1728, 300);
        // Keeps the rows for the comparison below, as page is handed to AddHeaderToBitmap and
        // neither used nor freed here afterwards.
        Bitmap* copy = bm_CreateSubBitmap(page, 0, 0, 1728, 300);
        Bitmap* with = AddHeaderToBitmap(page, job, 2);
        Bitmap* want = bm_CreateBitmap(1728, HEADER_HEIGHT);
        // The form has to be copied before the texts are drawn, or it would cover them.
        bm_CopyBitmap(want, 0, 0, header_form());
        draw_header(want, c.kind, c.want);
        EXPECT_EQ(first_difference(with, 0, want), -1);
        // The page must follow unchanged below the strip: the header adds rows and hides none.
        EXPECT_EQ(first_difference(with, HEADER_HEIGHT, copy), -1);
        bm_DeleteBitmap(want);
        bm_DeleteBitmap(with);
        bm_DeleteBitmap(copy);
    }
    // An unreadable print job only drops the header.
    FILE* f = fopen((d / "e/1f.mok").c_str(), "w");
    // The fourth line has to be a number, so reading stops there with MOK_BAD.
    fputs("a\nb\nc\nnot a number\n", f);
    fclose(f);
    MokJob job;
    EXPECT_EQ(read_mok_file(d / "e/1f.2", &job), MOK_BAD);
    unlink((d / "e/1f.mok").c_str());
    EXPECT_EQ(read_mok_file(d / "e/1f.2", &job), MOK_MISSING);
}

TEST(PagePrintHeader, PrintedAboveThePageUnlessSwitchedOff) {
    setenv("TZ", "UTC", 1);
    Dir d;
    a_p_rec p{};
    p.faxid = 99;
    strcpy(p.userid, "carl");
    p.seiten = 1;
    write_mok(d / "e/1f.mok", 2, &p);
    Bitmap* page = drawn_page(1728, 2286);
    write_page(page, d / "e/1f.1");
    MokJob job;
    ASSERT_EQ(read_mok_file(d / "e/1f.1", &job), MOK_OK);
    // The page file is already written, so pageprint adds its own strip to the same rows as this
    // call does.
    Bitmap* with = AddHeaderToBitmap(page, job, 1);
    // The height includes the strip, because the scaling is chosen after the header has been
    // added.
    int P = with->height * 2340 / 1728;
    Bitmap* want = bm_CreateScaledBitmap(with, 2340, 3360, scale_mode(3360, P));
    bm_DeleteBitmap(with);
    // Runs without CBM_NO_HEADER, which is what makes the strip appear. The reader's width of 2250
    // is that of the fax scaling.
    ASSERT_EQ(run(d.path, pageprint("-t 4 -p 0 e/1f.1") + " > out.pcl 2> err && python3 " PCLRASTER
                                                          " --width 2250 --pages . out.pcl"),
              0);
    Bitmap* got = read_pbm(d / "page-1.pbm");
    EXPECT_EQ(first_difference(got, 75, want), -1);
    bm_DeleteBitmap(got);
    bm_DeleteBitmap(want);

    // A page narrower than the strip gets the strip cut at its width.
    Bitmap* narrow = drawn_page(1000, 1400);
    write_page(narrow, d / "e/1f.1");
    ASSERT_EQ(read_mok_file(d / "e/1f.1", &job), MOK_OK);
    with = AddHeaderToBitmap(narrow, job, 1);
    ASSERT_EQ(with->width, 1000);
    Bitmap* strip = bm_CreateBitmap(1728, HEADER_HEIGHT);
    bm_CopyBitmap(strip, 0, 0, header_form());
    draw_header(strip, 2, header_texts(job, 1));
    // The expected strip is drawn at its full 1728 dots and then cut, so texts beyond column 1000
    // are lost and not moved.
    Bitmap* cut = bm_CreateSubBitmap(strip, 0, 0, 1000, HEADER_HEIGHT);
    EXPECT_EQ(first_difference(with, 0, cut), -1);
    bm_DeleteBitmap(cut);
    bm_DeleteBitmap(strip);
    bm_DeleteBitmap(with);
    EXPECT_EQ(run(d.path, pageprint("-t 2 -p 0 e/1f.1") + " > out.pcl 2> err"), 0);
}

// ---- PostScript -------------------------------------------------------------------------

namespace {

// Renders the PostScript of one run with Ghostscript; answers the pages.
int render(const Dir& d, const std::string& args, const std::string& prefix) {
    // Draws at 200 dpi, the unit of the PostScript pages. The prefix keeps the files of several
    // runs in one directory apart.
    int rc = run(d.path, pageprint(args) + " > " + prefix +
                             ".ps 2>/dev/null && gs -q -dBATCH "
                             "-dNOPAUSE -dSAFER -sDEVICE=pbmraw -r200 -sOutputFile=" +
                             prefix + "-%d.pbm " + prefix + ".ps");
    // A failed run gives -1, which cannot be taken for a run without pages.
    return rc == 0 ? count_files(d.path, prefix + "-") : -1;
}

} // namespace

TEST(PagePrintPostScript, HexAndRunLengthGiveTheSameRaster) {
    struct Case {
        int rows;
        int pages;
    } cases[] = {{2286, 1}, {3000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Dir d;
        Bitmap* page = drawn_page(1728, c.rows);
        write_page(page, d / "e/1f.1");
        bm_DeleteBitmap(page);
        // Set in the environment because render() builds the command line itself; the child
        // processes inherit it.
        setenv("CBM_NO_HEADER", "1", 1);
        ASSERT_EQ(render(d, "-t 8 -p 0 e/1f.1", "hex"), c.pages);
        ASSERT_EQ(render(d, "-t 9 -p 0 e/1f.1", "rle"), c.pages);
        unsetenv("CBM_NO_HEADER");
        for (int k = 1; k <= c.pages; ++k) {
            std::string hex = slurp(d / ("hex-" + std::to_string(k) + ".pbm"));
            std::string rle = slurp(d / ("rle-" + std::to_string(k) + ".pbm"));
            // Both types describe the same page in different codings, so the rendered files must
            // agree to the byte.
            EXPECT_EQ(hex, rle) << "page " << k;
            // the page is on the paper: black dots, and not everywhere
            size_t black = 0;
            // Starts behind the first 20 bytes to leave out the text at the head of the PBM file,
            // at least in the main.
            for (size_t i = 20; i < hex.size(); ++i)
                black += __builtin_popcount(static_cast<unsigned char>(hex[i]));
            EXPECT_GT(black, 10000u);
            // Four bits for each byte is half of the dots, so a page printed in reverse would fail
            // here.
            EXPECT_LT(black, (hex.size() - 20) * 4);
        }
    }
}

TEST(PagePrintPostScript, WhiteRowsAreShortRuns) {
    Dir d;
    Bitmap* page = bm_CreateBitmap(1728, 10);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    ASSERT_EQ(
        run(d.path, "CBM_NO_HEADER=1 " + pageprint("-t 9 -p 0 e/1f.1") + " > out.ps 2>/dev/null"),
        0);
    std::string ps = slurp(d / "out.ps");
    // The marker is 8 characters long, which is why the data is taken from at + 8.
    size_t at = ps.find("Bitmap \n");
    ASSERT_NE(at, std::string::npos);
    // ten white rows of 216 bytes: 2160 bytes FF in runs of 254 and one of 128
    std::string want;
    // Each run is the byte and then its length, both in hex. Runs go on across row ends: 8 * 254 =
    // 2032, and the remaining 128 are written as 80.
    for (int i = 0; i < 8; ++i)
        want += "FFFE";
    want += "FF80\n";
    EXPECT_EQ(ps.substr(at + 8, want.size()), want);
    EXPECT_EQ(ps.substr(0, 15), "%!PS-Adobe-2.0\n");
    EXPECT_NE(ps.find("%%Creator: Quorix\n"), std::string::npos);
    // The output ends with Ctrl-D, which PostScript printers take as the end of the job.
    EXPECT_EQ(ps.substr(ps.size() - 9), "restore\n\004");

    // A single row stays below the longest run: 216 bytes are one run of D8, and the line ends
    // with the data.
    page = bm_CreateBitmap(1728, 1);
    write_page(page, d / "e/1f.1");
    bm_DeleteBitmap(page);
    ASSERT_EQ(
        run(d.path, "CBM_NO_HEADER=1 " + pageprint("-t 9 -p 0 e/1f.1") + " > out.ps 2>/dev/null"),
        0);
    ps = slurp(d / "out.ps");
    EXPECT_NE(ps.find("Bitmap \nFFD8\n"), std::string::npos);
}
