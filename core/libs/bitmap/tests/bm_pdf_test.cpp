// TIFF to PDF, checked with poppler and qpdf.
#include "bitmap/bm_pdf.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "bitmap/bm_tiff.h"
#include "bitmap/tests/export_fixture.h"

using namespace exporttest;

namespace {

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Writes the pages as one multi-page Group 4 document, the way the page
// export does.
void write_document(const std::string& name, const std::vector<Bitmap*>& pages,
                    const char* title = "") {
    for (size_t i = 0; i < pages.size(); i++) {
        int nr = static_cast<int>(i) + 1;
        ASSERT_EQ(bm_WriteBitmapToTiffFileM(pages[i], name.c_str(), BM_TIFF_G4, &nr,
                                            static_cast<int>(pages.size()), title, "", "", "", 0,
                                            0),
                  0);
    }
}

// Page n (from 1) of the PDF rendered by poppler at its own resolution.
// Grey rather than mono: poppler dithers a tinted white in mono.
Bitmap* render(const TempDir& dir, const std::string& pdf, int n, int w, int h) {
    std::string base = dir.file("r" + std::to_string(n));
    Output r = run("pdftoppm -gray -f " + std::to_string(n) + " -l " + std::to_string(n) +
                   " -scale-to-x " + std::to_string(w) + " -scale-to-y " + std::to_string(h) +
                   " -singlefile " + pdf + " " + base);
    EXPECT_EQ(r.rc, 0) << r.out;
    return read_pnm(base + ".pgm");
}

// The images of the PDF as poppler decodes them (exactly, no rendering).
Bitmap* image_of(const TempDir& dir, const std::string& pdf, int n) {
    std::string base = dir.file("im");
    Output r = run("pdfimages -f " + std::to_string(n) + " -l " + std::to_string(n) + " " + pdf +
                   " " + base);
    EXPECT_EQ(r.rc, 0) << r.out;
    return read_pnm(base + "-000.pbm");
}

// Pixels of the rendering that match none of the source pixels at or next
// to them: poppler may place a page one device pixel off, anything else
// shows.
long misplaced(const Bitmap* src, const Bitmap* shown) {
    if (!src || !shown || src->width != shown->width || src->height != shown->height) return -1;
    long n = 0;
    for (int y = 0; y < src->height; y++)
        for (int x = 0; x < src->width; x++) {
            bool v = pixel(shown, x, y), ok = false;
            for (int dy = -1; dy <= 1 && !ok; dy++)
                for (int dx = -1; dx <= 1 && !ok; dx++)
                    ok = x + dx >= 0 && y + dy >= 0 && pixel(src, x + dx, y + dy) == v;
            n += !ok;
        }
    return n;
}

std::string strip_of(const std::string& tif) {
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    if (!t) return "";
    std::string data(TIFFGetStrileByteCount(t, 0), '\0');
    TIFFReadRawStrip(t, 0, data.data(), data.size());
    TIFFClose(t);
    return data;
}

} // namespace

