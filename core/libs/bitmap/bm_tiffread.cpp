// One page of a TIFF file into a page bitmap: bilevel pages pixel for
// pixel, grey, palette and RGB pages by error diffusion; pages of normal fax
// resolution stretched to fine resolution by doubling every row.
#include "bitmap/bm_tiff.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>

#include "bitmap/bitmap.h"
#include "bitmap/bm_keptfile.h"

namespace {

// Largest image the reader takes: beyond it the header is not believed.
constexpr uint32_t kMaxSide = 65535;

struct Image {
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t spp = 1;
    uint16_t bps = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint32_t width = 0;
    uint32_t length = 0;
    bool doubled = false;
    std::vector<int> grey_of_index; // palette images: grey value per index
};

void copy_text(TIFF* tif, ttag_t tag, char* buf, int size) {
    char* text = nullptr;
    if (!buf || size <= 0 || !TIFFGetField(tif, tag, &text) || !text) return;
    strncpy(buf, text, size - 1);
    buf[size - 1] = '\0';
}

int bm_NormColor(uint16_t r, uint16_t g, uint16_t b) {
    return static_cast<int>((r * 299L + g * 587L + b * 114L) / 256000L);
}

// 0 when the image is one the reader takes, else its error number.
int check_image(TIFF* tif, Image& im) {
    if (im.planar != PLANARCONFIG_CONTIG || im.photometric > PHOTOMETRIC_PALETTE)
        return BM_TIFF_ERR_LAYOUT;
    switch (im.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (im.spp != 1) return BM_TIFF_ERR_LAYOUT;
        if (im.bps != 1 && im.bps != 4 && im.bps != 8) return BM_TIFF_ERR_BITS;
        return 0;
    case PHOTOMETRIC_RGB:
        if (im.spp != 3) return BM_TIFF_ERR_LAYOUT;
        if (im.bps != 8) return BM_TIFF_ERR_BITS;
        return 0;
    default: {
        if (im.spp != 1) return BM_TIFF_ERR_LAYOUT;
        if (im.bps != 4 && im.bps != 8) return BM_TIFF_ERR_BITS;
        uint16_t *r, *g, *b;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return BM_TIFF_ERR_READ;
        im.grey_of_index.resize(1u << im.bps);
        for (size_t i = 0; i < im.grey_of_index.size(); i++)
            im.grey_of_index[i] = bm_NormColor(r[i], g[i], b[i]);
        return 0;
    }
    }
}

// Grey values 0..255 of one scanline, exactly width of them.
void grey_row(const Image& im, const unsigned char* in, std::vector<int>& out) {
    for (uint32_t x = 0; x < im.width; x++) {
        int v;
        if (im.photometric == PHOTOMETRIC_RGB) {
            const unsigned char* p = in + 3 * x;
            v = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
        } else {
            int sample = im.bps == 8 ? in[x] : (x & 1 ? in[x / 2] & 0x0F : in[x / 2] >> 4);
            if (im.photometric == PHOTOMETRIC_PALETTE)
                v = im.grey_of_index[sample];
            else
                v = im.bps == 8 ? sample : sample * 16;
        }
        out[x] = v;
    }
}

// Error diffusion with one look-ahead row of 16-bit errors.
struct Diffuser {
    int threshold;
    bool mark_is_black;
    std::vector<int16_t> cur, next;

    Diffuser(uint32_t width, int thr, bool black) : threshold(thr), mark_is_black(black) {
        cur.assign(width + 2, 0);
        next.assign(width + 2, 0);
    }

