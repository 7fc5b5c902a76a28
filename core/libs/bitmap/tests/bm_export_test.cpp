// EPS, XBM and GIF writers, read back by Ghostscript, netpbm and ImageMagick;
// every writer on a full disk.
#include "bitmap/bm_export.h"

#include <cstring>

#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"
#include "bitmap/tests/export_fixture.h"

using namespace exporttest;

namespace {

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The EPS page rendered by Ghostscript at 200 dpi onto a sheet of exactly
// the image's size, so that every page pixel is one device pixel.
Bitmap* render_eps(const TempDir& dir, const std::string& eps, const Bitmap* bm) {
    const double w = (bm->width + 7) / 8 * 8 * 72.0 / 200, h = bm->height * 72.0 / 200;
    std::string pbm = dir.file("gs.pbm");
    char size[128];
    snprintf(size, sizeof size, "-dDEVICEWIDTHPOINTS=%.4f -dDEVICEHEIGHTPOINTS=%.4f", w, h);
    Output gs =
        run(std::string("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r200 -dFIXEDMEDIA ") +
            size + " -sOutputFile=" + pbm + " " + eps);
    EXPECT_EQ(gs.rc, 0) << gs.out;
    return read_pnm(pbm);
}

// The image data of an EPS file: the text after the "Bitmap \n" call.
std::string image_data(const std::string& eps) {
    size_t at = eps.find("Bitmap \n");
    size_t end = eps.find("end\n%%Trailer", at);
    if (at == std::string::npos || end == std::string::npos) return "";
    return eps.substr(at + 8, end - at - 8);
}

uint32_t le32(const std::string& d, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}

} // namespace

TEST(EpsWriter, PageRendersWithGhostscriptInEachForm) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 2286));
    for (int flags : {0, 1, 2, 3}) { // plain, run-length, DOS binary, both
        SCOPED_TRACE(flags);
        std::string eps = dir.file("page.eps");
        ASSERT_EQ(bm_WriteBitmapToEpsFile(page.get(), eps.c_str(), flags), 0);
        EXPECT_EQ(bm_errno, 0);
        std::string text = slurp(eps);
        EXPECT_TRUE(has(text, "%%BoundingBox: 0 0 622 822\n"));
        EXPECT_TRUE(has(text, "%%Creator: Quorix\n"));
        EXPECT_EQ(has(text, "%%BeginPreview: 432 572 1 572 \n"), !(flags & BM_EPS_DOSBINARY));
        BitmapPtr shown(render_eps(dir, eps, page.get()));
        ASSERT_TRUE(shown);
        EXPECT_EQ(differing(page.get(), shown.get()), 0);
    }
}

TEST(EpsWriter, RunCoderWritesTheRunsAsTheFileDecodesThem) {
    TempDir dir;
    std::string eps = dir.file("runs.eps");
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> black; // pixels
        const char* data;
    } cases[] = {
        // An all-white row, then a row with its first pixel black.
        {1728, 2, {{0, 1}}, "FFD87FFFD7\n"},
        // 432 white bytes: runs stop at 254.
        {1728, 2, {}, "FFFEFFB2\n"},
        // Two all-black bytes and the first pixel of the third.
        {24,
         1,
         {{0, 0},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {5, 0},
          {6, 0},
          {7, 0},
          {8, 0},
          {9, 0},
          {10, 0},
          {11, 0},
          {12, 0},
          {13, 0},
          {14, 0},
          {15, 0},
          {16, 0}},
         "00027F\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        BitmapPtr bm(bm_CreateBitmap(c.width, c.height));
        for (auto [x, y] : c.black)
            bm_SetPixel(bm.get(), x, y);
        ASSERT_EQ(bm_WriteBitmapToEpsFile(bm.get(), eps.c_str(), BM_EPS_RUNLENGTH), 0);
        EXPECT_EQ(image_data(slurp(eps)), c.data);
    }
}

TEST(EpsWriter, DosBinaryHeaderPointsAtThePostScriptAndTheTiffPreview) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 2286));
    std::string eps = dir.file("dos.eps");
    ASSERT_EQ(bm_WriteBitmapToEpsFile(page.get(), eps.c_str(), BM_EPS_DOSBINARY), 0);
    std::string d = slurp(eps);
    ASSERT_GT(d.size(), 30u);
    EXPECT_EQ(d.substr(0, 8), std::string("\xC5\xD0\xD3\xC6\x1E\x00\x00\x00", 8));
    EXPECT_EQ(d.substr(28, 2), "\xFF\xFF");
    const uint32_t ps_len = le32(d, 8), tiff_at = le32(d, 20), tiff_len = le32(d, 24);
    EXPECT_EQ(d.substr(30, 24), "%!PS-Adobe-2.0 EPSF-2.0\n");
    EXPECT_EQ(tiff_at, 30 + ps_len);
    ASSERT_EQ(tiff_at + tiff_len, d.size());
    EXPECT_TRUE(has(d.substr(30 + ps_len - 12, 12), "%%Trailer\n"));

    std::string tif = dir.file("preview.tif");
    spit(tif, d.substr(tiff_at, tiff_len));
    Output info = run("tiffinfo " + tif);
    EXPECT_TRUE(has(info.out, "Image Width: 432 Image Length: 572")) << info.out;
    EXPECT_TRUE(has(info.out, "Compression Scheme: CCITT RLE")) << info.out;
    BitmapPtr preview(bm_CreateBitmapFromTiffFile(tif.c_str()));
    BitmapPtr reduced(bm_ReduceBitmap4(page.get()));
    EXPECT_EQ(differing(preview.get(), reduced.get()), 0);
}

