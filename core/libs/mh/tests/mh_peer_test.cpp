// The coder and the decoder against fax programs no one here wrote:
// libtiff's fax2tiff and tiffcp, netpbm's pbmtog3 and g3topbm.
#include "mh_testutil.h"

#include "bitmap/tests/export_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace mht;
using exporttest::run;
using exporttest::TempDir;

namespace {

Page to_page(const Bitmap* bm) {
    Page page;
    if (!bm || bm->width != MH_WIDTH) return page;
    for (int y = 0; y < bm->height; y++) {
        Row r;
        memcpy(r.data(), bm_row(bm, y), MH_ROW_BYTES);
        page.push_back(r);
    }
    return page;
}

void write_file(const std::string& path, const Bytes& b) {
    exporttest::spit(path, std::string(b.begin(), b.end()));
}

// The rows of a bilevel TIFF, whatever its compression; empty when it is
// not 1728 wide.
Page read_tiff(const std::string& path, uint32_t* bad_lines = nullptr) {
    Page page;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return page;
    uint32_t w = 0, h = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bad_lines && !TIFFGetField(t, TIFFTAG_BADFAXLINES, bad_lines)) *bad_lines = 0;
    std::vector<unsigned char> line(TIFFScanlineSize(t));
    for (uint32_t y = 0; w == MH_WIDTH && y < h; y++) {
        if (TIFFReadScanline(t, line.data(), y) < 0) break;
        Row r{};
        for (int x = 0; x < MH_WIDTH; x++) {
            bool one = line[x / 8] & (0x80 >> (x % 8));
            if (one == (photometric == PHOTOMETRIC_MINISWHITE)) paint(r, x, 1);
        }
        page.push_back(r);
    }
    TIFFClose(t);
    return page;
}

void write_tiff(const std::string& path, const Page& page) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, MH_WIDTH);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.size()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.size()));
    for (size_t y = 0; y < page.size(); y++) {
        unsigned char line[MH_ROW_BYTES];
        for (int i = 0; i < MH_ROW_BYTES; i++)
            line[i] = bm_InvByte[page[y][i]];
        TIFFWriteScanline(t, line, static_cast<uint32_t>(y));
    }
    TIFFClose(t);
}

// The coded data of a one-strip fax TIFF and the stream format flags that
// its fill order asks for.
Bytes raw_strip(const std::string& path, uint32_t* flags) {
    Bytes data;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return data;
    uint16_t fill = FILLORDER_MSB2LSB;
    TIFFGetField(t, TIFFTAG_FILLORDER, &fill);
    *flags = fill == FILLORDER_MSB2LSB ? uint32_t{MH_FMT_MSB_IN} : 0;
    if (TIFFNumberOfStrips(t) == 1) {
        data.resize(TIFFRawStripSize(t, 0));
        tmsize_t n = TIFFReadRawStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size()));
        data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    TIFFClose(t);
    return data;
}

Page merged_pairs(const Page& page) {
    Page out;
    for (size_t y = 0; y + 1 < page.size(); y += 2) {
        Row r = page[y];
        for (int i = 0; i < MH_ROW_BYTES; i++)
            r[i] |= page[y + 1][i];
        out.push_back(r);
    }
    return out;
}

TEST(MhPeers, Fax2tiffReadsOurCoding) {
    TempDir dir;
    const Page page = all_runs_page();
    struct {
        uint32_t flags;
        int fine;
        const char* options;
    } cases[] = {
        {MH_FMT_MSB_FIRST, 1, "-M"},
        {0, 1, "-L"},
        {MH_FMT_MSB_FIRST, 0, "-M -R 98"},
    };
    for (auto& c : cases) {
        write_file(dir.file("p.mh"), code_page(page, c.flags, c.fine));
        auto r = run("fax2tiff " + std::string(c.options) + " -o " + dir.file("o.tif") + " " +
                     dir.file("p.mh"));
        ASSERT_EQ(r.rc, 0) << r.out;
        uint32_t bad = 1;
        Page got = read_tiff(dir.file("o.tif"), &bad);
        EXPECT_EQ(bad, 0u) << c.options;
        const Page want = c.fine ? page : merged_pairs(page);
        EXPECT_EQ(got.size(), want.size()) << c.options;
        EXPECT_TRUE(got == want) << c.options;
    }
}

TEST(MhPeers, G3topbmReadsOurCoding) {
    TempDir dir;
    const Page page = all_runs_page();
    write_file(dir.file("p.mh"), code_page(page, MH_FMT_MSB_FIRST));
    auto r = run("g3topbm " + dir.file("p.mh") + " >" + dir.file("o.pbm"));
    ASSERT_EQ(r.rc, 0) << r.out;
    exporttest::BitmapPtr bm(exporttest::read_pnm(dir.file("o.pbm")));
    EXPECT_TRUE(to_page(bm.get()) == page);
}

TEST(MhPeers, PagesCodedByLibtiffAndNetpbmDecodeExactly) {
    TempDir dir;
    const Page page = all_runs_page();
    write_tiff(dir.file("p.tif"), page);
    struct {
        const char* name;
        std::string command;
        std::string output;
    } coders[] = {
        {"tiffcp g3:1d", "tiffcp -c g3:1d -r 99999 " + dir.file("p.tif") + " " + dir.file("g3.tif"),
         "g3.tif"},
        {"tiffcp g3:1d:fill",
         "tiffcp -c g3:1d:fill -r 99999 " + dir.file("p.tif") + " " + dir.file("g3f.tif"),
         "g3f.tif"},
        {"pbmtog3", "tifftopnm " + dir.file("p.tif") + " | pbmtog3 >" + dir.file("p.g3"), "p.g3"},
    };
    for (auto& c : coders) {
        auto r = run(c.command);
        ASSERT_EQ(r.rc, 0) << c.name << ": " << r.out;
        uint32_t flags = MH_FMT_MSB_IN;
        Bytes data;
        if (c.output.ends_with(".tif")) {
            data = raw_strip(dir.file(c.output), &flags);
        } else {
            std::string s = exporttest::slurp(dir.file(c.output));
            data.assign(s.begin(), s.end());
        }
        ASSERT_FALSE(data.empty()) << c.name;
        Decoded d = decode_page(data, flags);
        EXPECT_EQ(d.count.bad, 0u) << c.name;
        EXPECT_EQ(d.count.lines, page.size()) << c.name;
        EXPECT_TRUE(d.rows == page) << c.name;
        EXPECT_EQ(mh_PageVerdict(d.count), MH_END_OF_PAGE) << c.name;
    }
}

} // namespace