    // Row of grey values into a bitmap row; last: nothing goes below.
    void row(const std::vector<int>& grey, unsigned char* out, bool last) {
        const int w = static_cast<int>(grey.size());
        for (int x = 0; x < w; x++) {
            int v = grey[x] + cur[x];
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            bool marked = v > threshold;
            if (marked) v -= 255;
            if (marked == mark_is_black) out[x >> 3] |= static_cast<unsigned char>(1u << (x & 7));
            if (x + 1 < w) cur[x + 1] = static_cast<int16_t>(cur[x + 1] + v * 7 / 16);
            if (last) continue;
            if (x > 0) next[x - 1] = static_cast<int16_t>(next[x - 1] + v * 3 / 16);
            next[x] = static_cast<int16_t>(next[x] + v * 5 / 16);
            if (x + 1 < w) next[x + 1] = static_cast<int16_t>(next[x + 1] + v / 16);
        }
        cur.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
};

// Reads all rows into bm; 0 or an error number.
int convert_rows(TIFF* tif, const Image& im, Bitmap* bm) {
    std::vector<unsigned char> line(TIFFScanlineSize(tif) + 4, 0);
    const size_t stride = (im.width + 7) / 8;
    const bool bilevel = im.bps == 1;
    const bool minisblack = im.photometric == PHOTOMETRIC_MINISBLACK;
    Diffuser diff(im.width, im.photometric <= PHOTOMETRIC_MINISBLACK ? 128 : 80,
                  im.photometric == PHOTOMETRIC_MINISWHITE);
    std::vector<int> grey(im.width);
    for (uint32_t y = 0; y < im.length; y++) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return BM_TIFF_ERR_READ;
        unsigned char* out = bm_row(bm, static_cast<int>(im.doubled ? 2 * y : y));
        if (bilevel) {
            for (size_t i = 0; i < stride; i++)
                out[i] = bm_InvByte[minisblack ? 0xFF & ~line[i] : line[i]];
            // Bits past the width belong to no pixel and stay white.
            if (im.width % 8)
                out[stride - 1] &= static_cast<unsigned char>(0xFF >> (8 - im.width % 8));
        } else {
            grey_row(im, line.data(), grey);
            diff.row(grey, out, y + 1 == im.length);
        }
        if (im.doubled) memcpy(bm_row(bm, static_cast<int>(2 * y + 1)), out, stride);
    }
    return 0;
}

// The file read last stays open, so that reading its pages in turn costs the
// same for every page: opening it again would walk its directories from the
// first one for every page.  Another file, or this one changed by anybody,
// is opened anew.
bm::KeptTiff open_input;

// The file for reading; null with errno.
TIFF* input_for(const char* name) {
    if (TIFF* tif = open_input.take(name)) return tif;
    errno = 0;
    return TIFFOpen(name, "r");
}

// Makes directory `dir` the current one: the next one is read on from the
// current one, any other is looked up from the first.
bool set_directory(TIFF* tif, int dir) {
    const int current = TIFFCurrentDirectory(tif);
    if (dir == current + 1) return TIFFReadDirectory(tif) == 1;
    return TIFFSetDirectory(tif, static_cast<tdir_t>(dir)) == 1;
}

// Selects directory p - 1 for *pagenr = p >= 1, else the first one.  With
// report_number, the page's number comes back in *pagenr and its absence is
// reported.
int select_page(TIFF* tif, int* pagenr, bool report_number) {
    if (!pagenr || *pagenr <= 0) return set_directory(tif, 0) ? 0 : BM_TIFF_ERR_NOPAGE;
    if (*pagenr > 65536 || !set_directory(tif, *pagenr - 1)) return BM_TIFF_ERR_NOPAGE;
    uint16_t number = 0, total = 0;
    if (!report_number)
        ;
    else if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &number, &total))
        *pagenr = number + 1;
    else
        fputs("can not find pagenumber\n", stderr);
    float yres;
    if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres))
        fputs("can not found yresolution\n", stderr);
    return 0;
}

Bitmap* fail(TIFF* tif, int err) {
    if (tif) TIFFClose(tif);
    bm_errno = err;
    return nullptr;
}

// The image description of the current directory; 0 or an error number.
int read_image(TIFF* tif, Image& im) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &im.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &im.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &im.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEWIDTH, &im.width);
    TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGELENGTH, &im.length);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &im.photometric))
        im.photometric = PHOTOMETRIC_MINISWHITE;
    float yres = 0;
    // The resolution is any float the file holds (NaN, 1e30): only one in
    // the range of the two fine resolutions is made a whole number.
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres >= 98 && yres < 101) {
        int whole = static_cast<int>(yres);
        im.doubled = whole == 100 || whole == 98;
    }
    // Sizes come from outside: refuse what no page can be.
    if (im.width < 1 || im.length < 1 || im.width > kMaxSide ||
        im.length > (im.doubled ? kMaxSide / 2 : kMaxSide))
        return EINVAL;
    return check_image(tif, im);
}

// The page of the current directory as a bitmap; null with the error number.
Bitmap* read_bitmap(TIFF* tif, const Image& im, int& err) {
    const int rows = static_cast<int>(im.doubled ? 2 * im.length : im.length);
    Bitmap* bm = bm_CreateBitmap(static_cast<int>(im.width), rows);
    if (!bm) {
        err = BM_TIFF_ERR_NOMEM;
        return nullptr;
    }
    if ((err = convert_rows(tif, im, bm)) != 0) {
        bm_DeleteBitmap(bm);
        return nullptr;
    }
    return bm;
}

// The rows of a bilevel page in TIFF order, min-is-white, the bits past the
// width white, as the bitmap the reader would make has them.  0 or an error
// number.
int read_rows(TIFF* tif, const Image& im, std::vector<unsigned char>& rows) {
    const size_t stride = (im.width + 7) / 8;
    const bool minisblack = im.photometric == PHOTOMETRIC_MINISBLACK;
    const unsigned char pad =
        im.width % 8 ? static_cast<unsigned char>(0xFF << (8 - im.width % 8)) : 0xFF;
    std::vector<unsigned char> line(TIFFScanlineSize(tif) + 4, 0);
    rows.resize(stride * im.length);
    for (uint32_t y = 0; y < im.length; y++) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return BM_TIFF_ERR_READ;
        unsigned char* out = rows.data() + y * stride;
        if (minisblack)
            for (size_t i = 0; i < stride; i++)
                out[i] = static_cast<unsigned char>(~line[i]);
        else
            memcpy(out, line.data(), stride);
        out[stride - 1] &= pad;
    }
    return 0;
}

