// The print-conversion library's three entry points for the tests: the
// file becomes one fax page with one black row per text line (up to the
// page's end), stored through the caller's alpha handle into the caller's
// pool document.  A file whose first line is "TIMEOUT" answers as an
// application that did not respond (0x800705B4), one whose first line is
// "NOPRINTER" fails the open.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bitmap/bitmap.h"
#include "proto/alpha.h"

namespace {
int printer = 0;
}

extern "C" {

int32_t QXOpenPrinter(void** handle) {
    *handle = &printer;
    return 0;
}

int32_t QXClosePrinter(void** handle) {
    *handle = nullptr;
    return 0;
}

int32_t QXPrintDocument(void* handle, const char* file, CLIENT* alpha, int blocksize, const char* user,
                        int doc, int32_t* jobid, int copies, int flags) {
    (void)blocksize;
    (void)copies;
    (void)flags;
    if (handle != &printer || !alpha) return static_cast<int32_t>(0x80004005u);
    std::ifstream in(file, std::ios::binary);
    if (!in) return static_cast<int32_t>(0x80070002u);
    std::string line;
    std::getline(in, line);
    if (line.rfind("TIMEOUT", 0) == 0) return static_cast<int32_t>(0x800705B4u);
    Bitmap* bm = bm_CreateDefaultPaperBitmap();
    int y = 100;
    do {
        for (int x = 100; x < 100 + 10 * static_cast<int>(line.size()) && x < 1600; x++)
            bm_SetPixel(bm, x, y);
        y += 40;
    } while (y < 2200 && std::getline(in, line));
    CompBitmap* cbm = bm_CreateCompBitmapFromBitmap(bm);
    bm_DeleteBitmap(bm);
    a_put_page_i p{};
    snprintf(p.userid, sizeof p.userid, "%s", user);
    p.faxid = doc;
    p.page = 1;
    p.pagecode = 0;
    p.data.page_dat_len = static_cast<u_int>(cbm->length);
    p.data.page_dat_val = reinterpret_cast<char*>(cbm->data);
    bool_t* ok = a_put_page_1(&p, alpha);
    bm_DeleteCompBitmap(cbm);
    if (jobid) *jobid = 1;
    return ok && *ok ? 0 : static_cast<int32_t>(0x80004005u);
}
}