TEST(PdfConverter, OnePagePassesTheG4StripAndRendersAsThePage) {
    TempDir dir;
    BitmapPtr page(make_page(1728, 2286));
    std::string tif = dir.file("one.tif"), pdf = dir.file("one.pdf");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), tif.c_str(), BM_TIFF_G4), 0);
    ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);

    std::string d = slurp(pdf);
    EXPECT_EQ(d.substr(0, 17), "%PDF-1.1 \r%\xE2\xE3\xCF\xD3\r\n");
    EXPECT_TRUE(has(d, "/Size 9\r"));
    EXPECT_TRUE(has(d, "/MediaBox [0.0000 0.0000 611.9823 841.9028] \r"));
    EXPECT_TRUE(has(d, "q  611.9823 0.0000 0.0000 841.9028 0.0000 0.0000 cm /Im1 Do Q\r"));
    EXPECT_TRUE(
        has(d, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1728 /Rows 2286>>\r"));
    EXPECT_FALSE(has(d, "BlackIs1"));
    EXPECT_TRUE(has(d, "/Creator (Quorix)\r"));
    const std::string head = "7 0 obj\r<< \r/Length 8 0 R \r/Type /XObject";
    size_t at = d.find(head);
    ASSERT_NE(at, std::string::npos);
    at = d.find("stream\r\n", at) + 8;
    size_t end = d.find("\rendstream\r", at);
    EXPECT_TRUE(d.substr(at, end - at) == strip_of(tif)) << "image stream differs from the strip";

    Output info = run("pdfinfo " + pdf);
    EXPECT_TRUE(has(info.out, "Pages:           1\n")) << info.out;
    EXPECT_TRUE(has(info.out, "Page size:       611.982 x 841.903 pts")) << info.out;
    Output check = run("qpdf --check " + pdf);
    EXPECT_EQ(check.rc, 0) << check.out;
    BitmapPtr image(image_of(dir, pdf, 1));
    EXPECT_EQ(differing(page.get(), image.get()), 0);
    BitmapPtr shown(render(dir, pdf, 1, 1728, 2286));
    EXPECT_EQ(misplaced(page.get(), shown.get()), 0);
}

TEST(PdfConverter, PagesAreNumberedAndOrderedByTheirPageNumbers) {
    TempDir dir;
    std::vector<Bitmap*> pages;
    for (int i = 0; i < 3; i++)
        pages.push_back(make_page(1728, 1100 + 50 * i, 11 + i));
    std::string tif = dir.file("three.tif"), pdf = dir.file("three.pdf");
    write_document(tif, pages, "Rechnung 4711");
    ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
    std::string d = slurp(pdf);
    EXPECT_TRUE(has(d, "/Kids [ 4 0 R 9 0 R 14 0 R ] \r/Count 3 \r"));
    for (const char* obj : {"\r7 0 obj\r<< \r/Length 8 0 R \r/Type /XObject",
                            "\r12 0 obj\r<< \r/Length 13 0 R \r/Type /XObject",
                            "\r17 0 obj\r<< \r/Length 18 0 R \r/Type /XObject"})
        EXPECT_TRUE(has(d, obj)) << obj;
    Output info = run("pdfinfo " + pdf);
    EXPECT_TRUE(has(info.out, "Pages:           3\n")) << info.out;
    // The texts come from the last page: a title in the first page alone
    // names the PDF of a one-page document only.
    EXPECT_FALSE(has(info.out, "Rechnung 4711")) << info.out;
    EXPECT_FALSE(has(d, "/Title ")) << d.substr(0, 400);
    std::string one = dir.file("one.tif"), one_pdf = dir.file("one.pdf");
    write_document(one, {pages[0]}, "Rechnung 4711");
    ASSERT_EQ(writeTiffToPDFFile(one.c_str(), one_pdf.c_str()), 0);
    EXPECT_TRUE(has(run("pdfinfo " + one_pdf).out, "Title:           Rechnung 4711\n"));
    EXPECT_EQ(run("qpdf --check " + pdf).rc, 0);
    for (int i = 0; i < 3; i++) {
        BitmapPtr image(image_of(dir, pdf, i + 1));
        EXPECT_EQ(differing(pages[i], image.get()), 0) << "page " << i + 1;
    }

    // The same pages stored in the order 2, 0, 1 of their PageNumber tags
    // come out sorted by them.
    std::string shuffled = dir.file("shuffled.tif");
    const int numbers[] = {2, 0, 1};
    write_document(shuffled, {pages[2], pages[0], pages[1]});
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(run("tiffset -d " + std::to_string(i) + " -s 297 " + std::to_string(numbers[i]) +
                      " 3 " + shuffled)
                      .rc,
                  0);
    ASSERT_EQ(writeTiffToPDFFile(shuffled.c_str(), pdf.c_str()), 0);
    for (int i = 0; i < 3; i++) {
        BitmapPtr image(image_of(dir, pdf, i + 1));
        EXPECT_EQ(differing(pages[i], image.get()), 0) << "sorted page " << i + 1;
    }
    for (Bitmap* p : pages)
        bm_DeleteBitmap(p);
}

TEST(PdfConverter, DateTimeOfTheTiffDatesThePdf) {
    TempDir dir;
    BitmapPtr page(make_page(200, 100));
    std::string tif = dir.file("dated.tif"), pdf = dir.file("dated.pdf");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), tif.c_str(), BM_TIFF_G4), 0);
    ASSERT_EQ(run("tiffset -s 306 '2009:10:13 12:00:05' " + tif).rc, 0);
    ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
    std::string d = slurp(pdf);
    EXPECT_TRUE(has(d, "/CreationDate (D:20091013120005)\r/ModDate (D:20091013120005)\r"));
}

