// The printing component of the gateways' tests: a TIFF file gives its
// page 1, any other file one fax page with one black row per text line;
// the page goes into the pool document through the caller's alpha handle.
// A file whose first line is "TIMEOUT" answers as an application that did
// not respond (0x800705B4).
//   QXPRLIB_RESULT  a result to answer instead (e.g. 0x800705B4), nothing stored
//   QXPRLIB_LOG     a file that gets one line per call: the arguments
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bitmap/bm_tiff.h"
#include "qxprlib.h"
#include "qxprpages.h"

namespace {

int printers = 0;

// One black row per line of the text, down to the page's end.
Bitmap* text_page(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    std::string line;
    int y = 100;
    while (y < 2200 && std::getline(in, line)) {
        for (int x = 100; x < 100 + 10 * static_cast<int>(line.size()) && x < 1600; x++)
            bm_SetPixel(bm, x, y);
        y += 40;
    }
    return bm;
}

bool first_line_is(const char* file, const char* word) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    return in && std::getline(in, line) && line.rfind(word, 0) == 0;
}

} // namespace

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
    if (first_line_is(file, "TIMEOUT")) return QX_E_SYSTEM(QX_ERROR_TIMEOUT);
    Bitmap* bm = bm_CreateBitmapFromTiffFile(file);
    Bitmap* paper = nullptr;
    if (bm) {
        paper = qxpr_on_paper(bm);
        bm_DeleteBitmap(bm);
    } else {
        paper = text_page(file);
    }
    if (!paper) return QX_E_SYSTEM(QX_ERROR_FILE_NOT_FOUND);
    bool ok = qxpr_put_page(alpha, login->userid, pooldoc, 1, paper);
    bm_DeleteBitmap(paper);
    *result = ok;
    return ok ? 0 : QX_E_SYSTEM(QX_ERROR_WRITE_FAULT);
}
