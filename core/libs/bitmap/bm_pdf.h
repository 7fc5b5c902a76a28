// TIFF to PDF: every page of the TIFF file becomes one page of the PDF, at
// the size its resolution gives.  Group 4 pages stored in one strip (all
// pages the TIFF writer makes with Group 4) go into the PDF unchanged.
#pragma once

#include <functional>
#include <vector>

// 0 on success, 1 on failure (messages through libtiff's error handler,
// module "tiff2pdf"; a failed conversion leaves the partial output).
int writeTiffToPDFFile(const char* infile, const char* outfile);

// The same from a TIFF open for reading (a file, or one in memory through
// TIFFClientOpen), which stays open.
typedef struct tiff TIFF;
int writeTiffToPDF(TIFF* in, const char* outfile);

// A PDF of Group 4 pages given as they stand (most significant bit first,
// min-is-white, upright), the same file that writeTiffToPDFFile makes of a
// TIFF holding these pages at this resolution with this Software tag, dated
// now.  fetch(i, data) puts page i's data into data; false fails.
struct PdfG4Page {
    int width = 0, height = 0;
    float xres = 0, yres = 0;
};
int writeG4PagesToPDF(const std::vector<PdfG4Page>& pages, const char* software,
                      const std::function<bool(size_t, std::vector<unsigned char>&)>& fetch,
                      const char* outfile);
