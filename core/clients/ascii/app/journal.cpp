#include "journal.h"

#include "items.h"

#include "bitmap/bitmap.h"
#include "bitmap/bm_font.h"
#include "datlib/rectext/rec_str.h"
#include "datlib/textdb.h"
#include "proto/alpha_clnt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace tc_journal {

namespace {

// The page image is drawn with the built-in font reduced to the line pitch
// that puts LINES_PER_PAGE lines on a page.
constexpr int FONT_SIZE = 1, FONT_WEIGHT = 1, FONT_SLANT = 0;

struct Header {
    time_t date;
    int page;
    char user[11];
    char host[64];
};

// One journal at a time.
struct State {
    CLIENT* clnt = nullptr;
    char user[11] = "";
    long document = 0;
    int kind = 0;
    int page = 1;
    int lines = 0;
    long offset = 0;
    int lines_per_entry = 0;
    Bitmap* image = nullptr;
    bool store_failed = false;
    Header header{};
} J;

std::string templates[3][6];
bool loaded = false;

void load_templates() {
    if (loaded) return;
    static const char* const kinds[3] = {"s", "e", "p"};
    for (int k = 0; k < 3; k++)
        for (int t = 0; t < 6; t++) {
            char key[64];
            snprintf(key, sizeof key, "journal.journal_%s_%s_%d", kinds[k], t < 3 ? "header" : "line",
                     t % 3 + 1);
            const char* text = txt_fetch(ResourceHandle, key);
            templates[k][t] = text ? text : "";
        }
    loaded = true;
}

int line_pitch() {
    return bm_DefaultPaperHeight() / LINES_PER_PAGE;
}

// The text into the page image at the line's place.
void draw(const std::string& text) {
    if (!J.image || text.empty()) return;
    int h = bm_PrintStringHeight(FONT_SIZE, FONT_WEIGHT, FONT_SLANT, text.c_str());
    if (h <= 0) return;
    int pitch = line_pitch();
    int full = bm_PrintStringLength(FONT_SIZE, FONT_WEIGHT, FONT_SLANT, text.c_str());
    int strip_width = std::min(full, J.image->width * h / pitch);
    if (strip_width <= 0) return;
    Bitmap* strip = bm_CreateBitmap(strip_width, h);
    if (!strip) return;
    bm_PrintToBitmap(strip, 0, 0, FONT_SIZE, FONT_WEIGHT, FONT_SLANT, text.c_str());
    Bitmap* small = bm_CreateScaledBitmap(strip, std::max(1, strip_width * pitch / h), pitch, 0);
    if (small) bm_MergeBitmap(J.image, 0, pitch * J.lines, small);
    bm_DeleteBitmap(small);
    bm_DeleteBitmap(strip);
}

int output_line(const std::string& text) {
    std::string line = text.substr(0, 250);
    std::string block = line + "\n";
    a_put_pageb_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", J.user);
    q.faxid = static_cast<int>(J.document);
    q.page = static_cast<short>(J.page);
    q.pagecode = 4;
    q.pos = static_cast<int>(J.offset);
    q.lng = static_cast<int>(block.size());
    q.data.page_dat_len = static_cast<u_int>(block.size());
    q.data.page_dat_val = block.data();
    bool_t* r = a_put_pageb_1(&q, J.clnt);
    if (!r || !*r) return 0;
    J.offset += static_cast<long>(block.size());
    draw(line);
    J.lines++;
    return 1;
}

std::string Header_str(const Header& h, const std::string& format) {
    std::string out;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        char c = format[++i];
        char buf[64];
        switch (c) {
        case 'd': {
            struct tm t;
            localtime_r(&h.date, &t);
            strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t);
            out += buf;
            break;
        }
        case 'p':
            out += std::to_string(h.page);
            break;
        case 'u':
            out += h.user;
            break;
        case 'h':
            out += h.host;
            break;
        default:
            out += '%';
            out += c;
        }
    }
    return out;
}

// 0 stored; -1 not (the journal then counts as failed).  Every page after
// it starts blank.
int PutImage() {
    int rc = -1;
    CompBitmap* cbm = J.image ? bm_CreateCompBitmapFromBitmap(J.image) : nullptr;
    if (cbm) {
        a_put_page_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", J.user);
        q.faxid = static_cast<int>(J.document);
        q.page = static_cast<short>(J.page);
        q.pagecode = 0;
        q.data.page_dat_len = static_cast<u_int>(cbm->length);
        q.data.page_dat_val = reinterpret_cast<char*>(cbm->data);
        bool_t* r = a_put_page_1(&q, J.clnt);
        if (r && *r)
            rc = 0;
        else
            clnt_perror(J.clnt, "a_put_page_1");
        bm_DeleteCompBitmap(cbm);
    }
    if (rc != 0) J.store_failed = true;
    bm_DeleteBitmap(J.image);
    J.image = bm_CreateDefaultPaperBitmap();
    return rc;
}

int print_journal_header() {
    J.header.page = J.page;
    for (int t = 0; t < 3; t++) {
        const std::string& tpl = templates[J.kind][t];
        if (!tpl.empty() && !output_line(Header_str(J.header, tpl))) return 0;
    }
    return 1;
}

