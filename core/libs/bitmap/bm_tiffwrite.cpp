// Page bitmap to bilevel TIFF through libtiff.
#include "bitmap/bm_tiff.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <tiffio.h>

#include "bitmap/bitmap.h"
#include "bitmap/bm_keptfile.h"

namespace {

constexpr int kOpenHeight = 65535; // page height that never pads: the count stays open

// The highest set flag bit chooses the compression.
int tiff_compression(int flags) {
    if (flags & BM_TIFF_JPEG) return COMPRESSION_JPEG;
    if (flags & BM_TIFF_LZW) return COMPRESSION_LZW;
    if (flags & BM_TIFF_G4) return COMPRESSION_CCITTFAX4;
    if (flags & BM_TIFF_G3) return COMPRESSION_CCITTFAX3;
    if (flags & BM_TIFF_PACKBITS) return COMPRESSION_PACKBITS;
    if (flags & BM_TIFF_RLE) return COMPRESSION_CCITTRLE;
    return COMPRESSION_NONE;
}

// libtiff's JPEG coder takes 8-bit samples only, so JPEG pages are stored as
// 8-bit grey (min-is-white: 0 white, 255 black); every other page as 1 bit.
bool grey_samples(int compression) {
    return compression == COMPRESSION_JPEG;
}

void set_std_tag(TIFF* tif, int width, int compression, bool pagemode, int fillorder) {
    if (pagemode) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(static_cast<uint16_t>(width)));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, grey_samples(compression) ? 8 : 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_THRESHHOLDING, THRESHHOLD_BILEVEL);
    TIFFSetField(tif, TIFFTAG_FILLORDER, fillorder ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, BM_TIFF_XRES);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, BM_TIFF_YRES);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4)
        TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, BM_TIFF_SOFTWARE);
    char stamp[32];
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &lt);
    TIFFSetField(tif, TIFFTAG_DATETIME, stamp);
}

void set_rowsperstrip_tag(TIFF* tif, int compression, int n) {
    uint32_t rows = 0;
    switch (compression) {
    case COMPRESSION_NONE:
        return;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_PACKBITS:
        rows = 1;
        break;
    case COMPRESSION_CCITTFAX4:
        rows = static_cast<uint32_t>(n);
        break;
    default:
        if (n == kOpenHeight) {
            rows = 4500;
        } else {
            tmsize_t line = TIFFScanlineSize(tif);
            rows = line > 0 ? static_cast<uint32_t>(8192 / line) : 2;
            if (rows < 2) rows = 2;
        }
        // The JPEG coder wants whole 8-row blocks in every strip.
        if (compression == COMPRESSION_JPEG) rows = rows < 8 ? 8 : rows / 8 * 8;
        break;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
}

void set_strings(TIFF* tif, const char* docname, const char* artist, const char* host,
                 const char* description) {
    if (docname[0]) TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, docname);
    if (artist[0]) TIFFSetField(tif, TIFFTAG_ARTIST, artist);
    if (host[0]) TIFFSetField(tif, TIFFTAG_HOSTCOMPUTER, host);
    if (description[0]) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description);
}

int io_error() {
    return errno ? errno : EIO;
}

// One scanline in TIFF order (most significant bit first) from a bitmap
// row (msb_first: a row in TIFF order already), or from nothing for a white
// row.
void make_line(const unsigned char* row, bool msb_first, int width, int stride, bool grey,
               unsigned char* out) {
    if (grey) {
        const int top = msb_first ? 7 : 0, step = msb_first ? -1 : 1;
        for (int x = 0; x < width; x++)
            out[x] = row && (row[x >> 3] >> (top + step * (x & 7)) & 1) ? 255 : 0;
        return;
    }
    if (!row)
        memset(out, 0, stride);
    else if (msb_first)
        memcpy(out, row, stride);
    else
        for (int i = 0; i < stride; i++)
            out[i] = bm_InvByte[row[i]];
}

