// The printing component of the SAP gateway's tests: takes page 1 of a
// TIFF file into the pool document through the caller's alpha handle.
//   QXPRLIB_RESULT  a result to answer instead (e.g. 0x800705B4), nothing stored
//   QXPRLIB_LOG     a file that gets one line per call: the arguments
#include <cstdio>
#include <cstdlib>

#include "bitmap/bm_tiff.h"
#include "qxprlib.h"
#include "qxprpages.h"

namespace {
int printers = 0;
}

extern "C" int32_t QXOpenPrinter(QXPRINTER* printer) {
    *printer = &printers;
    ++printers;
    return 0;
}

extern "C" int32_t QXClosePrinter(QXPRINTER* printer) {
    if (*printer) --printers;
    *printer = nullptr;
    return 0;
}

extern "C" int32_t QXPrintDocument(QXPRINTER, const char* file, CLIENT* alpha, long bufsize,
                                   const QXLOGIN* login, long pooldoc, long* result, int copies,
                                   int flags) {
    if (const char* log = getenv("QXPRLIB_LOG")) {
        if (FILE* f = fopen(log, "a")) {
            fprintf(f, "%s %ld %s %s %ld %d %d\n", file, bufsize, login->userid,
                    login->password[0] ? "password" : "no-password", pooldoc, copies, flags);
            fclose(f);
        }
    }
    *result = 0;
    if (const char* r = getenv("QXPRLIB_RESULT"))
        return static_cast<int32_t>(strtoul(r, nullptr, 0));
    Bitmap* bm = bm_CreateBitmapFromTiffFile(file);
    if (!bm) return QX_E_SYSTEM(QX_ERROR_BAD_FORMAT);
    Bitmap* paper = qxpr_on_paper(bm);
    bm_DeleteBitmap(bm);
    bool ok = paper && qxpr_put_page(alpha, login->userid, pooldoc, 1, paper);
    bm_DeleteBitmap(paper);
    *result = ok;
    return ok ? 0 : QX_E_SYSTEM(QX_ERROR_WRITE_FAULT);
}