// The info texts are PDF strings: parentheses and backslashes escaped, bytes
// outside printable ASCII in octal.
TEST(PdfConverter, TextsAreEscapedPdfStrings) {
    TempDir dir;
    BitmapPtr page(make_page(200, 100));
    std::string tif = dir.file("t.tif"), pdf = dir.file("t.pdf");
    int single = 0;
    ASSERT_EQ(bm_WriteBitmapToTiffFileM(page.get(), tif.c_str(), BM_TIFF_G4, &single, 0, "a(b)c\\d",
                                        "x\ty\xe4", "", "", 0, 0),
              0);
    ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
    std::string d = slurp(pdf);
    EXPECT_TRUE(has(d, "/Title (a\\(b\\)c\\\\d)\r")) << d.substr(0, 300);
    EXPECT_TRUE(has(d, "/Author (x\\011y\\344)\r")) << d.substr(0, 300);
    EXPECT_EQ(run("qpdf --check " + pdf).rc, 0);
    EXPECT_TRUE(has(run("pdfinfo " + pdf).out, "Title:           a(b)c\\d\n"));
}

TEST(PdfConverter, OtherTiffKindsRenderAsTheirSource) {
    TempDir dir;
    BitmapPtr page(make_page(600, 400, 9));
    std::string pbm = dir.file("src.pbm");
    write_pbm(page.get(), pbm);
    // The bilevel source as grey and colour images, and as other codings.
    ASSERT_EQ(run("pnmdepth 255 " + pbm + " > " + dir.file("src.pgm")).rc, 0);
    ASSERT_EQ(run("ppmtoppm < " + dir.file("src.pgm") + " > " + dir.file("src.ppm")).rc, 0);
    // A tinted background makes netpbm write a palette image.
    ASSERT_EQ(
        run("ppmchange white rgb:ff/ff/e0 " + dir.file("src.ppm") + " > " + dir.file("tint.ppm"))
            .rc,
        0);
    struct Case {
        const char* make; // command that writes in.tif from the sources
        const char* expect;
    } cases[] = {
        {"pamtotiff -lzw src.pbm > in.tif", "/CCITTFaxDecode"},
        {"pamtotiff -g3 -minisblack src.pbm > in.tif", "/BlackIs1 true"},
        {"pamtotiff -g4 -rowsperstrip 16 src.pbm > in.tif", "/CCITTFaxDecode"},
        {"pamtotiff src.pgm > in.tif", "/DeviceGray"},
        {"pamtotiff -miniswhite src.pgm > in.tif", "/Decode [ 1 0 ]"},
        {"pamtotiff -truecolor tint.ppm > in.tif", "/DeviceRGB"},
        {"pamtotiff -truecolor tint.ppm > rgb.tif && tiffcp -p separate rgb.tif in.tif",
         "/DeviceRGB"},
        {"pamtotiff tint.ppm > in.tif", "/Indexed"},
        {"convert tint.ppm -colorspace CMYK in.tif", "/DeviceCMYK"},
        // Through the RGBA reader: 16-bit grey, and transparency put onto white.
        {"pnmdepth 65535 src.pgm > s16.pgm && pamtotiff s16.pgm > in.tif", "/DeviceRGB"},
        {"convert src.pbm -transparent white -depth 8 -type TrueColorAlpha in.tif", "/DeviceRGB"},
        {"pamtotiff src.pbm > b.tif && tiffcp -t -w 64 -l 64 b.tif in.tif", "/Name /Im1_70\r"},
        {"pamtotiff src.pbm > b.tif && tiffcp -c g4 -t -w 128 -l 64 b.tif in.tif", "/Im1_35 "},
        {"pamtotiff src.pgm > g.tif && tiffcp -c lzw -t -w 256 -l 128 g.tif in.tif", "/Im1_12 "},
        {"pamtotiff -truecolor tint.ppm > rgb.tif && tiffcp -t -w 96 -l 96 rgb.tif in.tif",
         "/Im1_35 "},
        {"pamtotiff -truecolor tint.ppm > rgb.tif && tiffcp -c jpeg -r 16 rgb.tif in.tif",
         "/DeviceRGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        std::string tif = dir.file("in.tif"), pdf = dir.file("in.pdf");
        Output mk = run("cd " + dir.path + " && " + c.make);
        ASSERT_EQ(mk.rc, 0) << mk.out;
        ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
        EXPECT_TRUE(has(slurp(pdf), c.expect));
        EXPECT_EQ(run("qpdf --check " + pdf).rc, 0);
        BitmapPtr shown(render(dir, pdf, 1, 600, 400));
        EXPECT_EQ(misplaced(page.get(), shown.get()), 0);
    }
}

// An 8-bit page of the bitmap in the given photometric interpretation (grey,
// RGB or CIE Lab: black and white only), with the colour tags the case sets.
void write_colour_tiff(const std::string& name, const Bitmap* page, uint16_t photometric,
                       const std::function<void(TIFF*)>& tags) {
    TIFF* t = TIFFOpen(name.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int spp = photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page->width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page->height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page->height);
    tags(t);
    std::vector<unsigned char> row(static_cast<size_t>(page->width) * spp);
    for (int y = 0; y < page->height; y++) {
        for (int x = 0; x < page->width; x++) {
            const bool black = pixel(page, x, y);
            for (int c = 0; c < spp; c++)
                // Lab: L* from 0 to 255, a* and b* 0 (grey).
                row[static_cast<size_t>(x) * spp + c] = photometric == PHOTOMETRIC_CIELAB && c > 0
                                                            ? 0
                                                        : black ? 0
                                                                : 255;
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(t);
}

// The colour spaces that the tags name go into the PDF as PDF colour
// spaces of their own, not turned into plain RGB; transfer functions go
// along as an ExtGState.
TEST(PdfConverter, ColourTagsGiveTheirColourSpaces) {
    TempDir dir;
    BitmapPtr page(make_page(300, 200, 5));
    static float d65[2] = {0.3127f, 0.3290f};
    static float srgb[6] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};
    const std::string icc = slurp("/usr/share/color/icc/ghostscript/srgb.icc");
    ASSERT_FALSE(icc.empty()) << "the sRGB profile of Ghostscript's colour files";
    static std::vector<uint16_t> invert(256);
    for (int i = 0; i < 256; i++)
        invert[i] = static_cast<uint16_t>(65535 - 257 * i);
    struct Case {
        const char* what;
        uint16_t photometric;
        std::function<void(TIFF*)> tags;
        std::vector<std::string> expect;
        bool inverted; // as the transfer function shows it
    } cases[] = {
        {"Lab",
         PHOTOMETRIC_CIELAB,
         [](TIFF*) {},
         {"%PDF-1.1 ",
          "/ColorSpace [/Lab << \r/WhitePoint [0.9643 1.0000 0.8251] \r/Range [-128 127 -128 127] "
          "\r>>] \r"},
         false},
        {"CalGray",
         PHOTOMETRIC_MINISBLACK,
         [](TIFF* t) { TIFFSetField(t, TIFFTAG_WHITEPOINT, d65); },
         {"/ColorSpace [/CalGray << \r/WhitePoint [0.9505 1.0000 1.0891] \r>>] \r"},
         false},
        {"CalRGB",
         PHOTOMETRIC_RGB,
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_WHITEPOINT, d65);
             TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, srgb);
         },
         {"/ColorSpace [/CalRGB << \r/WhitePoint [0.9505 1.0000 1.0891] \r/Matrix [0.4124 0.2126 "
          "0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] \r>>] \r"},
         false},
        {"ICCBased",
         PHOTOMETRIC_RGB,
         [&icc](TIFF* t) {
             TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
             TIFFSetField(t, TIFFTAG_WHITEPOINT, d65);
         },
         {"%PDF-1.3 ", "/ColorSpace [/ICCBased 7 0 R] \r",
          "7 0 obj\r<< \r/Length 8 0 R \r/N 3 \r/Alternate /DeviceRGB \r >>\rstream\r\n"},
         false},
        {"transfer",
         PHOTOMETRIC_MINISBLACK,
         [](TIFF* t) { TIFFSetField(t, TIFFTAG_TRANSFERFUNCTION, invert.data()); },
         {"%PDF-1.2 ", "/ExtGState <<\r/GS1 7 0 R \r>>\r", "stream\r\nq /GS1 gs 72.0000 ",
          "7 0 obj\r<< \r/Type /ExtGState \r/TR 8 0 R \r>> \rendobj\r",
          "8 0 obj\r<< \r/Length 9 0 R \r/FunctionType 0 \r/Domain [0.0 1.0] \r/Range [0.0 1.0] "
          "\r/Size [256] \r/BitsPerSample 16 \r >>\rstream\r\n\xff\xff\xfe\xfe",
          "10 0 obj\r<< \r/Length 11 0 R \r/Type /XObject", "/ColorSpace /DeviceGray \r"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tif = dir.file("c.tif"), pdf = dir.file("c.pdf");
        write_colour_tiff(tif, page.get(), c.photometric, c.tags);
        ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
        std::string d = slurp(pdf);
        for (const std::string& e : c.expect)
            EXPECT_TRUE(has(d, e)) << testing::PrintToString(e);
        EXPECT_FALSE(has(d, "/DeviceRGB \r>>")) << "flattened";
        Output check = run("qpdf --check " + pdf);
        EXPECT_EQ(check.rc, 0) << check.out;
        BitmapPtr shown(render(dir, pdf, 1, 300, 200));
        ASSERT_TRUE(shown);
        // Black and white stay without tint: no sample taken with another
        // sign or in another order.
        Output colour = run("pdftoppm -scale-to-x 300 -scale-to-y 200 -singlefile " + pdf + " " +
                            dir.file("rgb"));
        ASSERT_EQ(colour.rc, 0) << colour.out;
        std::string ppm = slurp(dir.file("rgb.ppm"));
        ASSERT_GT(ppm.size(), 3u * 300 * 200);
        int tint = 0;
        for (size_t i = ppm.size() - 3u * 300 * 200; i + 2 < ppm.size(); i += 3) {
            const int r = static_cast<unsigned char>(ppm[i]),
                      g = static_cast<unsigned char>(ppm[i + 1]),
                      b = static_cast<unsigned char>(ppm[i + 2]);
            tint = std::max({tint, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
        }
        EXPECT_LE(tint, 24);
        BitmapPtr want(bm_CreateBitmap(page->width, page->height));
        for (int y = 0; y < page->height; y++)
            for (int x = 0; x < page->width; x++)
                bm_PutPixel(want.get(), x, y, pixel(page.get(), x, y) != c.inverted);
        EXPECT_EQ(misplaced(want.get(), shown.get()), 0);
    }
}

TEST(PdfConverter, OrientationTagsTurnThePage) {
    TempDir dir;
    BitmapPtr page(make_page(600, 400, 21));
    write_pbm(page.get(), dir.file("src.pbm"));
    // The page as it must look for each orientation, as netpbm turns it.
    const char* flips[9] = {"", "-null", "-lr", "-r180", "-tb", "-xy", "-cw", "-xy -r180", "-ccw"};
    // Tiled pages too: their tiles cannot be placed turned, so they are read whole.
    for (int variant = 0; variant < 14; variant++) {
        const int o = 2 + variant % 7;
        const bool tiled = variant >= 7;
        SCOPED_TRACE(std::to_string(o) + (tiled ? " tiled" : ""));
        std::string tif = dir.file("o.tif"), pdf = dir.file("o.pdf"), want = dir.file("want.pbm");
        std::string make = "pamtotiff -g4 -xresolution 200 -yresolution 200 src.pbm > o.tif";
        if (tiled) make += " && tiffcp -c g4 -t -w 64 -l 64 o.tif t.tif && mv t.tif o.tif";
        ASSERT_EQ(run("cd " + dir.path + " && " + make + " && tiffset -s 274 " + std::to_string(o) +
                      " o.tif")
                      .rc,
                  0);
        std::string flip = flips[o];
        std::string cmd = "pamflip " + flip.substr(0, flip.find(' ')) + " " + dir.file("src.pbm");
        if (flip.find(' ') != std::string::npos)
            cmd += " | pamflip " + flip.substr(flip.find(' ') + 1);
        ASSERT_EQ(run(cmd + " > " + want).rc, 0);
        BitmapPtr expected(read_pnm(want));
        ASSERT_EQ(writeTiffToPDFFile(tif.c_str(), pdf.c_str()), 0);
        BitmapPtr shown(render(dir, pdf, 1, expected->width, expected->height));
        EXPECT_EQ(misplaced(expected.get(), shown.get()), 0);
    }
}

TEST(PdfConverter, RefusesMissingNamesAndBrokenInput) {
    TempDir dir;
    BitmapPtr page(make_page(200, 100));
    std::string tif = dir.file("in.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), tif.c_str(), BM_TIFF_G4), 0);
    const std::string before = slurp(tif);
    EXPECT_EQ(writeTiffToPDFFile(tif.c_str(), ""), 1);
    EXPECT_EQ(writeTiffToPDFFile(tif.c_str(), nullptr), 1);
    EXPECT_EQ(writeTiffToPDFFile("", dir.file("x.pdf").c_str()), 1);
    EXPECT_EQ(slurp(tif), before);
    EXPECT_EQ(writeTiffToPDFFile(dir.file("missing.tif").c_str(), dir.file("x.pdf").c_str()), 1);
    EXPECT_EQ(writeTiffToPDFFile(tif.c_str(), "/nonexistent-dir/x.pdf"), 1);

    std::string garbage = dir.file("garbage.tif");
    spit(garbage, "II*\0garbage that claims to be a TIFF");
    EXPECT_EQ(writeTiffToPDFFile(garbage.c_str(), dir.file("g.pdf").c_str()), 1);
    // A directory that claims a giant image is refused before any memory
    // is taken for it.
    std::string giant = dir.file("giant.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), giant.c_str(), BM_TIFF_LZW), 0);
    ASSERT_EQ(run("tiffset -s 256 100000 " + giant + " && tiffset -s 257 100000 " + giant).rc, 0);
    EXPECT_EQ(writeTiffToPDFFile(giant.c_str(), dir.file("giant.pdf").c_str()), 1);
    // Group 4 data zeroed: the strip passes unchanged, any other coding is
    // decoded first and fails.
    std::string lzw = dir.file("lzw.tif");
    ASSERT_EQ(bm_WriteBitmapToTiffFile(page.get(), lzw.c_str(), BM_TIFF_LZW), 0);
    std::string s = slurp(lzw);
    for (size_t i = 8; i < 8 + 200; i++)
        s[i] = static_cast<char>(0xFF);
    spit(lzw, s);
    EXPECT_EQ(writeTiffToPDFFile(lzw.c_str(), dir.file("l.pdf").c_str()), 1);
}