// Whether the page is Group 4 data that another file can take over byte for
// byte and still show the bitmap this reader would make: one strip,
// min-is-white, most significant bit first, no uncompressed mode, no rows
// to double.
bool passes_as_g4(TIFF* tif, const Image& im) {
    uint16_t compression = 0, fillorder = FILLORDER_MSB2LSB;
    uint32_t options = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillorder);
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    return compression == COMPRESSION_CCITTFAX4 && fillorder == FILLORDER_MSB2LSB && options == 0 &&
           im.bps == 1 && im.spp == 1 && im.photometric == PHOTOMETRIC_MINISWHITE && !im.doubled &&
           !TIFFIsTiled(tif) && TIFFNumberOfStrips(tif) == 1;
}

} // namespace

Bitmap* bm_CreateBitmapFromTiffFileM(const char* name, int* pagenr, char* docname, char* artist,
                                     char* hostcomputer, char* description, int bufsize) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (!name) return fail(nullptr, EINVAL);
    TIFF* tif = input_for(name);
    // A file that is there but is no TIFF leaves errno alone.
    if (!tif) return fail(nullptr, errno ? errno : EINVAL);
    if (int err = select_page(tif, pagenr, true)) return fail(tif, err);

    copy_text(tif, TIFFTAG_DOCUMENTNAME, docname, bufsize);
    copy_text(tif, TIFFTAG_ARTIST, artist, bufsize);
    copy_text(tif, TIFFTAG_HOSTCOMPUTER, hostcomputer, bufsize);
    copy_text(tif, TIFFTAG_IMAGEDESCRIPTION, description, bufsize);

    Image im;
    if (int err = read_image(tif, im)) return fail(tif, err);
    int err = 0;
    Bitmap* bm = read_bitmap(tif, im, err);
    if (!bm) return fail(tif, err);
    open_input.keep(tif, name);
    return bm;
}

Bitmap* bm_CreateBitmapFromTiffFile(const char* name) {
    char scratch[9];
    return bm_CreateBitmapFromTiffFileM(name, nullptr, scratch, scratch, scratch, scratch,
                                        sizeof scratch);
}

int bm_TiffPageCount(const char* name) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (!name) return fail(nullptr, EINVAL), -1;
    TIFF* tif = input_for(name);
    if (!tif) return fail(nullptr, errno ? errno : EINVAL), -1;
    int count = TIFFNumberOfDirectories(tif);
    open_input.keep(tif, name);
    return count;
}

int bm_ReadTiffPageForCopy(const char* name, int page, bool g4_ok, TiffPage& out, bool rows_ok) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    out.bm = nullptr;
    out.g4.clear(); // keeps its room for the next page
    out.rows.clear();
    out.width = out.height = 0;
    if (!name || page < 1) return fail(nullptr, EINVAL), -1;
    TIFF* tif = input_for(name);
    if (!tif) return fail(nullptr, errno ? errno : EINVAL), -1;
    int number = page;
    if (int err = select_page(tif, &number, false)) return fail(tif, err), -1;
    Image im;
    if (int err = read_image(tif, im)) return fail(tif, err), -1;
    out.width = static_cast<int>(im.width);
    out.height = static_cast<int>(im.length);
    if (g4_ok && passes_as_g4(tif, im)) {
        uint64_t n = TIFFGetStrileByteCount(tif, 0);
        // A count no page of this size can have is not believed.
        if (n == 0 || n > uint64_t(4) * im.width * im.length + 65536)
            return fail(tif, BM_TIFF_ERR_READ), -1;
        out.g4.resize(n);
        if (TIFFReadRawStrip(tif, 0, out.g4.data(), static_cast<tmsize_t>(n)) !=
            static_cast<tmsize_t>(n))
            return fail(tif, BM_TIFF_ERR_READ), -1;
    } else if (rows_ok && im.bps == 1 && !im.doubled) {
        if (int err = read_rows(tif, im, out.rows)) return fail(tif, err), -1;
    } else {
        int err = 0;
        out.bm = read_bitmap(tif, im, err);
        if (!out.bm) return fail(tif, err), -1;
    }
    open_input.keep(tif, name);
    return 0;
}

bool bm_TiffPagePasses(const char* name, int page, int* width, int* height) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    bm_errno = 0;
    if (!name || page < 1 || !width || !height) return fail(nullptr, EINVAL), false;
    TIFF* tif = input_for(name);
    if (!tif) return fail(nullptr, errno ? errno : EINVAL), false;
    int number = page;
    if (int err = select_page(tif, &number, false)) return fail(tif, err), false;
    Image im;
    if (int err = read_image(tif, im)) return fail(tif, err), false;
    bool passes = passes_as_g4(tif, im);
    *width = static_cast<int>(im.width);
    *height = static_cast<int>(im.length);
    open_input.keep(tif, name);
    return passes;
}
