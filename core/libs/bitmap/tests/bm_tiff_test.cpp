// TIFF writer and reader, checked against libtiff's and netpbm's own tools.
#include "bitmap/bm_tiff.h"

#include <tiffio.h>

#include <memory>
#include <vector>

#include "bitmap/tests/export_fixture.h"

using namespace exporttest;

namespace {

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct Compression {
    int flags;
    const char* scheme; // as tiffinfo names it
    const char* rows_per_strip;
    bool clean_fax;
};

const Compression kCompressions[] = {
    {0x00, "None", nullptr, false},
    {0x01, "CCITT RLE", "Rows/Strip: 1\n", false},
    {0x02, "PackBits", "Rows/Strip: 1\n", false},
    {0x04, "CCITT Group 3", "Rows/Strip: 37\n", true},
    {0x05, "CCITT Group 3", "Rows/Strip: 37\n", true}, // 0x04 outranks 0x01
    {0x08, "CCITT Group 4", "Rows/Strip: 2286\n", true},
    {0x10, "LZW", "Rows/Strip: 37\n", false},
    {0x18, "LZW", "Rows/Strip: 37\n", false},
};

} // namespace

TEST(TiffWriter, EachCompressionIsReadByLibtiffToolsAndReadsBack) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 2286));
    for (const Compression& c : kCompressions) {
        SCOPED_TRACE(c.scheme);
        std::string name = dir.file("page" + std::to_string(c.flags) + ".tif");
        ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), name.c_str(), c.flags), 0);
        EXPECT_EQ(bm_errno, 0);
        Output info = run("tiffinfo " + name);
        ASSERT_EQ(info.rc, 0) << info.out;
        EXPECT_TRUE(has(info.out, "Image Width: 1728 Image Length: 2286")) << info.out;
        EXPECT_TRUE(has(info.out, std::string("Compression Scheme: ") + c.scheme + "\n"))
            << info.out;
        EXPECT_TRUE(has(info.out, "Resolution: 203.3, 195.5 pixels/inch")) << info.out;
        EXPECT_TRUE(has(info.out, "Photometric Interpretation: min-is-white")) << info.out;
        EXPECT_TRUE(has(info.out, "FillOrder: msb-to-lsb")) << info.out;
        EXPECT_TRUE(has(info.out, "Software: Quorix")) << info.out;
        EXPECT_TRUE(has(info.out, "DateTime: ")) << info.out;
        EXPECT_FALSE(has(info.out, "Page Number")) << info.out;
        EXPECT_FALSE(has(info.out, "Subfile Type")) << info.out;
        EXPECT_EQ(has(info.out, "Fax Data: clean"), c.clean_fax) << info.out;
        if (c.rows_per_strip) {
            EXPECT_TRUE(has(info.out, c.rows_per_strip)) << info.out;
        }

        // tiffcp decodes every strip; tiffcmp then compares the pixels.
        std::string copy = dir.file("copy.tif");
        Output cp = run("tiffcp -c none " + name + " " + copy);
        ASSERT_EQ(cp.rc, 0) << cp.out;
        Output cmp = run("tiffcmp -t " + name + " " + copy);
        EXPECT_EQ(cmp.rc, 0) << cmp.out;

        BitmapPtr back(bm_CreateBitmapFromTiffFile(name.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(differing(page.get(), back.get()), 0);
    }
}

TEST(TiffWriter, JpegPagesAreGreyAndReadBackAsThePage) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 400));
    std::string name = dir.file("jpeg.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), name.c_str(), 0x20), 0);
    Output info = run("tiffinfo " + name);
    EXPECT_TRUE(has(info.out, "Compression Scheme: JPEG")) << info.out;
    Output cp = run("tiffcp -c none " + name + " " + dir.file("copy.tif"));
    EXPECT_EQ(cp.rc, 0) << cp.out;
    BitmapPtr back(bm_CreateBitmapFromTiffFile(name.c_str()));
    ASSERT_TRUE(back);
    // Lossy: a few pixels at edges may flip, the page stays the page.
    long diff = differing(page.get(), back.get());
    EXPECT_GE(diff, 0);
    EXPECT_LT(diff, 1728L * 400 / 200);
}