template <typename Rec> int print_journal_entry(const Rec* rec, const char* (*fmt)(const Rec*, const char*)) {
    if (J.lines + J.lines_per_entry > LINES_PER_PAGE) {
        PutImage();
        J.page++;
        J.offset = 0;
        J.lines = 0;
    }
    if (J.lines == 0 && !print_journal_header()) return 0;
    for (int t = 3; t < 6; t++) {
        const std::string& tpl = templates[J.kind][t];
        if (!tpl.empty() && !output_line(fmt(rec, tpl.c_str()))) return 0;
    }
    return 1;
}

int mk_doc(CLIENT* clnt, int kind) {
    load_templates();
    char user[11];
    snprintf(user, sizeof user, "%s", J.user);
    int* r = a_mk_dok_1(user, clnt);
    if (!r || *r <= 0) return 0;
    J.clnt = clnt;
    J.document = *r;
    J.kind = kind;
    J.page = 1;
    J.lines = 0;
    J.offset = 0;
    J.store_failed = false;
    J.lines_per_entry = 0;
    if (kind >= 0 && kind <= 2)
        for (int t = 3; t < 6; t++) J.lines_per_entry += !templates[kind][t].empty();
    return 1;
}

// The document number or -1.
long a_print_journal_lib(long login_id, int kind, CLIENT* clnt, const char* host) {
    if (!mk_doc(clnt, kind)) return -1;
    snprintf(J.header.user, sizeof J.header.user, "%s", J.user);
    snprintf(J.header.host, sizeof J.header.host, "%s", host ? host : "");
    asc_items::do_init();
    int ok = 1;
    if (kind == 0) {
        a_get_s_i q{static_cast<int>(login_id), 0};
        a_get_s_o* r = a_get_s_1(&q, clnt);
        if (!r) ok = 0;
        for (a_s_rec_ll* p = r ? r->list : nullptr; p && ok; p = p->next)
            ok = print_journal_entry<a_s_rec>(&p->rec, a_s_rec_str);
        if (r) xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_s_o), reinterpret_cast<char*>(r));
    } else if (kind == 1) {
        a_get_e_i q{static_cast<int>(login_id), 0};
        a_get_e_o* r = a_get_e_1(&q, clnt);
        if (!r) ok = 0;
        for (a_e_rec_ll* p = r ? r->list : nullptr; p && ok; p = p->next)
            ok = print_journal_entry<a_e_rec>(&p->rec, a_e_rec_str);
        if (r) xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_e_o), reinterpret_cast<char*>(r));
    } else if (kind == 2) {
        a_get_p_i q{static_cast<int>(login_id), 0};
        a_get_p_o* r = a_get_p_1(&q, clnt);
        if (!r) ok = 0;
        for (a_p_rec_ll* p = r ? r->list : nullptr; p && ok; p = p->next)
            if (p->rec.faxid != J.document) ok = print_journal_entry<a_p_rec>(&p->rec, a_p_rec_str);
        if (r) xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_p_o), reinterpret_cast<char*>(r));
    }
    if (!ok) {
        rm_doc();
        return -1;
    }
    return J.document;
}

// PR_PAG_LIM of alpha's print jobs (100 unless set).
long page_limit(CLIENT* clnt) {
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "PR_PAG_LIM");
    q.rq_type = 0;
    char* r = a_get_config_1(&q, clnt);
    long n = 100;
    if (r && *r) {
        char* end = nullptr;
        long v = strtol(r, &end, 10);
        if (end && end != r && v > 0) n = v;
    }
    return n;
}

} // namespace

void rm_doc() {
    if (J.document <= 0 || !J.clnt) return;
    a_del_dok_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", J.user);
    q.topf = 2;
    q.faxid = static_cast<int>(J.document);
    q.delentry = 1;
    a_del_dok_1(&q, J.clnt);
    J.document = 0;
}

int journal_pages() {
    return J.page;
}

long print_journal_2_doc(long login_id, int kind, CLIENT* clnt, const char* user,
                         const char* host) {
    J = State{};
    J.header.date = time(nullptr);
    snprintf(J.user, sizeof J.user, "%s", user);
    J.image = bm_CreateDefaultPaperBitmap();
    if (!J.image) return -1;
    long doc = a_print_journal_lib(login_id, kind, clnt, host);
    if (doc > 0 && J.lines > 0) PutImage();
    bm_DeleteBitmap(J.image);
    J.image = nullptr;
    if (doc > 0 && J.store_failed) {
        rm_doc();
        return -1;
    }
    return doc;
}

int a_print_journal_2_pi_lib(long login_id, int kind, const char* printer, CLIENT* clnt,
                             const char* user, const char* host) {
    long doc = print_journal_2_doc(login_id, kind, clnt, user, host);
    if (doc <= 0) return -1;
    // alpha takes print jobs up to its page limit: a longer journal goes
    // in ranges.
    int pages = J.lines > 0 ? J.page : J.page - 1;
    long limit = page_limit(clnt);
    int rc = pages > 0 ? 0 : -1;
    for (int first = 1; first <= pages && rc == 0; first += static_cast<int>(limit)) {
        a_print_dok_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", user);
        q.topf = 2;
        q.faxid = static_cast<int>(doc);
        q.firstpage = static_cast<short>(first);
        q.lastpage = static_cast<short>(std::min<long>(first + limit - 1, pages));
        snprintf(q.printid, sizeof q.printid, "%s", printer);
        q.copies = 1;
        bool_t* r = a_print_dok_1(&q, clnt);
        if (!r || !*r) rc = -1;
    }
    rm_doc();
    return rc;
}

} // namespace tc_journal
