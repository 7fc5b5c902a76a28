/*
 * Brings a page to the width of the fax paper and sends its compressed form to alpha block by
 * block, stopping at the first call that fails or is refused.
 */
#include "qxprpages.h"

#include <algorithm>
#include <cstring>

#include "proto/alpha.h"

Bitmap* qxpr_on_paper(const Bitmap* page) {
    const int W = bm_DefaultPaperWidth(), H = bm_DefaultPaperHeight();
    if (page->width == W) {
        Bitmap* copy = bm_CreateBitmap(page->width, page->height);
        if (copy) memcpy(bm_row(copy, 0), bm_row(page, 0),
                         static_cast<size_t>(bm_stride(page)) * page->height);
        return copy;
    }
    Bitmap* scaled = bm_CreateScaledBitmap(page, W, H, BM_SCALE_FIT);
    if (!scaled) return nullptr;
    Bitmap* paper = bm_CreateBitmap(W, H);
    // The scaled page sits at the top edge and is centred across: with W 1000 and a scaled width
    // of 600 it starts at column 200.
    if (paper) bm_MergeBitmap(paper, (W - scaled->width) / 2, 0, scaled);
    bm_DeleteBitmap(scaled);
    return paper;
}

bool qxpr_put_page(CLIENT* alpha, const char* user, long doc, int page, const Bitmap* bm,
                   void* (*answer)(void*)) {
    CompBitmap* cb = bm_CreateCompBitmapFromBitmap(bm);
    if (!cb) return false;
    bool ok = true;
    // A length of 40000 goes out as 16000, 16000 and 8000 bytes. The bound is inclusive, so a
    // length of 32000 is followed by an empty block at position 32000.
    for (long pos = 0; ok && pos <= cb->length; pos += 16000) {
        a_put_pageb_i rq{};
        strncpy(rq.userid, user, sizeof rq.userid - 1);
        rq.faxid = static_cast<int>(doc);
        rq.page = static_cast<short>(page);
        rq.pagecode = 0;
        rq.pos = static_cast<int>(pos);
        long n = std::min<long>(16000, cb->length - pos);
        rq.lng = static_cast<int>(n);
        rq.data.page_dat_len = static_cast<u_int>(n);
        rq.data.page_dat_val = reinterpret_cast<char*>(cb->data + pos);
        bool_t* r = a_put_pageb_1(&rq, alpha);
        if (answer) r = static_cast<bool_t*>(answer(r));
        ok = r && *r;
    }
    bm_DeleteCompBitmap(cb);
    return ok;
}
