/*
 * Fetches one stored fax page from the server in blocks, decodes it and writes it to a file as
 * TIFF, EPS, GIF, PDF or XBM, chosen by a type number. The target is checked first, so nothing is
 * fetched for a refused one. A PDF is gathered page by page in a TIFF beside the target and
 * converted after the last page, so its pages need separate calls with the last page at the end.
 * Results are 0 for success, -1 for a refused target with the reason in bm_errno, and otherwise
 * the code of the failing step.
 */
#include "pageexport/a_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/bm_export.h"
#include "bitmap/bm_pdf.h"
#include "bitmap/bm_tiff.h"
#include "proto/alpha_clnt.h"

namespace {

// The whole value must be a positive decimal number: "4096" gives 4096, while "4k", "0", an empty
// or an unset variable give 2048.
long block_size() {
    const char* v = getenv("QX_EXPBLOCK");
    char* end = nullptr;
    long n = v ? strtol(v, &end, 10) : 0;
    return v && *v && end && *end == '\0' && n > 0 ? n : 2048;
}

// A target that is a link or belongs to someone else is not written: the
// names of exports are easy to guess.
bool safe_target(const std::string& path) {
    struct stat s;
    // A missing file is fine, as it will be created. On any other error errno stays set for the
    // caller, which copies it to bm_errno.
    if (lstat(path.c_str(), &s) != 0) return errno == ENOENT;
    if (S_ISLNK(s.st_mode) || !S_ISREG(s.st_mode) || s.st_uid != geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

// The whole stored page; 0, 1 incomplete or no memory, 2 no data.
int fetch(const a_get_pageb_i* rq, CLIENT* clnt, unsigned char** data, long* size) {
    a_get_pageb_o head{};
    // Offset and length 0: this first call serves only to learn the page's total size.
    int rc = a_get_pageb_lib(clnt, rq->userid, rq->topf, rq->faxid, rq->page, rq->pagecode, 0, 0,
                             &head);
    if (rc) return rc == 29 ? 2 : 1;
    *size = head.lng;
    a_get_pageb_free(&head);
    if (*size <= 0) return 2;
    auto* buf = static_cast<unsigned char*>(malloc(static_cast<size_t>(*size)));
    if (!buf) return 1;
    long got = 0;
    while (got < *size) {
        a_get_pageb_o block{};
        if (a_get_pageb_lib(clnt, rq->userid, rq->topf, rq->faxid, rq->page, rq->pagecode, got,
                            block_size(), &block) != 0)
            break;
        long n = block.data.page_dat_len;
        // Never copies past the buffer. A page of 5000 bytes in blocks of 2048 arrives as 2048,
        // 2048 and 904.
        if (n > *size - got) n = *size - got;
        memcpy(buf + got, block.data.page_dat_val, static_cast<size_t>(n));
        got += n;
        a_get_pageb_free(&block);
        // An empty block would repeat the same offset forever; the size check below then reports
        // the page as incomplete.
        if (n == 0) break;
    }
    if (got != *size) {
        free(buf);
        return 1;
    }
    *data = buf;
    return 0;
}

int tiff_flags(int type) {
    switch (type) {
    case 2: return 0x01;
    case 3: return 0x02;
    case 4: return 0x04;
    case 5:
    case 11: return 0x08;
    default: return 0;
    }
}

} // namespace

int AplInt_Put_A_a_export_M(const a_get_pageb_i* rq, CLIENT* clnt, const char* name, int type,
                            int* pagenr, int totalpages, const char* docname, const char* artist,
                            const char* hostcomputer, const char* description, int fillorder,
                            int pageheight) {
    std::string target = name, tmp = target + ".tmp";
    if (!safe_target(target) || (type == EXP_PDF && !safe_target(tmp))) {
        bm_errno = errno;
        return -1;
    }
    unsigned char* data = nullptr;
    long size = 0;
    if (int rc = fetch(rq, clnt, &data, &size)) return rc;
    CompBitmap* cbm = bm_CreateCompBitmapFromData(data, size);
    if (!cbm) {
        // The data is freed here only because no CompBitmap was made; on the later paths only cbm
        // is deleted.
        free(data);
        return 1;
    }
    Bitmap* bm = bm_CreateBitmapFromCompBitmap(cbm);
    if (!bm) {
        bm_DeleteCompBitmap(cbm);
        return 2;
    }
    int rc = 0;
    auto tiff = [&](const char* file) {
        return bm_WriteBitmapToTiffFileM(bm, file, tiff_flags(type), pagenr, totalpages,
                                         docname ? docname : "", artist ? artist : "",
                                         hostcomputer ? hostcomputer : "",
                                         description ? description : "", fillorder, pageheight);
    };
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: rc = tiff(name); break;
    case 6: rc = bm_WriteBitmapToEpsFile(bm, name, BM_EPS_DOSBINARY); break;
    case 7: rc = bm_WriteBitmapToEpsFile(bm, name, 0); break;
    case 8: rc = bm_WriteBitmapToEpsFile(bm, name, BM_EPS_RUNLENGTH); break;
    case 10: rc = bm_WriteBitmapToGifFile(bm, name); break;
    case 11: {
        bool single = totalpages <= 0;
        // A page of its own must not be added to a TIFF left from an earlier run.
        if (single) unlink(tmp.c_str());
        rc = tiff(tmp.c_str());
        // The last page of the document, or a page of its own: the PDF now.
        if (rc == 0 && (single || rq->page == totalpages)) {
            rc = writeTiffToPDFFile(tmp.c_str(), name) ? 1 : 0;
            unlink(tmp.c_str());
        }
        break;
    }
    default: rc = bm_WriteBitmapToXbmFile(bm, name); break;
    }
    bm_DeleteBitmap(bm);
    bm_DeleteCompBitmap(cbm);
    return rc;
}

int AplInt_Put_A_a_export_i(const a_get_pageb_i* rq, CLIENT* clnt, const char* name, int type) {
    int pagenr = -1;
    // A total of 0 marks a page of its own, so type 11 gives a finished PDF at once.
    return AplInt_Put_A_a_export_M(rq, clnt, name, type, &pagenr, 0, "", "", "", "", 0, 0);
}
