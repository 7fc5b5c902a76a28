// The XBM reader: both array forms, padding of the 16-bit form, invalid
// files, and files written by netpbm and by our own XBM export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bm_export.h"

namespace {

std::string temp_dir() {
    char t[] = "/tmp/xbmreadXXXXXX";
    return mkdtemp(t);
}

std::string put(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
}

std::vector<unsigned char> bytes(const Bitmap* bm) {
    std::vector<unsigned char> v;
    for (int y = 0; y < bm->height; ++y)
        v.insert(v.end(), bm_row(bm, y), bm_row(bm, y) + bm_stride(bm));
    return v;
}

TEST(XbmRead, ArrayFormsGiveTheirBytes) {
    std::string dir = temp_dir();
    struct Case {
        const char* text;
        int width, height;
        std::vector<unsigned char> want;
    } cases[] = {
        {"#define img_width 16\n#define img_height 2\nstatic unsigned char img_bits[] = {\n"
         "   0x01, 0x80, 0xff, 0x00};\n",
         16, 2, {0x01, 0x80, 0xff, 0x00}},
        {"#define img_width 16\n#define img_height 2\n#define img_x_hot 3\n#define img_y_hot 1\n"
         "static char img_bits[] = {\n 0x01, 0x80,\n 0xff, 0x00 };\n",
         16, 2, {0x01, 0x80, 0xff, 0x00}},
        {"#define img_width 16\n#define img_height 2\nstatic short img_bits[] = {\n"
         "   0x8001, 0x00ff};\n",
         16, 2, {0x01, 0x80, 0xff, 0x00}},
        // 8 pixels as 16-bit data: one value per row, its low byte kept.
        {"#define a_width 8\n#define a_height 2\nstatic short a_bits[] = {\n0xee11, 0xdd22};\n", 8, 2,
         {0x11, 0x22}},
        // 20 pixels: two values per row, three bytes kept.
        {"#define a_width 20\n#define a_height 1\nstatic short a_bits[] = {\n0x0201, 0xff03};\n", 20, 1,
         {0x01, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        Bitmap* bm = bm_CreateBitmapFromXbmFile(put(dir, "c.xbm", c.text).c_str());
        ASSERT_NE(bm, nullptr) << c.text << bm_errno;
        EXPECT_EQ(bm_errno, 0);
        EXPECT_EQ(bm->width, c.width) << c.text;
        EXPECT_EQ(bm->height, c.height) << c.text;
        EXPECT_EQ(bytes(bm), c.want) << c.text;
        bm_DeleteBitmap(bm);
    }
}

TEST(XbmRead, InvalidFilesAreError22) {
    std::string dir = temp_dir();
    const std::string head = "#define i_width 16\n#define i_height 2\n";
    const char* bad[] = {
        "static unsigned char i_bits[] = {0x01};\n#define i_width 16\n#define i_height 2\n",
        "#define i_width 16\n#define i_height 2\nstatic unsigned char i_bits[] = {0x01, 0x02,\n",
        "#define i_width 16\n#define i_height 2\n",
        "#define i_width 16\n#define i_height 2\n/* ",
    };
    std::vector<std::string> texts(std::begin(bad), std::end(bad));
    texts.back() += std::string(300, 'x') + " */\nstatic char i_bits[] = {1,2,3,4};\n";
    for (const std::string& t : texts) {
        bm_errno = 0;
        EXPECT_EQ(bm_CreateBitmapFromXbmFile(put(dir, "bad.xbm", t).c_str()), nullptr) << t;
        EXPECT_EQ(bm_errno, 22) << t;
    }
    EXPECT_EQ(bm_CreateBitmapFromXbmFile((dir + "/none.xbm").c_str()), nullptr);
    EXPECT_EQ(bm_errno, ENOENT);
}

TEST(XbmRead, NetpbmBothFormsAndOurExportReadBackTheSame) {
    std::string dir = temp_dir();
    // A 37 x 5 image with a diagonal, as plain PBM.
    std::string pbm = "P1\n37 5\n";
    Bitmap* want = bm_CreateBitmap(37, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 37; ++x) {
            bool black = x == y * 7 || x == 36;
            pbm += black ? "1 " : "0 ";
            if (black) bm_SetPixel(want, x, y);
        }
        pbm += "\n";
    }
    put(dir, "img.pbm", pbm);
    std::string cmd = "cd " + dir + " && pbmtoxbm img.pbm > new.xbm && pbmtoxbm -x10 img.pbm > old.xbm";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(bm_WriteBitmapToXbmFile(want, (dir + "/ours.xbm").c_str()), 0);
    for (const char* f : {"new.xbm", "old.xbm", "ours.xbm"}) {
        Bitmap* bm = bm_CreateBitmapFromXbmFile((dir + "/" + f).c_str());
        ASSERT_NE(bm, nullptr) << f;
        EXPECT_EQ(bm->width, 37) << f;
        EXPECT_EQ(bm->height, 5) << f;
        EXPECT_EQ(bytes(bm), bytes(want)) << f;
        bm_DeleteBitmap(bm);
    }
    bm_DeleteBitmap(want);
}

} // namespace
