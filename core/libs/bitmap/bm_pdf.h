// TIFF to PDF: every page of the TIFF file becomes one page of the PDF, at
// the size its resolution gives.  Group 4 pages stored in one strip (all
// pages the TIFF writer makes with Group 4) go into the PDF unchanged.
#pragma once

// 0 on success, 1 on failure (messages through libtiff's error handler,
// module "tiff2pdf"; a failed conversion leaves the partial output).
int writeTiffToPDFFile(const char* infile, const char* outfile);

// The same from a TIFF open for reading (a file, or one in memory through
// TIFFClientOpen), which stays open.
typedef struct tiff TIFF;
int writeTiffToPDF(TIFF* in, const char* outfile);