// What goes into the pages: a bitmap, rows in TIFF order, or one page of
// Group 4 data as it stands in a strip (most significant bit first,
// min-is-white).
struct PageSource {
    const Bitmap* bm = nullptr;
    const unsigned char* rows = nullptr;
    const unsigned char* g4 = nullptr;
    size_t g4_len = 0;
    int width = 0, height = 0;
};

struct PageWriter {
    TIFF* tif;
    const PageSource& src;
    int compression;
    unsigned char* line;
};

// Rows [first, first + count) of the bitmap as scanlines from `k` on; then
// `pad` white rows.  0 or the error number.
int write_rows(PageWriter& w, int first, int count, int pad) {
    if (w.src.g4) {
        if (TIFFWriteRawStrip(w.tif, 0, const_cast<unsigned char*>(w.src.g4),
                              static_cast<tmsize_t>(w.src.g4_len)) < 0)
            return io_error();
        return 0;
    }
    const int stride = (w.src.width + 7) / 8;
    const bool grey = grey_samples(w.compression);
    uint32_t k = 0;
    for (int i = 0; i < count + pad; i++, k++) {
        const unsigned char* row = nullptr;
        if (i < count)
            row =
                w.src.rows ? w.src.rows + size_t(first + i) * stride : bm_row(w.src.bm, first + i);
        make_line(row, w.src.rows != nullptr, w.src.width, stride, grey, w.line);
        if (TIFFWriteScanline(w.tif, w.line, k, 0) < 0) return io_error();
    }
    return 0;
}

// The multi-page file being built stays open from one page to the next, so
// that a page costs the same whatever its number: reopening it to append
// would walk every directory written so far.  Each call still ends with its
// last directory written, so the file on disk is complete between calls; a
// call for another file, or for this file after anybody else has changed it,
// closes it and opens anew.
bm::KeptTiff open_output;

// The output for page `page` of a multi-page file; null with errno.
TIFF* output_for(const char* name, int page) {
    if (page >= 2)
        if (TIFF* tif = open_output.take(name)) return tif;
    open_output.close();
    return TIFFOpen(name, page >= 2 ? "a" : "w");
}

struct PageTexts {
    const char* docname;
    const char* artist;
    const char* hostcomputer;
    const char* description;
};

// Writes the page (cut into pages of pageheight rows when that is > 0) into
// the open file; in page mode from page *page on, which becomes the last page
// written, each page ending with its directory.  0 or the error number.
int write_into(TIFF* tif, const PageSource& src, int compression, bool pagemode, int* page,
               int totalpages, const PageTexts& texts, int fillorder, int pageheight) {
    size_t linesize = grey_samples(compression) ? src.width : (src.width + 7) / 8;
    auto* line = static_cast<unsigned char*>(malloc(linesize));
    if (!line) {
        perror("malloc ");
        return errno ? errno : ENOMEM;
    }
    PageWriter w{tif, src, compression, line};
    int left = src.height;
    int first = 0;
    int err = 0;
    for (;;) {
        const int rows = pageheight > 0 ? (left < pageheight ? left : pageheight) : left;
        // The last page of a cut bitmap is filled up to the full page height.
        const int pad = pageheight > 0 && pageheight < kOpenHeight ? pageheight - rows : 0;
        set_std_tag(tif, src.width, compression, pagemode, fillorder);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows + pad));
        set_rowsperstrip_tag(tif, compression, pageheight > 0 ? pageheight : src.height);
        if (pagemode) TIFFSetField(tif, TIFFTAG_PAGENUMBER, *page - 1, totalpages);
        if (*page == 1)
            set_strings(tif, texts.docname, texts.artist, texts.hostcomputer, texts.description);
        if ((err = write_rows(w, first, rows, pad)) != 0) break;
        left -= rows;
        first += rows;
        // Each directory is written here; a full disk shows only now.
        if (!pagemode) {
            if (!TIFFFlush(tif)) err = io_error();
            break;
        }
        if (!TIFFWriteDirectory(tif)) {
            err = io_error();
            break;
        }
        if (left <= 0) break;
        ++*page;
    }
    free(line);
    return err;
}

