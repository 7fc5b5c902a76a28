// pageconv between compressed pages and the export types, checked with
// the outside tools that read those types.
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"
#include "bm_testutil.h"
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <sys/stat.h>
#include <tiffio.h>

using namespace bmt;

namespace {

std::pair<int, std::string> pageconv(std::vector<std::string> args) {
    args.insert(args.begin(), QX_PAGECONV);
    return sim::run(args);
}

void write_page(const Bitmap* bm, const std::string& path) {
    CompPtr c(bm_CreateCompBitmapFromBitmap(bm));
    write_file(path, comp_bytes(c.get()));
}

BitmapPtr read_page(const std::string& path) {
    return BitmapPtr(bm_CreateBitmapFromCompBitmap(comp_from(read_file(path)).get()));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// A page through every TIFF compression and back to the stored form.
TEST(Pageconv, TiffRoundTripsAndTiffinfoReadsIt) {
    TempDir dir;
    BitmapPtr page = text_page();
    write_page(page.get(), dir / "page.Z");
    const struct {
        const char* c;
        const char* shown;
    } kinds[] = {{"g4", "CCITT Group 4"},  {"g3", "CCITT Group 3"}, {"rle", "CCITT RLE"},
                 {"packbits", "PackBits"}, {"lzw", "LZW"},          {"none", "None"}};
    for (const auto& k : kinds) {
        auto [rc, text] = pageconv({"-c", k.c, dir / "page.Z", dir / "page.tif"});
        ASSERT_EQ(rc, 0) << k.c << ": " << text;
        auto [info_rc, info] = sim::run({"tiffinfo", dir / "page.tif"});
        EXPECT_EQ(info_rc, 0) << info;
        EXPECT_TRUE(contains(info, "Image Width: 1728 Image Length: 2286")) << info;
        EXPECT_TRUE(contains(info, k.shown)) << k.c << "\n" << info;
        ASSERT_EQ(pageconv({dir / "page.tif", dir / "back.Z"}).first, 0) << k.c;
        BitmapPtr back = read_page(dir / "back.Z");
        ASSERT_TRUE(back) << k.c;
        EXPECT_TRUE(same_block(back.get(), page.get())) << k.c;
    }
    // The stored form it writes is a plain .Z stream.
    ASSERT_EQ(run_program({"uncompress", "-c"}, dir / "back.Z", dir / "back"), 0);
    EXPECT_TRUE(read_file(dir / "back") == payload(page.get()));
}

TEST(Pageconv, SeveralPagesGoIntoOneTiffOrPdf) {
    TempDir dir;
    for (int i = 0; i < 3; i++)
        write_page(random_bitmap(1728, 1143 + i, 3, static_cast<unsigned>(i)).get(),
                   dir / ("p" + std::to_string(i) + ".Z"));
    auto [rc, text] = pageconv({dir / "p0.Z", dir / "p1.Z", dir / "p2.Z", dir / "doc.tif"});
    ASSERT_EQ(rc, 0) << text;
    auto [info_rc, info] = sim::run({"tiffinfo", dir / "doc.tif"});
    EXPECT_TRUE(contains(info, "Page Number: 2-3")) << info;
    // One page out of the file, then all of them into a PDF.
    ASSERT_EQ(pageconv({"-p", "2", dir / "doc.tif", dir / "second.Z"}).first, 0);
    BitmapPtr second = read_page(dir / "second.Z");
    ASSERT_TRUE(second);
    EXPECT_TRUE(same_block(second.get(), read_page(dir / "p1.Z").get()));
    auto [pdf_rc, pdf_text] = pageconv({dir / "doc.tif", dir / "doc.pdf"});
    ASSERT_EQ(pdf_rc, 0) << pdf_text;
    auto [pi_rc, pdfinfo] = sim::run({"pdfinfo", dir / "doc.pdf"});
    EXPECT_EQ(pi_rc, 0) << pdfinfo;
    EXPECT_TRUE(contains(pdfinfo, "Pages:           3")) << pdfinfo;
}

// The single-page types, read back by netpbm to the same pixels.
TEST(Pageconv, GifXbmAndEpsAreWritten) {
    TempDir dir;
    BitmapPtr page = random_bitmap(64, 40, 30, 12);
    write_page(page.get(), dir / "page.Z");
    const struct {
        const char* name;
        std::vector<std::string> reader;
    } types[] = {{"page.gif", {"giftopnm"}}, {"page.xbm", {"xbmtopbm"}}};
    for (const auto& t : types) {
        auto [rc, text] = pageconv({dir / "page.Z", dir / t.name});
        ASSERT_EQ(rc, 0) << t.name << ": " << text;
        std::vector<std::string> argv = t.reader;
        argv.push_back(dir / t.name);
        ASSERT_EQ(run_program(argv, "", dir / "out.pnm"), 0) << t.name;
        ASSERT_EQ(run_program({"pnmtopnm", "-plain"}, dir / "out.pnm", dir / "plain.pnm"), 0);
        // Plain PBM: "P1", size, then one digit per pixel (1 black).
        std::string pbm = sim::read_file(dir / "plain.pnm");
        ASSERT_TRUE(pbm.rfind("P1", 0) == 0) << t.name << "\n" << pbm.substr(0, 40);
        size_t pos = pbm.find("64 40") + 5;
        std::string bits;
        for (; pos < pbm.size(); pos++)
            if (pbm[pos] == '0' || pbm[pos] == '1') bits += pbm[pos];
        ASSERT_EQ(bits.size(), 64u * 40u) << t.name;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_EQ(bits[y * 64 + x] == '1', bm_GetPixel(page.get(), x, y) != 0)
                    << t.name << " " << x << "," << y;
    }
    ASSERT_EQ(pageconv({"-r", dir / "page.Z", dir / "page.eps"}).first, 0);
    EXPECT_EQ(sim::read_file(dir / "page.eps").rfind("%!PS-Adobe", 0), 0u);
}

TEST(Pageconv, BadInputAndUsageGiveClearErrors) {
    TempDir dir;
    write_file(dir / "junk.Z", {0x1F, 0x9D, 0x90, 1, 2, 3, 4, 5, 6});
    write_file(dir / "text", {'h', 'e', 'l', 'l', 'o'});
    write_page(BitmapPtr(bm_CreateBitmap(8, 8)).get(), dir / "page.Z");
    const struct {
        std::vector<std::string> args;
        int rc;
        const char* message;
    } cases[] = {
        {{dir / "junk.Z", dir / "out.tif"}, 1, "not a page in the compressed format"},
        {{dir / "text", dir / "out.tif"}, 1, "neither a compressed page nor a TIFF file"},
        {{dir / "missing.Z", dir / "out.tif"}, 1, "No such file or directory"},
        {{dir / "page.Z", dir / "page.Z", dir / "out.gif"}, 1, "holds one page, not 2"},
        {{dir / "page.Z", dir / "out.bin"}, 2, "give the output type with -t"},
        {{"-t", "bmp", dir / "page.Z", dir / "out"}, 2, "unknown output type"},
        {{"-c", "zip", dir / "page.Z", dir / "out.tif"}, 2, "unknown compression"},
        {{"-p", "0", dir / "page.Z", dir / "out.tif"}, 2, "bad page number"},
        {{dir / "page.Z"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        auto [rc, text] = pageconv(c.args);
        EXPECT_EQ(rc, c.rc) << text;
        EXPECT_TRUE(contains(text, c.message)) << text;
    }
    // A TIFF page that is not there.
    ASSERT_EQ(pageconv({dir / "page.Z", dir / "one.tif"}).first, 0);
    auto [rc, text] = pageconv({"-p", "3", dir / "one.tif", dir / "out.Z"});
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(contains(text, "page 3: no such page")) << text;
}

// A few compressed bytes claiming millions of rows, or more pixels a row
// than any page has: every export refuses them at once, before allocating.
TEST(Pageconv, PageBombsAreRefusedAtOnce) {
    TempDir dir;
    const struct {
        uint32_t width, height;
    } bombs[] = {{4, 67108864}, {67108864, 4}, {65536, 1}};
    for (const auto& b : bombs) {
        Bytes header = {static_cast<unsigned char>(b.width >> 24),
                        static_cast<unsigned char>(b.width >> 16),
                        static_cast<unsigned char>(b.width >> 8),
                        static_cast<unsigned char>(b.width),
                        static_cast<unsigned char>(b.height >> 24),
                        static_cast<unsigned char>(b.height >> 16),
                        static_cast<unsigned char>(b.height >> 8),
                        static_cast<unsigned char>(b.height),
                        0, 0, 0, 0};
        write_file(dir / "header", header);
        ASSERT_EQ(run_program({"compress", "-c"}, dir / "header", dir / "bomb.Z"), 0);
        for (const char* type : {"tif", "pdf", "eps", "xbm", "gif", "Z"}) {
            auto t0 = std::chrono::steady_clock::now();
            auto [rc, text] = pageconv({dir / "bomb.Z", dir / (std::string("out.") + type)});
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_EQ(rc, 1) << type << ": " << text;
            EXPECT_TRUE(contains(text, "page too large")) << type << ": " << text;
            EXPECT_LT(took, 5.0) << type;
        }
    }
}

// PDF from Group 4 pages: a page that can pass goes into the PDF byte for
// byte, one stored least significant bit first is coded anew, all show as
// their sources, and pages without page numbers need none.  A bad input
// among good ones leaves no output behind.
TEST(Pageconv, PdfTakesGroup4PagesOverAndNeedsNoPageNumbers) {
    TempDir dir;
    std::vector<BitmapPtr> pages;
    std::vector<std::string> cp = {"tiffcp"};
    for (int i = 0; i < 3; i++) {
        pages.push_back(random_bitmap(1728, 1100 + 50 * i, 3, static_cast<unsigned>(10 + i)));
        std::string one = dir / ("p" + std::to_string(i) + ".tif");
        int nr = 0; // single pages: no page numbers
        ASSERT_EQ(bm_WriteBitmapToTiffFileM(pages[i].get(), one.c_str(), BM_TIFF_G4, &nr, 0, "", "",
                                            "", "", i == 2, 0),
                  0);
        cp.push_back(one);
    }
    cp.push_back(dir / "all.tif");
    ASSERT_EQ(sim::run(cp).first, 0);
    auto [rc, text] = pageconv({dir / "all.tif", dir / "doc.pdf"});
    ASSERT_EQ(rc, 0) << text;
    EXPECT_FALSE(contains(text, "can not find pagenumber")) << text;
    auto [pi_rc, pdfinfo] = sim::run({"pdfinfo", dir / "doc.pdf"});
    EXPECT_TRUE(contains(pdfinfo, "Pages:           3")) << pdfinfo;

    TIFF* t = TIFFOpen((dir / "all.tif").c_str(), "r");
    ASSERT_TRUE(t);
    std::string strip(TIFFGetStrileByteCount(t, 0), '\0');
    TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    Bytes pdf = read_file(dir / "doc.pdf");
    EXPECT_TRUE(contains(std::string(pdf.begin(), pdf.end()), strip)) << "first page recoded";

    ASSERT_EQ(sim::run({"pdfimages", dir / "doc.pdf", dir / "im"}).first, 0);
    for (int i = 0; i < 3; i++) {
        exporttest::BitmapPtr shown(
            exporttest::read_pnm(dir / ("im-00" + std::to_string(i) + ".pbm")));
        EXPECT_EQ(exporttest::differing(pages[i].get(), shown.get()), 0) << "page " << i + 1;
    }

    write_file(dir / "junk.Z", {0x1F, 0x9D, 0x90, 1, 2, 3, 4, 5, 6});
    struct stat st;
    for (const char* out : {"out.tif", "out.pdf"}) {
        EXPECT_EQ(pageconv({dir / "all.tif", dir / "junk.Z", dir / out}).first, 1);
        EXPECT_NE(stat((dir / out).c_str(), &st), 0) << out << " left behind";
    }
}

// A document whose pages all pass goes straight into the PDF: the same file,
// but for its dates and identifier, as the one made through a TIFF file.
TEST(Pageconv, PdfOfPassingPagesIsTheOneMadeThroughATiff) {
    TempDir dir;
    std::vector<std::string> args;
    for (int i = 0; i < 3; i++) {
        write_page(random_bitmap(1728, 1143 + 7 * i, 4, static_cast<unsigned>(30 + i)).get(),
                   dir / ("p" + std::to_string(i) + ".Z"));
        args.push_back(dir / ("p" + std::to_string(i) + ".Z"));
    }
    args.push_back(dir / "doc.tif");
    ASSERT_EQ(pageconv(args).first, 0);
    ASSERT_EQ(pageconv({dir / "doc.tif", dir / "direct.pdf"}).first, 0);
    ASSERT_EQ(pageconv({dir / "doc.tif", dir / "via.tif"}).first, 0);
    ASSERT_EQ(writeTiffToPDFFile((dir / "via.tif").c_str(), (dir / "via.pdf").c_str()), 0);
    // Dates ("D:" and 14 digits) and the identifier ("/ID[<...><...>]") cut out.
    auto masked = [](const std::string& path) {
        Bytes b = read_file(path);
        std::string text(b.begin(), b.end());
        for (size_t at = 0; (at = text.find("D:", at)) != std::string::npos; at += 2)
            if (text.size() >= at + 16 && text.find_first_not_of("0123456789", at + 2) >= at + 16)
                text.erase(at + 2, 14);
        size_t id = text.find("/ID[<");
        if (id != std::string::npos) text.erase(id + 3, text.find(']', id) - id - 3);
        return text;
    };
    std::string direct = masked(dir / "direct.pdf"), via = masked(dir / "via.pdf");
    EXPECT_GT(direct.size(), 3000u);
    EXPECT_TRUE(direct == via) << "the PDFs differ";
}

// The rows of every page of a TIFF file, most significant bit first.
std::string rows_of(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return "";
    std::string rows;
    std::vector<unsigned char> line(TIFFScanlineSize(t));
    uint32_t length = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
    for (uint32_t y = 0; y < length && TIFFReadScanline(t, line.data(), y, 0) >= 0; y++)
        rows.append(line.begin(), line.end());
    TIFFClose(t);
    return rows;
}

// TIFF pages of other writers copied into a TIFF file (their rows taken
// over in TIFF order) are stored as the page read into the stored form and
// written from there: min-is-black, a width that is no multiple of 8, and
// coders whose strips cannot pass.
TEST(Pageconv, TiffPagesOfOtherWritersCopyAsTheyRead) {
    TempDir dir;
    BitmapPtr page = random_bitmap(1001, 333, 20, 5);
    exporttest::write_pbm(page.get(), dir / "src.pbm");
    for (const char* how : {"-g4 -minisblack", "-lzw", "-g3", "-packbits -minisblack"}) {
        std::string cmd =
            std::string("pamtotiff ") + how + " " + (dir / "src.pbm") + " > " + (dir / "in.tif");
        ASSERT_EQ(std::system(cmd.c_str()), 0) << how;
        ASSERT_EQ(pageconv({"-c", "none", dir / "in.tif", dir / "copied.tif"}).first, 0) << how;
        ASSERT_EQ(pageconv({dir / "in.tif", dir / "page.Z"}).first, 0) << how;
        BitmapPtr read = read_page(dir / "page.Z");
        ASSERT_TRUE(read) << how;
        EXPECT_TRUE(same_block(read.get(), page.get())) << how;
        ASSERT_EQ(pageconv({"-c", "none", dir / "page.Z", dir / "written.tif"}).first, 0) << how;
        std::string copied = rows_of(dir / "copied.tif");
        EXPECT_EQ(copied.size(), 126u * 333u) << how;
        EXPECT_TRUE(copied == rows_of(dir / "written.tif")) << how;
    }
}