TEST(EpsWriter, CommentPreviewIsTheReductionAndInvertsOnRequest) {
    TempDir dir;
    BitmapPtr page(make_page(64, 40));
    BitmapPtr reduced(bm_ReduceBitmap4(page.get()));
    std::string eps = dir.file("pv.eps");
    for (bool invert : {false, true}) {
        if (invert)
            setenv("QUORIX_EPSINVERT", "", 1);
        else
            unsetenv("QUORIX_EPSINVERT");
        ASSERT_EQ(bm_WriteBitmapToEpsFile(page.get(), eps.c_str(), 0), 0);
        std::string d = slurp(eps);
        size_t at = d.find("%%BeginPreview: 16 10 1 10 \n");
        ASSERT_NE(at, std::string::npos);
        at = d.find('\n', at) + 1;
        for (int y = 0; y < reduced->height; y++) {
            char want[16] = "% ";
            for (int i = 0; i < 2; i++)
                snprintf(want + 2 + 2 * i, 3, "%02X",
                         bm_InvByte[bm_row(reduced.get(), y)[i]] ^ (invert ? 0xFF : 0));
            EXPECT_EQ(d.substr(at, 7), std::string(want) + "\n") << y;
            at += 7;
        }
        EXPECT_EQ(d.substr(at, 15), "%%EndPreview\n%%");
    }
    unsetenv("QUORIX_EPSINVERT");
}

TEST(XbmWriter, ReadsBackWithNetpbm) {
    TempDir dir;
    BitmapPtr small(bm_CreateBitmap(20, 2));
    bm_SetPixel(small.get(), 0, 0);
    bm_SetPixel(small.get(), 19, 1);
    std::string xbm = dir.file("small.xbm");
    ASSERT_EQ(bm_WriteBitmapToXbmFile(small.get(), xbm.c_str()), 0);
    EXPECT_EQ(slurp(xbm), "#define bitmap_width 20\n#define bitmap_height 2\n"
                          "static unsigned char bitmap_bits[] = {\n"
                          "0x01,0x00,0x00,0x00,0x00,0x08};\n");

    BitmapPtr page(make_page(1728, 2286));
    ASSERT_EQ(bm_WriteBitmapToXbmFile(page.get(), xbm.c_str()), 0);
    EXPECT_EQ(bm_errno, 0);
    Output conv = run("xbmtopbm " + xbm + " > " + dir.file("x.pbm"));
    ASSERT_EQ(conv.rc, 0) << conv.out;
    BitmapPtr back(read_pnm(dir.file("x.pbm")));
    EXPECT_EQ(differing(page.get(), back.get()), 0);
    Output id = run("identify " + xbm);
    EXPECT_TRUE(has(id.out, "XBM 1728x2286")) << id.out;

    EXPECT_EQ(bm_WriteBitmapToXbmFile(page.get(), "/nonexistent-dir/x.xbm"), -1);
    EXPECT_EQ(bm_errno, ENOENT);
}

TEST(GifWriter, HasTwoColoursBlackFirstAndReadsBack) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 2286));
    std::string gif = dir.file("page.gif");
    ASSERT_EQ(bm_WriteBitmapToGifFile(page.get(), gif.c_str()), 0);
    std::string d = slurp(gif);
    ASSERT_GT(d.size(), 19u);
    EXPECT_EQ(d.substr(0, 3), "GIF");
    // Logical screen: a global colour table of two entries, black first.
    EXPECT_EQ(static_cast<unsigned char>(d[10]) & 0x87, 0x80);
    EXPECT_EQ(d.substr(13, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));

    Output conv = run("giftopnm " + gif + " > " + dir.file("g.pnm"));
    ASSERT_EQ(conv.rc, 0) << conv.out;
    BitmapPtr back(read_pnm(dir.file("g.pnm")));
    EXPECT_EQ(differing(page.get(), back.get()), 0);
    Output id = run("identify -format '%m %wx%h %k' " + gif);
    EXPECT_EQ(id.out, "GIF 1728x2286 2");

    EXPECT_EQ(bm_WriteBitmapToGifFile(page.get(), "/nonexistent-dir/x.gif"), -1);
    EXPECT_EQ(bm_errno, ENOENT);
}

// A full disk is a failure of every writer, never a page reported written.
TEST(Exports, FullDiskFailsEveryWriter) {
    BitmapPtr page(make_page(1728, 2286));
    struct Case {
        const char* name;
        int (*write)(const Bitmap*);
    } cases[] = {
        {"tiff g4", [](const Bitmap* b) { return bm_WriteBitmapToTiffFile(b, "/dev/full", 0x08); }},
        {"tiff none", [](const Bitmap* b) { return bm_WriteBitmapToTiffFile(b, "/dev/full", 0); }},
        {"eps", [](const Bitmap* b) { return bm_WriteBitmapToEpsFile(b, "/dev/full", 0); }},
        {"eps rle", [](const Bitmap* b) { return bm_WriteBitmapToEpsFile(b, "/dev/full", 1); }},
        {"xbm", [](const Bitmap* b) { return bm_WriteBitmapToXbmFile(b, "/dev/full"); }},
        {"gif", [](const Bitmap* b) { return bm_WriteBitmapToGifFile(b, "/dev/full"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bm_errno = 0;
        EXPECT_EQ(c.write(page.get()), -1);
        EXPECT_EQ(bm_errno, ENOSPC);
    }
    TempDir dir;
    std::string tif = dir.file("page.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), tif.c_str(), 0x08), 0);
    EXPECT_EQ(writeTiffToPDFFile(tif.c_str(), "/dev/full"), 1);
}
