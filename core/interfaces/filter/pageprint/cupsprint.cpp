#include "pageprint/cupsprint.h"

#include <cups/cups.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bm_barcode.h"
#include "bitmap/bm_pdf.h"

namespace {

struct Printer {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    std::string name;
    int width = 0, height = 0; // printable area in pixels
    int dpi = 300;
    std::string tiff; // the pieces, one TIFF page each, until the job is sent
    TIFF* tif = nullptr;
    int pages = 0;
    bool failed = false;
} printer;

int resolution_of(cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    if (!a || ippGetValueTag(a) != IPP_TAG_RESOLUTION) return 300;
    ipp_res_t units;
    int y;
    int x = ippGetResolution(a, 0, &y, &units);
    if (units == IPP_RES_PER_CM) x = x * 254 / 100;
    return x > 0 ? x : 300;
}

// One piece of rows [y, y + rows) of the page, scaled to w x h pixels, as
// the next page of the TIFF file.
bool add_piece(const Bitmap* page, int y, int rows, int w, int h) {
    if (w < 1 || h < 1 || rows < 1) return false;
    if (!printer.tif) {
        char tmpl[] = "/tmp/pageprint.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) return false;
        close(fd);
        printer.tiff = tmpl;
        printer.tif = TIFFOpen(tmpl, "w");
        if (!printer.tif) return false;
    }
    Bitmap* sub = bm_CreateSubBitmap(page, 0, y, page->width, rows);
    if (!sub) return false;
    Bitmap* scaled = bm_CreateScaledBitmap(sub, w, h, 0);
    bm_DeleteBitmap(sub);
    if (!scaled) return false;
    TIFF* t = printer.tif;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, scaled->width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, scaled->height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, scaled->height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(printer.dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(printer.dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "pageprint");
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    const int stride = bm_stride(scaled);
    std::vector<unsigned char> row(stride);
    bool ok = true;
    for (int r = 0; r < scaled->height && ok; ++r) {
        const unsigned char* src = bm_row(scaled, r);
        for (int i = 0; i < stride; ++i)
            row[i] = bm_InvByte[src[i]];
        ok = TIFFWriteScanline(t, row.data(), r, 0) >= 0;
    }
    bm_DeleteBitmap(scaled);
    ok = ok && TIFFWriteDirectory(t);
    if (ok) ++printer.pages;
    return ok;
}

} // namespace

bool cups_set_printer(const char* name) {
    printer.name = name;
    printer.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
    if (printer.dest) printer.info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, printer.dest);
    if (!printer.dest || !printer.info) {
        fprintf(stderr, "cups: can not open printer %s: %s\n", name, cupsLastErrorString());
        return false;
    }
    printer.dpi = resolution_of(printer.dest, printer.info);
    cups_size_t size{};
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, printer.dest, printer.info, 0, &size)) {
        // hundredths of a millimetre
        long w = size.width - size.left - size.right, l = size.length - size.top - size.bottom;
        printer.width = static_cast<int>(w * printer.dpi / 2540);
        printer.height = static_cast<int>(l * printer.dpi / 2540);
    }
    if (printer.width < 1 || printer.height < 1) {
        // A4 without margins when the destination names no media
        printer.width = 21000 * printer.dpi / 2540;
        printer.height = 29700 * printer.dpi / 2540;
    }
    return true;
}

bool cups_print_page(const Bitmap* page) {
    if (!printer.dest) return false;
    const long dpi_x = printer.dpi, dpi_y = printer.dpi;
    const long rows = page->height;
    // Sizes in tenths of an inch; pages hold 200 pixels and rows an inch.
    const long Hd = printer.height * 10L / dpi_y;
    const long h = rows * 10 / 200;
    const long l = page->width * 10L / 200;
    const long target_w = dpi_x * std::min(l, printer.width * 10L / dpi_x) / 10;
    const long full_h = printer.height * 1955L / 2033;
    bool ok = true;
    if (Hd < h) {
        if (h - Hd >= rows * 10 / 2000) {
            const long piece = Hd * 200 / 10;
            long y = 0;
            for (; ok && y + piece <= rows; y += piece)
                ok = add_piece(page, static_cast<int>(y), static_cast<int>(piece),
                               static_cast<int>(target_w), static_cast<int>(full_h));
            if (ok && y < rows)
                ok = add_piece(page, static_cast<int>(y), static_cast<int>(rows - y),
                               static_cast<int>(target_w),
                               static_cast<int>((rows - y) * dpi_y * 1955 / 406600));
        } else {
            ok = add_piece(page, 0, static_cast<int>(rows), static_cast<int>(target_w),
                           static_cast<int>(full_h));
        }
    } else {
        ok = add_piece(page, 0, static_cast<int>(rows), static_cast<int>(target_w),
                       static_cast<int>(dpi_y * h * 1955 / 20330));
    }
    if (!ok) printer.failed = true;
    return ok;
}

int cups_end_job() {
    if (!printer.dest) return 1;
    if (printer.tif) TIFFClose(printer.tif);
    printer.tif = nullptr;
    int rc = 0;
    std::string pdf;
    if (printer.pages > 0) {
        pdf = printer.tiff + ".pdf";
        if (writeTiffToPDFFile(printer.tiff.c_str(), pdf.c_str()) != 0) rc = 1;
    }
    if (rc == 0 && printer.pages > 0) {
        int job = 0;
        ipp_status_t st =
            cupsCreateDestJob(CUPS_HTTP_DEFAULT, printer.dest, printer.info, &job, "", 0, nullptr);
        if (st > IPP_STATUS_OK_CONFLICTING || job == 0) {
            fprintf(stderr, "cups: job not created on %s: %s\n", printer.name.c_str(),
                    cupsLastErrorString());
            rc = 1;
        } else {
            FILE* f = fopen(pdf.c_str(), "rb");
            bool sent = f && cupsStartDestDocument(CUPS_HTTP_DEFAULT, printer.dest, printer.info,
                                                   job, "pages", CUPS_FORMAT_PDF, 0, nullptr,
                                                   1) == HTTP_STATUS_CONTINUE;
            char buf[65536];
            size_t n;
            while (sent && f && (n = fread(buf, 1, sizeof buf, f)) > 0)
                sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, buf, n) == HTTP_STATUS_CONTINUE;
            if (f) fclose(f);
            if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, printer.dest, printer.info) >
                    IPP_STATUS_OK_CONFLICTING ||
                !sent) {
                fprintf(stderr, "cups: job %d not sent to %s: %s\n", job, printer.name.c_str(),
                        cupsLastErrorString());
                cupsCancelDestJob(CUPS_HTTP_DEFAULT, printer.dest, job);
                rc = 1;
            }
        }
    }
    if (!printer.tiff.empty()) unlink(printer.tiff.c_str());
    if (!pdf.empty()) unlink(pdf.c_str());
    if (printer.failed) rc = 1;
    cupsFreeDestInfo(printer.info);
    cupsFreeDests(1, printer.dest);
    printer.dest = nullptr;
    printer.info = nullptr;
    return rc;
}
