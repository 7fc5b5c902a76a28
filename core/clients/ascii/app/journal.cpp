#include "journal.h"

#include "items.h"

#include "bitmap/bitmap.h"
#include "bitmap/bm_font.h"
#include "clients/rpchandles.h"
#include "datlib/cvt_str.h"
#include "datlib/rectext/rec_str.h"
#include "datlib/textdb.h"
#include "proto/alpha.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace tc_journal {

namespace {

// The smallest built-in font, bold, upright.
constexpr int FONT_SIZE = 1, FONT_WEIGHT = 1, FONT_SLANT = 0;
constexpr size_t JOURNAL_LINE_MAX = 250;

const FieldCvt header_fields[] = {
    {'d', "date", offsetof(HeaderRecord, date), cvt_date},
    {'p', "page", offsetof(HeaderRecord, page), cvt_short},
    {'u', "user", offsetof(HeaderRecord, user), cvt_str, sizeof(HeaderRecord::user)},
    {'h', "host", offsetof(HeaderRecord, host), cvt_str, sizeof(HeaderRecord::host)},
};

// Per kind: three header and three entry templates.
std::string templates[3][6];
bool templates_loaded = false;

void load_templates() {
    if (templates_loaded) return;
    const char* kinds = "sep";
    const char* parts[6] = {"header_1", "header_2", "header_3", "line_1", "line_2", "line_3"};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 6; ++i) {
            char key[64], text[256];
            snprintf(key, sizeof key, "journal.journal_%c_%s", kinds[k], parts[i]);
            get_apl_str2(text, key);
            // A key the database does not hold answers its own name.
            templates[k][i] = strcmp(text, key) == 0 ? "" : text;
        }
    templates_loaded = true;
}

// One journal at a time.
struct Journal {
    CLIENT* clnt = nullptr;
    char user[11] = "";
    long faxid = 0;
    int kind = 0;
    short page = 1;
    int lines = 0;
    int offset = 0;
    int per_entry = 0;
    bool store_failed = false;
    Bitmap* bm = nullptr;
    HeaderRecord header{};
} J;

void new_page_bitmap() {
    bm_DeleteBitmap(J.bm);
    J.bm = bm_CreateBitmap(bm_DefaultPaperWidth(), bm_DefaultPaperHeight());
}

// The rows between two lines: the font's height, or less when a page's
// lines would not all fit on the page image.
int line_pitch(const char* text) {
    int h = bm_PrintStringHeight(FONT_SIZE, FONT_WEIGHT, FONT_SLANT, text);
    return std::min(h, bm_DefaultPaperHeight() / JOURNAL_PAGE_LINES);
}

// The page image stored; a page that could not be stored fails the
// journal, and the next page starts blank all the same.
int PutImage() {
    CompBitmap* cbm = J.bm != nullptr ? bm_CreateCompBitmapFromBitmap(J.bm) : nullptr;
    bool ok = cbm != nullptr;
    if (ok) {
        a_put_page_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", J.user);
        q.faxid = static_cast<int>(J.faxid);
        q.page = J.page;
        q.pagecode = 0;
        q.data.page_dat_len = static_cast<u_int>(cbm->length);
        q.data.page_dat_val = reinterpret_cast<char*>(cbm->data);
        bool_t* r = a_put_page_1(&q, J.clnt);
        if (r == nullptr) clnt_perror(J.clnt, "a_put_page_1");
        ok = r != nullptr && *r;
    }
    bm_DeleteCompBitmap(cbm);
    new_page_bitmap();
    if (!ok) {
        J.store_failed = true;
        return -1;
    }
    return 0;
}

int output_line(const std::string& text) {
    std::string line = text.substr(0, JOURNAL_LINE_MAX);
    std::string block = line + "\n";
    a_put_pageb_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", J.user);
    q.faxid = static_cast<int>(J.faxid);
    q.page = J.page;
    q.pagecode = 4;
    q.pos = J.offset;
    q.lng = static_cast<int>(block.size());
    q.data.page_dat_len = static_cast<u_int>(block.size());
    q.data.page_dat_val = block.data();
    bool_t* r = a_put_pageb_1(&q, J.clnt);
    if (r == nullptr || !*r) return 0;
    J.offset += static_cast<int>(block.size());
    if (J.bm != nullptr)
        bm_PrintToBitmap(J.bm, 0, line_pitch(line.c_str()) * J.lines, FONT_SIZE, FONT_WEIGHT,
                         FONT_SLANT, line.c_str());
    ++J.lines;
    return 1;
}

int print_journal_header() {
    J.header.page = J.page;
    for (int i = 0; i < 3; ++i) {
        const std::string& t = templates[J.kind][i];
        if (!t.empty() && !output_line(Header_str(&J.header, t.c_str()))) return 0;
    }
    return 1;
}

const char* entry_str(const void* rec, const char* format) {
    switch (J.kind) {
    case 0:
        return a_s_rec_str(static_cast<const a_s_rec*>(rec), format);
    case 1:
        return a_e_rec_str(static_cast<const a_e_rec*>(rec), format);
    default:
        return a_p_rec_str(static_cast<const a_p_rec*>(rec), format);
    }
}