TEST(TiffWriter, MultiPageFileCarriesPageNumbersAndTextsOnlyOnTheFirstPage) {
    TempDir dir;
    std::string name = dir.file("doc.tif");
    std::vector<Bitmap*> pages;
    for (int i = 0; i < 3; i++) {
        pages.push_back(make_page(1728, 1000 + 10 * i, 7 + i));
        int page = i + 1;
        ASSERT_EQ(bm_WriteBitmapToTiffFileM(pages.back(), name.c_str(), 0x08, &page, 3,
                                            "Angebot 17", "Meier", "faxhost", "three pages", 0, 0),
                  0);
        EXPECT_EQ(page, i + 1);
    }
    Output info = run("tiffinfo " + name);
    ASSERT_EQ(info.rc, 0) << info.out;
    EXPECT_TRUE(has(info.out, "Page Number: 0-3")) << info.out;
    EXPECT_TRUE(has(info.out, "Page Number: 1-3")) << info.out;
    EXPECT_TRUE(has(info.out, "Page Number: 2-3")) << info.out;
    EXPECT_EQ(count_of(info.out, "Subfile Type: multi-page document"), 3) << info.out;
    EXPECT_EQ(count_of(info.out, "DocumentName: Angebot 17"), 1) << info.out;
    EXPECT_EQ(count_of(info.out, "Artist: Meier"), 1) << info.out;
    EXPECT_EQ(count_of(info.out, "HostComputer: faxhost"), 1) << info.out;
    EXPECT_EQ(count_of(info.out, "ImageDescription: three pages"), 1) << info.out;

    for (int i = 0; i < 3; i++) {
        int page = i + 1;
        char doc[81] = "", artist[81] = "", host[81] = "", descr[81] = "";
        BitmapPtr back(bm_CreateBitmapFromTiffFileM(name.c_str(), &page, doc, artist, host, descr,
                                                    sizeof doc));
        ASSERT_TRUE(back) << bm_errno;
        EXPECT_EQ(page, i + 1);
        EXPECT_EQ(differing(pages[i], back.get()), 0);
        EXPECT_STREQ(doc, i == 0 ? "Angebot 17" : "");
        EXPECT_STREQ(descr, i == 0 ? "three pages" : "");
    }
    int page = 4;
    char scratch[9];
    EXPECT_FALSE(bm_CreateBitmapFromTiffFileM(name.c_str(), &page, scratch, scratch, scratch,
                                              scratch, sizeof scratch));
    EXPECT_EQ(bm_errno, BM_TIFF_ERR_NOPAGE);
    for (Bitmap* p : pages)
        bm_DeleteBitmap(p);
}

// A document written call by call is a whole TIFF file after every call,
// and stays right when pages of another file come between its pages or
// somebody replaces the file between two calls.
TEST(TiffWriter, DocumentBuiltCallByCallIsWholeAfterEachCall) {
    TempDir dir;
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
    std::vector<std::unique_ptr<Bitmap, void (*)(Bitmap*)>> pages;
    for (int i = 0; i < 5; i++)
        pages.emplace_back(make_page(1728, 300 + 10 * i, 20 + i), bm_DeleteBitmap);
    auto put = [&](const std::string& name, int i, int nr) {
        ASSERT_EQ(bm_WriteBitmapToTiffFileM(pages[i].get(), name.c_str(), BM_TIFF_G4, &nr, 3, "",
                                            "", "", "", 0, 0),
                  0);
    };
    auto pages_in = [](const std::string& name) {
        return count_of(run("tiffinfo " + name).out, "TIFF Directory at offset");
    };
    auto page_of = [](const std::string& name, int nr) {
        char t[9];
        return BitmapPtr(bm_CreateBitmapFromTiffFileM(name.c_str(), &nr, t, t, t, t, sizeof t));
    };
    put(a, 0, 1);
    EXPECT_EQ(pages_in(a), 1);
    put(a, 1, 2);
    EXPECT_EQ(pages_in(a), 2);
    put(b, 2, 1); // another file in between
    put(a, 3, 3);
    ASSERT_EQ(pages_in(a), 3);
    for (int i : {0, 1})
        EXPECT_EQ(differing(pages[i].get(), page_of(a, i + 1).get()), 0) << i;
    EXPECT_EQ(differing(pages[3].get(), page_of(a, 3).get()), 0);
    EXPECT_TRUE(has(run("tiffinfo " + a).out, "Page Number: 2-3"));
    // b replaces a; the next page goes after b's page.
    ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
    put(a, 4, 2);
    ASSERT_EQ(pages_in(a), 2);
    EXPECT_EQ(differing(pages[2].get(), page_of(a, 1).get()), 0);
    EXPECT_EQ(differing(pages[4].get(), page_of(a, 2).get()), 0);
}

