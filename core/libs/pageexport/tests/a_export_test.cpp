// Export of stored pages from a real alpha, checked with libtiff's,
// poppler's and ImageMagick's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "alpha_env.h"
#include "bitmap/bitmap.h"
#include "pageexport/a_export.h"
#include "proto/alpha_clnt.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace {

class Export : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;
    CLIENT* clnt = nullptr;
    std::string work;
    long doc = 0;

    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             a_user_rec r{};
                                             strcpy(r.userid, "hans");
                                             mvk_cryptpw("hans", "alphahost", "pw", r.password);
                                             return db_put_a_user_rec(&r) == 0;
                                         }),
                  0);
        ASSERT_TRUE(inst.put_o_user("alphahost", "hans", 32767));
        ASSERT_TRUE(inst.start_alpha(alpha, &clnt)) << alpha.err();
        work = inst.root + "/work";
        mkdir(work.c_str(), 0755);
        // Three pages, each with a mark of its own.
        ASSERT_EQ(a_mk_dok_lib(clnt, "hans", &doc), 0);
        for (int p = 1; p <= 3; ++p) {
            Bitmap* bm = bm_CreateDefaultPaperBitmap();
            for (int x = 0; x < 200 * p; ++x)
                bm_SetPixel(bm, 100 + x, 100);
            CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
            ASSERT_EQ(a_put_page_data_lib(clnt, "hans", doc, p, 0,
                                          reinterpret_cast<const char*>(cbm->data), cbm->length, 0),
                      0);
            bm_DeleteCompBitmap(cbm);
            bm_DeleteBitmap(bm);
        }
    }
    void TearDown() override {
        alphatest::Installation::end_alpha(alpha, clnt);
        inst.teardown();
    }
    a_get_pageb_i rq(int page) {
        a_get_pageb_i r{};
        strcpy(r.userid, "hans");
        r.topf = 2;
        r.faxid = static_cast<int>(doc);
        r.page = static_cast<short>(page);
        return r;
    }
    std::string sh(const std::string& cmd) { return sim::run({"/bin/sh", "-c", cmd}).second; }
    bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
};

// Draws the EPS file $f and prints "drawn: " with its bounding box, or the
// interpreter's complaint.
constexpr const char* kDrawEps =
    "o=$(gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox $f 2>&1); "
    "case \"$o\" in *Error*) echo \"$o\";; *) echo \"drawn: $o\";; esac";

TEST_F(Export, EveryTypeWritesItsFormat) {
    struct Case {
        int type;
        const char* check; // a shell line over the file $f
        const char* want;
    } cases[] = {
        {1, "tiffinfo $f", "Compression Scheme: None"},
        {2, "tiffinfo $f", "CCITT RLE"},
        {3, "tiffinfo $f", "PackBits"},
        {4, "tiffinfo $f", "CCITT Group 3"},
        {5, "tiffinfo $f", "CCITT Group 4"},
        // The EPS types are drawn by Ghostscript: any error, or nothing on
        // the page, and the line says so.
        {6, kDrawEps, "drawn: %%BoundingBox: 0 0 "},
        {7, kDrawEps, "drawn: %%BoundingBox: 0 0 "},
        {8, kDrawEps, "drawn: %%BoundingBox: 0 0 "},
        {9, "head -c 200 $f", "_width 1728"},
        {0, "head -c 200 $f", "_width 1728"},
        {12, "head -c 200 $f", "_width 1728"},
        {10, "identify $f", "GIF 1728x2286"},
        {11, "pdfinfo $f", "Pages:           1"},
    };
    for (const Case& c : cases) {
        std::string f = work + "/page." + std::to_string(c.type);
        a_get_pageb_i r = rq(1);
        ASSERT_EQ(AplInt_Put_A_a_export_i(&r, clnt, f.c_str(), c.type), 0) << c.type;
        std::string out = sh("f=" + f + "; " + c.check + " 2>&1");
        EXPECT_NE(out.find(c.want), std::string::npos) << c.type << ": " << out;
        EXPECT_FALSE(exists(f + ".tmp")) << c.type;
    }
}

TEST_F(Export, PageModeBuildsOneTiffAndOnePdf) {
    std::string tif = work + "/doc.tif", pdf = work + "/doc.pdf";
    for (int p = 1; p <= 3; ++p) {
        a_get_pageb_i r = rq(p);
        int nr = p;
        ASSERT_EQ(AplInt_Put_A_a_export_M(&r, clnt, tif.c_str(), 5, &nr, 3, "d", "a", "h", "desc",
                                          0, 0),
                  0);
        nr = p;
        ASSERT_EQ(AplInt_Put_A_a_export_M(&r, clnt, pdf.c_str(), 11, &nr, 3, "", "", "", "", 0, 0),
                  0);
        EXPECT_EQ(exists(pdf + ".tmp"), p < 3) << p;
        EXPECT_EQ(exists(pdf), p == 3) << p;
    }
    EXPECT_EQ(sh("tiffinfo " + tif + " 2>/dev/null | grep -c 'TIFF Directory'"), "3\n");
    EXPECT_NE(sh("pdfinfo " + pdf).find("Pages:           3"), std::string::npos);
}

TEST_F(Export, SmallBlocksAndFailures) {
    std::string f = work + "/blocks.tif";
    a_get_pageb_i r = rq(3);
    setenv("QX_EXPBLOCK", "7", 1);
    EXPECT_EQ(AplInt_Put_A_a_export_i(&r, clnt, f.c_str(), 1), 0);
    setenv("QX_EXPBLOCK", "x", 1);
    EXPECT_EQ(AplInt_Put_A_a_export_i(&r, clnt, f.c_str(), 1), 0);
    unsetenv("QX_EXPBLOCK");
    EXPECT_NE(sh("tiffinfo " + f).find("Image Width: 1728"), std::string::npos);
    // A page alpha does not have: 2, no file.
    a_get_pageb_i none = rq(9);
    std::string g = work + "/none.tif";
    EXPECT_EQ(AplInt_Put_A_a_export_i(&none, clnt, g.c_str(), 1), 2);
    EXPECT_FALSE(exists(g));
    // A planted link is not followed.
    std::string victim = work + "/victim", link = work + "/link.xbm";
    sh("echo keep > " + victim);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(AplInt_Put_A_a_export_i(&r, clnt, link.c_str(), 9), -1);
    std::string pdf = work + "/x.pdf";
    ASSERT_EQ(symlink(victim.c_str(), (pdf + ".tmp").c_str()), 0);
    EXPECT_EQ(AplInt_Put_A_a_export_i(&r, clnt, pdf.c_str(), 11), -1);
    EXPECT_EQ(sh("cat " + victim), "keep\n");
}

} // namespace
