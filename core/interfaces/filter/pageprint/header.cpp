#include "pageprint/header.h"

#include <cstdio>

#include "bitmap/bm_font.h"
#include "datlib/cvt_str.h"
#include "datlib/textdb.h"

namespace {

void box(Bitmap* bm, int x, int y, int w, int h, int t) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (yy < y + t || yy >= y + h - t || xx < x + t || xx >= x + w - t)
                bm_SetPixel(bm, xx, yy);
}

Bitmap* make_form() {
    Bitmap* bm = bm_CreateBitmap(HEADER_WIDTH, HEADER_HEIGHT);
    if (!bm) return nullptr;
    box(bm, 0, 2, HEADER_WIDTH, HEADER_HEIGHT - 4, 2);
    // The columns of the fields: number, names, recipient, pages, date and
    // time, duration, status.
    for (int x : {190, 530, 880, 1045, 1225, 1355})
        box(bm, x, 2, 2, HEADER_HEIGHT - 4, 1);
    return bm;
}

Bitmap* make_icon(char letter) {
    Bitmap* bm = bm_CreateBitmap(ICON_SIDE_X, ICON_SIDE_Y);
    if (!bm) return nullptr;
    box(bm, 0, 0, ICON_SIDE_X, ICON_SIDE_Y, 3);
    const char text[2] = {letter, 0};
    int w = bm_PrintStringLength(0, 1, 0, text), h = bm_PrintStringHeight(0, 1, 0, text);
    bm_PrintToBitmap(bm, (ICON_SIDE_X - w) / 2, (ICON_SIDE_Y - h) / 2, 0, 1, 0, text);
    return bm;
}

// The strip's two font sizes: the larger one of the job number (2) and
// the one of the other fields (3), bold and upright.
void print(Bitmap* bm, int x, int y, int size, const std::string& text) {
    bm_PrintToBitmap(bm, x, y, size == 2 ? 0 : 1, 1, 0, text.c_str());
}

std::string fmt(const char* f, const char* s) {
    char buf[256];
    snprintf(buf, sizeof buf, f, s);
    return buf;
}

std::string number(long n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%-7ld", n);
    return buf;
}

std::string pages(int page, int total) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d/%d", page, total);
    return buf;
}

std::string status_text(int errstat) {
    char key[32], text[LIBSTR_SIZE];
    snprintf(key, sizeof key, "ES_%d", errstat);
    return get_apl_str2(text, key);
}

std::string duration(short dauer) {
    return cvt_dauer(&dauer);
}

} // namespace

const Bitmap* header_form() {
    static const Bitmap* form = make_form();
    return form;
}

const Bitmap* header_icon(int kind) {
    static const Bitmap* icons[3] = {make_icon('S'), make_icon('E'), make_icon('P')};
    return kind >= 0 && kind <= 2 ? icons[kind] : nullptr;
}

HeaderTexts header_texts(const MokJob& job, int page) {
    HeaderTexts t;
    switch (job.kind) {
    case 0: {
        const a_s_rec& r = job.s;
        t[0] = number(r.faxid);
        t[1] = fmt("%s@", r.userid);
        t[2] = fmt("%-22s", job.text);
        t[3] = fmt("%-22s", r.empfnr);
        t[4] = fmt("%-22s", r.empftsi);
        t[5] = pages(page, r.seiten);
        time_t when = r.istzeit != 0 && r.errstat != 0 ? r.istzeit : r.sollzeit;
        t[6] = mok_date(when);
        t[7] = mok_time(when);
        if (r.dauer != 0) t[8] = duration(r.dauer);
        t[9] = status_text(r.errstat);
        break;
    }
    case 1: {
        const a_e_rec_v1& r = job.e;
        t[0] = number(r.faxid);
        t[1] = fmt("%-22s", r.absender);
        t[2] = fmt("%-22s", r.lineid);
        t[3] = fmt("%s@", r.userid);
        t[4] = fmt("%-22s", job.text);
        t[5] = pages(page, r.seiten);
        t[6] = mok_date(r.empfzeit);
        t[7] = mok_time(r.empfzeit);
        t[8] = duration(r.dauer);
        t[9] = status_text(r.errstat);
        break;
    }
    case 2: {
        const a_p_rec& r = job.p;
        t[0] = number(r.faxid);
        t[1] = fmt("%s@", r.userid);
        t[2] = fmt("%-22s", job.text);
        t[5] = pages(page, r.seiten);
        t[6] = mok_date(r.crezeit);
        t[7] = mok_time(r.crezeit);
        t[9] = fmt("%-20s", r.comment);
        break;
    }
    default:
        break;
    }
    return t;
}

void draw_header(Bitmap* bm, int kind, const HeaderTexts& t) {
    if (const Bitmap* icon = header_icon(kind)) bm_MergeBitmap(bm, 11, 12, icon);
    static const struct {
        int x, y, size;
    } at[10] = {{60, 27, 2},  {199, 12, 3},  {199, 42, 3},  {538, 12, 3},  {538, 42, 3},
                {890, 27, 3}, {1056, 12, 3}, {1056, 42, 3}, {1233, 27, 3}, {1363, 27, 3}};
    for (int i = 0; i < 10; ++i)
        print(bm, at[i].x, at[i].y, at[i].size, t[i]);
}

Bitmap* AddHeaderToBitmap(Bitmap* page, const MokJob& job, int pagenr) {
    Bitmap* bm = bm_CreateBitmap(page->width, page->height + HEADER_HEIGHT);
    if (!bm) return nullptr;
    if (const Bitmap* form = header_form()) bm_CopyBitmap(bm, 0, 0, form);
    bm_CopyBitmap(bm, 0, HEADER_HEIGHT, page);
    bm_DeleteBitmap(page);
    draw_header(bm, job.kind, header_texts(job, pagenr));
    return bm;
}