int write_pages(const PageSource& src, const char* name, int flags, int* pagenr, int totalpages,
                const PageTexts& texts, int fillorder, int pageheight) {
    const int compression = src.g4 ? COMPRESSION_CCITTFAX4 : tiff_compression(flags);
    const bool pagemode = *pagenr >= 1;
    int page = pagemode ? *pagenr : 1;
    if (pageheight > 0) totalpages = 0;
    errno = 0;
    TIFF* tif = pagemode ? output_for(name, page) : (open_output.close(), TIFFOpen(name, "w"));
    if (!tif) {
        bm_errno = io_error();
        perror("TIFFOpen ");
        return -1;
    }
    bm_errno = write_into(tif, src, compression, pagemode, &page, totalpages, texts, fillorder,
                          pageheight);
    if (pagemode && !bm_errno)
        open_output.keep(tif, name);
    else
        TIFFClose(tif);
    if (pagemode) *pagenr = page;
    return bm_errno ? -1 : 0;
}

// The source of a page read for copying; false when it holds no page.
bool source_of(const TiffPage& page, PageSource& src) {
    if (page.bm) {
        src.bm = page.bm;
        src.width = page.bm->width;
        src.height = page.bm->height;
        return src.width >= 1 && src.width <= 65535 && src.height >= 1;
    }
    src.width = page.width;
    src.height = page.height;
    if (src.width < 1 || src.width > 65535 || src.height < 1 || src.height > 65535) return false;
    if (!page.rows.empty()) {
        src.rows = page.rows.data();
        return page.rows.size() >= size_t(src.height) * ((src.width + 7) / 8);
    }
    src.g4 = page.g4.data();
    src.g4_len = page.g4.size();
    return src.g4_len > 0;
}

bool strings_given(const char* docname, const char* artist, const char* hostcomputer,
                   const char* description) {
    return docname && artist && hostcomputer && description;
}

} // namespace

int bm_WriteBitmapToTiffFileM(const Bitmap* bm, const char* name, int flags, int* pagenr,
                              int totalpages, const char* docname, const char* artist,
                              const char* hostcomputer, const char* description, int fillorder,
                              int pageheight) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    bm_errno = 0;
    if (!bm || !name || !pagenr || !strings_given(docname, artist, hostcomputer, description) ||
        bm->width < 1 || bm->width > 65535 || bm->height < 1 || pageheight < 0) {
        bm_errno = EINVAL;
        return -1;
    }
    PageSource src;
    src.bm = bm;
    src.width = bm->width;
    src.height = bm->height;
    return write_pages(src, name, flags, pagenr, totalpages,
                       {docname, artist, hostcomputer, description}, fillorder, pageheight);
}

int bm_WriteTiffPageToFileM(const TiffPage& page, const char* name, int flags, int* pagenr,
                            int totalpages) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    bm_errno = 0;
    PageSource src;
    if (!source_of(page, src) || !name || !pagenr) {
        bm_errno = EINVAL;
        return -1;
    }
    return write_pages(src, name, flags, pagenr, totalpages, {"", "", "", ""}, 0, 0);
}

int bm_WriteBitmapToTiffFile(const Bitmap* bm, const char* name, int flags) {
    int page = 0;
    return bm_WriteBitmapToTiffFileM(bm, name, flags, &page, 0, "", "", "", "", 0, 0);
}

int bm_WriteTiffPage(TIFF* tif, const TiffPage& page, int flags, int pagenr, int totalpages) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    bm_errno = 0;
    PageSource src;
    if (!tif || pagenr < 1 || !source_of(page, src)) {
        bm_errno = EINVAL;
        return -1;
    }
    const int compression = src.g4 ? COMPRESSION_CCITTFAX4 : tiff_compression(flags);
    bm_errno = write_into(tif, src, compression, true, &pagenr, totalpages, {"", "", "", ""}, 0, 0);
    return bm_errno ? -1 : 0;
}
