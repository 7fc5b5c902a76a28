// Export of a page stored on alpha into a file: TIFF in five codings, EPS in
// three forms, XBM, GIF or PDF.  Called once per page; in page mode the
// TIFF and PDF types build one multi-page file per document.
#pragma once

#include <rpc/rpc.h>

#include "proto/alpha.h"

// Export types as the tools number them.
enum : int {
    EXP_TIFF_NONE = 1,
    EXP_TIFF_RLE = 2,
    EXP_TIFF_PACK = 3,
    EXP_TIFF_G3 = 4,
    EXP_TIFF_G4 = 5,
    EXP_EPS_BINARY = 6,
    EXP_EPS_PLAIN = 7,
    EXP_EPS_RUNLENGTH = 8,
    EXP_XBM = 9,
    EXP_GIF = 10,
    EXP_PDF = 11,
};

// rq names the page (user, kind, document, page, variant; offset and length
// unused).  pagenr, totalpages, the four texts, fillorder and pageheight go
// to the TIFF writer for types 1 to 5 and 11.  Type 11 collects the pages in
// "<name>.tmp" and converts it after the page numbered totalpages.  Blocks
// of QX_EXPBLOCK bytes (2048).  0 written; 1 page incomplete, no memory or
// PDF conversion failed; 2 no data for the page or not a stored page; -1 a
// writer failed or the target (or its ".tmp") is a link or another user's
// file, bm_errno telling why.
int AplInt_Put_A_a_export_M(const a_get_pageb_i* rq, CLIENT* clnt, const char* name, int type,
                            int* pagenr, int totalpages, const char* docname, const char* artist,
                            const char* hostcomputer, const char* description, int fillorder,
                            int pageheight);
// One page into one file; a PDF is converted at once.
int AplInt_Put_A_a_export_i(const a_get_pageb_i* rq, CLIENT* clnt, const char* name, int type);