int print_journal_entry(const void* rec) {
    if (J.lines > 0 && J.lines + J.per_entry > JOURNAL_PAGE_LINES) {
        PutImage();
        ++J.page;
        J.offset = 0;
        J.lines = 0;
    }
    if (J.lines == 0 && !print_journal_header()) return 0;
    for (int i = 3; i < 6; ++i) {
        const std::string& t = templates[J.kind][i];
        if (!t.empty() && !output_line(entry_str(rec, t.c_str()))) return 0;
    }
    return 1;
}

int mk_doc(CLIENT* clnt, int kind) {
    load_templates();
    int* r = a_mk_dok_1(J.user, clnt);
    if (r == nullptr || *r <= 0) return 0;
    J.clnt = clnt;
    J.faxid = *r;
    J.kind = kind;
    J.page = 1;
    J.lines = 0;
    J.offset = 0;
    J.store_failed = false;
    J.per_entry = 0;
    for (int i = 3; i < 6; ++i)
        if (!templates[kind][i].empty()) ++J.per_entry;
    return 1;
}

void rm_doc() {
    a_del_dok_i q{};
    snprintf(q.userid, sizeof q.userid, "%s", J.user);
    q.topf = 2;
    q.faxid = static_cast<int>(J.faxid);
    q.delentry = 1;
    a_del_dok_1(&q, J.clnt);
}

// Every record of the list through the entry printer; false at the first
// that fails.
template <typename Node> bool print_all(Node* first, bool skip_journal) {
    for (Node* n = first; n != nullptr; n = n->next)
        if (!(skip_journal && n->rec.faxid == J.faxid) && !print_journal_entry(&n->rec))
            return false;
    return true;
}

template <typename In, typename Out>
int list_and_print(long loginid, Out* (*stub)(In*, CLIENT*), xdrproc_t routine, bool pool) {
    In q{static_cast<int>(loginid), 0};
    Out* r = stub(&q, J.clnt);
    if (r == nullptr) return 0;
    bool ok = print_all(r->list, pool);
    XDR_FrEE(routine, nullptr, r);
    return ok;
}

#define QX_XDR(type) reinterpret_cast<xdrproc_t>(xdr_##type)

long a_print_journal_lib(long loginid, int kind, CLIENT* clnt, const char* host) {
    if (!mk_doc(clnt, kind < 0 || kind > 2 ? 2 : kind)) return -1;
    snprintf(J.header.user, sizeof J.header.user, "%s", J.user);
    snprintf(J.header.host, sizeof J.header.host, "%s", host);
    int ok = 1;
    if (kind == 0)
        ok = list_and_print(loginid, a_get_s_1, QX_XDR(a_get_s_o), false);
    else if (kind == 1)
        ok = list_and_print(loginid, a_get_e_1, QX_XDR(a_get_e_o), false);
    else if (kind == 2)
        ok = list_and_print(loginid, a_get_p_1, QX_XDR(a_get_p_o), true);
    if (!ok) {
        rm_doc();
        return -1;
    }
    return J.faxid;
}

// alpha's page limit of one print job (PR_PAG_LIM, 100 when unset).
long page_limit(CLIENT* clnt) {
    a_get_config_i q{};
    snprintf(q.name, sizeof q.name, "PR_PAG_LIM");
    q.rq_type = 0;
    char* r = a_get_config_1(&q, clnt);
    long limit = r != nullptr ? strtol(r, nullptr, 10) : 0;
    return limit > 0 ? limit : 100;
}

} // namespace

std::string Header_str(const HeaderRecord* header, const char* format) {
    asc_items::do_init();
    return struct2str(header_fields, 4, format, header);
}

long print_journal_2_doc(long loginid, int kind, CLIENT* clnt, const char* user,
                         const char* host) {
    J.header = HeaderRecord{};
    J.header.date = static_cast<int32_t>(time(nullptr));
    snprintf(J.user, sizeof J.user, "%s", user);
    new_page_bitmap();
    long faxid = a_print_journal_lib(loginid, kind, clnt, host);
    if (faxid > 0 && J.lines > 0) PutImage();
    bm_DeleteBitmap(J.bm);
    J.bm = nullptr;
    if (faxid > 0 && J.store_failed) {
        rm_doc();
        return -1;
    }
    return faxid;
}

int a_print_journal_2_pi_lib(long loginid, int kind, const char* printid, CLIENT* clnt,
                             const char* user, const char* host) {
    long faxid = print_journal_2_doc(loginid, kind, clnt, user, host);
    if (faxid < 0) return -1;
    // alpha takes no job above its page limit: a long journal goes in parts.
    int pages = J.lines > 0 || J.page > 1 ? J.page : 0;
    long limit = page_limit(clnt);
    bool ok = pages > 0;
    for (int first = 1; ok && first <= pages; first += static_cast<int>(limit)) {
        a_print_dok_i q{};
        snprintf(q.userid, sizeof q.userid, "%s", user);
        q.topf = 2;
        q.faxid = static_cast<int>(faxid);
        q.firstpage = static_cast<short>(first);
        q.lastpage = static_cast<short>(std::min<long>(pages, first + limit - 1));
        snprintf(q.printid, sizeof q.printid, "%s", printid);
        q.copies = 1;
        bool_t* r = a_print_dok_1(&q, clnt);
        ok = r != nullptr && *r;
    }
    rm_doc();
    return ok ? 0 : -1;
}

} // namespace tc_journal