// Pages come back right in any order, and from the file as it is now when
// it has been written anew between two reads.
TEST(TiffReader, PagesReadInAnyOrderAndAfterTheFileChanged) {
    TempDir dir;
    const std::string name = dir.file("doc.tif");
    std::vector<std::unique_ptr<Bitmap, void (*)(Bitmap*)>> pages;
    for (int i = 0; i < 6; i++)
        pages.emplace_back(make_page(800, 200 + i, 40 + i), bm_DeleteBitmap);
    auto write = [&](int first) {
        for (int i = 0; i < 3; i++) {
            int nr = i + 1;
            ASSERT_EQ(bm_WriteBitmapToTiffFileM(pages[first + i].get(), name.c_str(), BM_TIFF_G4,
                                                &nr, 3, "", "", "", "", 0, 0),
                      0);
        }
    };
    auto page_of = [&](int nr) {
        char t[9];
        return BitmapPtr(bm_CreateBitmapFromTiffFileM(name.c_str(), &nr, t, t, t, t, sizeof t));
    };
    write(0);
    for (int nr : {1, 2, 3, 2, 3, 1, 1})
        EXPECT_EQ(differing(pages[nr - 1].get(), page_of(nr).get()), 0) << nr;
    BitmapPtr first(bm_CreateBitmapFromTiffFile(name.c_str()));
    EXPECT_EQ(differing(pages[0].get(), first.get()), 0);
    write(3);
    for (int nr : {2, 3, 1})
        EXPECT_EQ(differing(pages[nr + 2].get(), page_of(nr).get()), 0) << nr;
}

TEST(TiffWriter, LongBitmapIsCutIntoPagesAndTheLastOneFilledWithWhite) {
    TempDir dir;
    BitmapPtr tall(make_page(1728, 5000, 3));
    std::string name = dir.file("cut.tif");
    int page = 1;
    ASSERT_EQ(bm_WriteBitmapToTiffFileM(tall.get(), name.c_str(), 0x08, &page, 9, "", "", "", "", 0,
                                        2286),
              0);
    EXPECT_EQ(page, 3);
    Output info = run("tiffinfo " + name);
    EXPECT_EQ(count_of(info.out, "Image Width: 1728 Image Length: 2286"), 3) << info.out;
    EXPECT_TRUE(has(info.out, "Page Number: 0-0")) << info.out;
    EXPECT_TRUE(has(info.out, "Page Number: 2-0")) << info.out;

    page = 3;
    char scratch[9];
    BitmapPtr last(bm_CreateBitmapFromTiffFileM(name.c_str(), &page, scratch, scratch, scratch,
                                                scratch, sizeof scratch));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->height, 2286);
    long diff = 0;
    for (int y = 0; y < 2286; y++)
        for (int x = 0; x < 1728; x++)
            diff += pixel(last.get(), x, y) != (y < 428 && pixel(tall.get(), x, 4572 + y));
    EXPECT_EQ(diff, 0);

    // Single-page mode with a page height: the first page alone, and a
    // short bitmap filled up with white rows.
    for (int height : {5000, 1000}) {
        BitmapPtr bm(make_page(1728, height, 3));
        page = 0;
        ASSERT_EQ(bm_WriteBitmapToTiffFileM(bm.get(), name.c_str(), 0x08, &page, 9, "", "", "", "",
                                            0, 2286),
                  0);
        EXPECT_EQ(page, 0);
        info = run("tiffinfo " + name);
        EXPECT_EQ(count_of(info.out, "Image Width: 1728 Image Length: 2286"), 1) << info.out;
        EXPECT_FALSE(has(info.out, "Page Number")) << info.out;
        int one = 1;
        BitmapPtr back(bm_CreateBitmapFromTiffFileM(name.c_str(), &one, scratch, scratch, scratch,
                                                    scratch, sizeof scratch));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->height, 2286);
        diff = 0;
        for (int y = 0; y < 2286; y++)
            for (int x = 0; x < 1728; x++)
                diff += pixel(back.get(), x, y) != (y < height && pixel(bm.get(), x, y));
        EXPECT_EQ(diff, 0) << height;
    }

    // The open page height keeps the bitmap whole.
    page = 1;
    ASSERT_EQ(bm_WriteBitmapToTiffFileM(tall.get(), name.c_str(), 0x04, &page, 9, "", "", "", "", 0,
                                        65535),
              0);
    EXPECT_EQ(page, 1);
    info = run("tiffinfo " + name);
    EXPECT_EQ(count_of(info.out, "Image Width: 1728 Image Length: 5000"), 1) << info.out;
    EXPECT_TRUE(has(info.out, "Rows/Strip: 4500")) << info.out;
}

TEST(TiffWriter, FillOrderTwoIsStoredLeastSignificantBitFirst) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 300));
    std::string name = dir.file("lsb.tif");
    int nr = 0;
    ASSERT_EQ(
        bm_WriteBitmapToTiffFileM(page.get(), name.c_str(), 0x08, &nr, 0, "", "", "", "", 1, 0), 0);
    EXPECT_EQ(nr, 0);
    Output info = run("tiffinfo " + name);
    EXPECT_TRUE(has(info.out, "FillOrder: lsb-to-msb")) << info.out;
    Output cp = run("tiffcp -c none -f msb2lsb " + name + " " + dir.file("msb.tif"));
    ASSERT_EQ(cp.rc, 0) << cp.out;
    for (const std::string& f : {name, dir.file("msb.tif")}) {
        BitmapPtr back(bm_CreateBitmapFromTiffFile(f.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(differing(page.get(), back.get()), 0) << f;
    }
}

TEST(TiffWriter, UnwritableFileFailsWithTheSystemError) {
    BitmapPtr page(make_page(100, 100));
    EXPECT_EQ(bm_WriteBitmapToTiffFile(page.get(), "/nonexistent-dir/x.tif", 0x08), -1);
    EXPECT_EQ(bm_errno, ENOENT);
}

// Pages made by netpbm's converter: fax resolutions, both photometrics.
TEST(TiffReader, PagesOfOtherWritersReadBackWithNormalResolutionRowsDoubled) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 1143, 5));
    write_pbm(page.get(), dir.file("page.pbm"));
    struct Case {
        const char* options;
        int rows;
    } cases[] = {
        {"-g4 -xresolution 204 -yresolution 98", 2286},
        {"-g3 -xresolution 204 -yresolution 98 -minisblack", 2286},
        {"-g4 -xresolution 204 -yresolution 196", 1143},
        {"-g4 -minisblack -xresolution 204 -yresolution 196", 1143},
        {"-lzw -resolutionunit inch -xresolution 204 -yresolution 100", 2286},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string tif = dir.file("peer.tif");
        Output conv =
            run(std::string("pamtotiff ") + c.options + " " + dir.file("page.pbm") + " > " + tif);
        ASSERT_EQ(conv.rc, 0) << conv.out;
        BitmapPtr back(bm_CreateBitmapFromTiffFile(tif.c_str()));
        ASSERT_TRUE(back) << bm_errno;
        ASSERT_EQ(back->width, 1728);
        ASSERT_EQ(back->height, c.rows);
        const int step = c.rows / 1143;
        long diff = 0;
        for (int y = 0; y < c.rows; y++)
            for (int x = 0; x < 1728; x++)
                diff += pixel(back.get(), x, y) != pixel(page.get(), x, y / step);
        EXPECT_EQ(diff, 0);
    }
    // fax2tiff on the raw Group 4 data of our own page: a normal-resolution
    // (98 lpi) Group 3 file stored least significant bit first.
    {
        std::string g4 = dir.file("raw.tif"), raw = dir.file("page.g4"), fx = dir.file("fx.tif");
        ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), g4.c_str(), 0x08), 0);
        TIFF* t = TIFFOpen(g4.c_str(), "r");
        ASSERT_TRUE(t);
        std::string strip(TIFFGetStrileByteCount(t, 0), '\0');
        TIFFReadRawStrip(t, 0, strip.data(), strip.size());
        TIFFClose(t);
        spit(raw, strip);
        Output conv = run("fax2tiff -4 -M -R 98 -o " + fx + " " + raw);
        ASSERT_EQ(conv.rc, 0) << conv.out;
        BitmapPtr back(bm_CreateBitmapFromTiffFile(fx.c_str()));
        ASSERT_TRUE(back) << bm_errno;
        ASSERT_GE(back->height, 2 * 1143); // fax2tiff may add a white row
        long diff = 0;
        for (int y = 0; y < back->height; y++)
            for (int x = 0; x < 1728; x++)
                diff += pixel(back.get(), x, y) != pixel(page.get(), x, y / 2);
        EXPECT_EQ(diff, 0);
    }
    // tiffcp's Group 3 2D coding of our page.
    std::string g4 = dir.file("ours.tif"), g3 = dir.file("g3.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), g4.c_str(), 0x08), 0);
    ASSERT_EQ(run("tiffcp -c g3:2d:fill " + g4 + " " + g3).rc, 0);
    BitmapPtr back(bm_CreateBitmapFromTiffFile(g3.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(differing(page.get(), back.get()), 0);
}

namespace {

// A small image written straight through libtiff, for the kinds no peer
// here makes on request.
void write_raw_tiff(const std::string& name, uint32_t w, uint32_t h, uint16_t photometric,
                    uint16_t spp, uint16_t bps, const std::vector<unsigned char>& data,
                    bool colormap = false) {
    TIFF* t = TIFFOpen(name.c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint16_t> map(3u << bps);
    if (colormap) {
        for (size_t i = 0; i < map.size() / 3; i++)
            map[i] = map[i + map.size() / 3] = map[i + 2 * map.size() / 3] =
                static_cast<uint16_t>(i * 65535 / (map.size() / 3 - 1));
        uint16_t* m = map.data();
        TIFFSetField(t, TIFFTAG_COLORMAP, m, m + map.size() / 3, m + 2 * map.size() / 3);
    }
    TIFFWriteEncodedStrip(t, 0, const_cast<unsigned char*>(data.data()), data.size());
    TIFFClose(t);
}

} // namespace

TEST(TiffReader, GreyImagesAreDiffused) {
    TempDir dir;
    const uint32_t w = 64, h = 64;
    struct Case {
        uint16_t photometric;
        unsigned char value;
        long black_min, black_max;
    } cases[] = {
        {PHOTOMETRIC_MINISBLACK, 255, 0, 0},
        {PHOTOMETRIC_MINISBLACK, 0, w * h, w * h},
        {PHOTOMETRIC_MINISBLACK, 128, w * h * 4 / 10, w * h * 6 / 10},
        {PHOTOMETRIC_MINISWHITE, 0, 0, 0},
        {PHOTOMETRIC_MINISWHITE, 255, w * h, w * h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.photometric) + "/" + std::to_string(c.value));
        std::string name = dir.file("grey.tif");
        write_raw_tiff(name, w, h, c.photometric, 1, 8, std::vector<unsigned char>(w * h, c.value));
        BitmapPtr bm(bm_CreateBitmapFromTiffFile(name.c_str()));
        ASSERT_TRUE(bm) << bm_errno;
        long black = 0;
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                black += pixel(bm.get(), x, y);
        EXPECT_GE(black, c.black_min);
        EXPECT_LE(black, c.black_max);
        if (c.value == 128) {
            // Middle grey: no two neighbours alike along a row, the
            // checkerboard of error diffusion.
            long alike = 0;
            for (uint32_t y = 1; y < h; y++)
                for (uint32_t x = 1; x < w; x++)
                    alike += pixel(bm.get(), x, y) == pixel(bm.get(), x - 1, y);
            EXPECT_LT(alike, long(w * h / 10));
        }
    }
}

TEST(TiffReader, RefusedImagesGiveTheirCodes) {
    TempDir dir;
    std::string name = dir.file("bad.tif");
    struct Case {
        uint16_t photometric, spp, bps;
        bool colormap;
        int code;
    } cases[] = {
        {PHOTOMETRIC_RGB, 3, 16, false, BM_TIFF_ERR_BITS},
        {PHOTOMETRIC_RGB, 4, 8, false, BM_TIFF_ERR_LAYOUT},
        {PHOTOMETRIC_MINISBLACK, 1, 2, false, BM_TIFF_ERR_BITS},
        {PHOTOMETRIC_SEPARATED, 4, 8, false, BM_TIFF_ERR_LAYOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        write_raw_tiff(name, 8, 4, c.photometric, c.spp, c.bps,
                       std::vector<unsigned char>(8 * 4 * c.spp * c.bps / 8, 0x55), c.colormap);
        bm_errno = 0;
        EXPECT_FALSE(bm_CreateBitmapFromTiffFile(name.c_str()));
        EXPECT_EQ(bm_errno, c.code);
    }
    // A palette image without its map: libtiff itself refuses the
    // directory, and the reader says so.
    write_raw_tiff(name, 8, 4, PHOTOMETRIC_PALETTE, 1, 4, std::vector<unsigned char>(16, 0x12));
    bm_errno = 0;
    EXPECT_FALSE(bm_CreateBitmapFromTiffFile(name.c_str()));
    EXPECT_NE(bm_errno, 0);
    // The same with its map reads.
    write_raw_tiff(name, 8, 4, PHOTOMETRIC_PALETTE, 1, 8, std::vector<unsigned char>(32, 0), true);
    BitmapPtr bm(bm_CreateBitmapFromTiffFile(name.c_str()));
    ASSERT_TRUE(bm);
    EXPECT_TRUE(pixel(bm.get(), 0, 0)); // index 0 is black
}

TEST(TiffReader, BrokenFilesGiveAClearErrorAndNoBitmap) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 500));
    std::string good = dir.file("good.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), good.c_str(), 0x08), 0);
    std::string data = slurp(good);

    std::string garbage = dir.file("garbage.tif");
    spit(garbage, "this is no tiff at all, just words in a file\n");
    std::string cut = dir.file("cut.tif");
    spit(cut, data.substr(0, data.size() / 2));
    std::string header = dir.file("header.tif");
    spit(header, data.substr(0, 8));
    std::string empty = dir.file("empty.tif");
    spit(empty, "");
    // The image data zeroed: the directory is intact, the G4 codes are not.
    std::string scrambled = dir.file("scrambled.tif");
    std::string s = data;
    for (size_t i = 8; i < s.size() / 2; i++)
        s[i] = 0;
    spit(scrambled, s);

    // Sizes beyond any page, claimed by an intact directory.
    std::string giant = dir.file("giant.tif");
    spit(giant, data);
    ASSERT_EQ(run("tiffset -s 256 100000 " + giant).rc, 0);

    for (const std::string& f :
         {garbage, cut, header, empty, scrambled, giant, dir.file("missing.tif")}) {
        SCOPED_TRACE(f);
        bm_errno = 0;
        EXPECT_FALSE(bm_CreateBitmapFromTiffFile(f.c_str()));
        EXPECT_NE(bm_errno, 0);
    }
    bm_errno = 0;
    EXPECT_FALSE(bm_CreateBitmapFromTiffFile(scrambled.c_str()));
    EXPECT_EQ(bm_errno, BM_TIFF_ERR_READ);
    EXPECT_FALSE(bm_CreateBitmapFromTiffFile(dir.file("missing.tif").c_str()));
    EXPECT_EQ(bm_errno, ENOENT);
}

TEST(TiffReader, TextsAreCutToTheBuffer) {
    TempDir dir;
    BitmapPtr page(make_page(64, 64));
    std::string name = dir.file("texts.tif");
    std::string longname(100, 'D');
    int nr = 1;
    ASSERT_EQ(bm_WriteBitmapToTiffFileM(page.get(), name.c_str(), 0x08, &nr, 1, longname.c_str(),
                                        "A", "", "desc", 0, 0),
              0);
    char doc[81], artist[81] = "", host[81] = "untouched", descr[81] = "";
    nr = 1;
    BitmapPtr back(
        bm_CreateBitmapFromTiffFileM(name.c_str(), &nr, doc, artist, host, descr, sizeof doc));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(doc), longname.substr(0, 80));
    EXPECT_STREQ(artist, "A");
    EXPECT_STREQ(host, "untouched");
    EXPECT_STREQ(descr, "desc");
}
