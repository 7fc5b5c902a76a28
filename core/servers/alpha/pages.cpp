// Document and page procedures: pool documents are made, their pages
// stored whole or in blocks, inserted, deleted and copied; pages and page
// lists of any document read; documents copied and deleted.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "docs.h"
#include "logins.h"
#include "procs.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

constexpr uint32_t BIT_TELEX_PAGE = 1u << 6;
constexpr int ST_TELEX = 1 << 7;

template <class R> void free_previous(bool_t (*xdr)(XDR*, R*), R* result) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr), reinterpret_cast<char*>(result));
}

// "%ld" of the fax id, or the user id for the scratch document.
const char* doc_name(long faxid, const char* user) {
    static char text[2][24];
    static int next = 0;
    char* t = text[next++ % 2];
    if (faxid != 0)
        snprintf(t, 24, "%ld", faxid);
    else
        snprintf(t, 24, "%.10s", user);
    return t;
}

bool page_ok(long page) {
    return page >= 1 && page <= MAX_PAGE;
}

bool code_ok(long code) {
    return code >= 0 && code <= MAX_PAGECODE;
}

// Status bits that page 1 of a kind gives a pool document: 14 voice,
// 15 video, 16 pager.
int kind_bit(int code) {
    return code == 14 ? 1 << 8 : code == 15 ? 1 << 9 : code == 16 ? 1 << 10 : 0;
}

// Whether every page carries telex text (and at least one page exists).
bool all_telex(const Doc& d) {
    if (d.count == 0) return false;
    for (int i = 0; i < d.count; i++)
        if (!(d.words[i] & BIT_TELEX_PAGE)) return false;
    return true;
}

// The checks of both page writers up to the page list: 0, or false with
// the reason in text.
bool open_for_put(Doc* d, const char* user, long faxid, const char* missing, const char* name,
                  char* text, size_t size, bool repeated = false) {
    if (open_doc(d, 2, faxid, user, Access::write, missing, text, size, repeated) != 0)
        return false;
    if (!load_list(d)) {
        logcat(text, size, "%s : error reading .inf file %s, ", name, d->inf);
        return false;
    }
    return true;
}

// Steps shared by both page writers once the list is read: the page joins
// the list, a fax page over telex text replaces it.  Answers whether the
// telex file of the page is to be deleted afterwards.
bool place_page(Doc* d, int page, int code) {
    while (d->count < page)
        d->words[d->count++] = 0;
    uint32_t& w = d->words[page - 1];
    bool drop_telex = false;
    if ((code == 0 || code == 1) && (w & BIT_TELEX_PAGE) && code != 6) {
        w &= ~BIT_TELEX_PAGE;
        drop_telex = true;
    }
    w |= 1u << code;
    if (code == 0 || code == 1) d->set_status(d->status() & ~ST_TELEX);
    return drop_telex;
}

void drop_telex_file(const Doc& d, int page, const char* name) {
    char path[256];
    make_topf_page_name(2, d.faxid, d.user, page, 6, path);
    writelogf("%s : delete telex data %s", name, path);
    if (unlink(path) != 0 && errno != ENOENT) writelogf("%s : %s", name, strerror(errno));
}

// The checks of the page moves: caller, page number, document and list.
bool open_for_move(struct svc_req* request, const char* user, long faxid, int page,
                   const char* name, const char* missing, Doc* d, char* text, size_t size) {
    if (!acting(request, user, name)) return false;
    if (!page_ok(page)) {
        logcat(text, size, "illegal page number, ");
        return false;
    }
    return open_listed(d, 2, faxid, user, Access::write, missing, text, size);
}

// After a move the list is written, then the row; the owner hears of it.
bool finish_move(Doc* d, char* text, size_t size) {
    d->set_seiten(d->count);
    if (!save_list(d)) {
        logcat(text, size, "error writing %s, ", d->inf);
        return false;
    }
    bool stored = write_row(d) == 0;
    if (!d->scratch()) doc_events(d, OT_MODIFY);
    return stored;
}

} // namespace

namespace alpha {

void* a_mk_dok_1_svc(void* argument, struct svc_req* request) {
    static int result;
    result = 0;
    char user[11];
    my_strncpy(user, static_cast<char*>(argument), 10);
    char text[512] = "a_mk_dok : ";
    WriteEntryPointLog(text);
    if (!acting(request, static_cast<char*>(argument), "a_mk_dok")) {
        writelogf("%snot ok", text);
        return &result;
    }
    if (check_user(user, text, sizeof text)) {
        a_p_rec p{};
        long faxid = get_next_Pnr();
        p.faxid = static_cast<int>(faxid);
        my_strncpy(p.userid, user, 10);
        p.crezeit = static_cast<int>(jetzt());
        if (faxid > 0 && db_put_a_p_rec(&p) == 0) {
            result = static_cast<int>(faxid);
            logcat(text, sizeof text, "empty P,%ld created for %s, ", faxid, user);
            CreateDocTopfEvents(user, false, 2, faxid, OT_ADD);
        }
    }
    writelogf("%s%s", text, ok_string(result != 0));
    return &result;
}

void* a_put_page_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_page_i*>(argument);
    char text[1024] = "a_put_page : ";
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_put_page");
    if (ok && !page_ok(in->page)) {
        logcat(text, sizeof text, "illegal page number, ");
        ok = false;
    }
    if (ok && !code_ok(in->pagecode)) {
        logcat(text, sizeof text, "illegal page code, ");
        ok = false;
    }
    char missing[96];
    snprintf(missing, sizeof missing, "a_put_page : pool document %d not found!, ", in->faxid);
    ok = ok && open_for_put(&d, in->userid, in->faxid, missing, "a_put_page", text, sizeof text);
    if (ok) {
        Doc before = d;
        int page = in->page, code = in->pagecode;
        bool had = page <= d.count && (d.words[page - 1] & (1u << code));
        bool drop_telex = place_page(&d, page, code);
        if (page == 1) d.set_status(d.status() | kind_bit(code));
        d.set_seiten(d.count);
        char path[256];
        make_topf_page_name(2, d.faxid, d.user, page, code, path);
        size_t len = in->data.page_dat_len;
        // New page first, under a temporary name; the list and the row
        // follow only once it is in place, so a failure leaves both old.
        if (!put_file_whole(path, in->data.page_dat_val, len)) {
            logcat(text, sizeof text, "a_put_page : error creating file %s, length : %zu, ", path,
                   len);
        } else if (memcmp(before.words, d.words, sizeof d.words) != 0 || before.count != d.count) {
            if (!save_list(&d)) {
                logcat(text, sizeof text, "a_put_page : error writing .inf file %s, ", d.inf);
                if (!had) unlink(path);
            } else {
                result = true;
            }
        } else {
            result = true;
        }
        if (result && !d.scratch() &&
            (d.p.seiten != before.p.seiten || d.p.status != before.p.status) &&
            write_row(&d) != 0) {
            // The row could not follow: the old list goes back.
            save_list(&before);
            if (!had) unlink(path);
            result = false;
        }
        if (result) {
            logcat(text, sizeof text, "a_put_page : file %s created, length : %zu, ", path, len);
            if (drop_telex) drop_telex_file(d, page, "a_put_page");
            if (!d.scratch()) doc_events(&d, OT_MODIFY);
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_put_pageb_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_put_pageb_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text,
             "a_put_pageb (P,%s,%d,%d,%d,%d) : ", doc_name(in->faxid, in->userid), in->page,
             in->pagecode, in->pos, in->lng);
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_put_pageb");
    if (ok && (!page_ok(in->page) || !code_ok(in->pagecode))) {
        logcat(text, sizeof text, "illegal page number or code, ");
        ok = false;
    }
    if (ok &&
        (in->pos < 0 || in->lng < 0 || static_cast<u_int>(in->lng) != in->data.page_dat_len)) {
        logcat(text, sizeof text, "block length %d differs from the data (%u), ", in->lng,
               in->data.page_dat_len);
        ok = false;
    }
    // One block after the other of the same document: its row is read once.
    ok = ok && open_for_put(&d, in->userid, in->faxid, "document not found!, ", "a_put_pageb", text,
                            sizeof text, true);
    if (ok) {
        int page = in->page, code = in->pagecode;
        char path[256];
        make_topf_page_name(2, d.faxid, d.user, page, code, path);
        Doc before = d;
        bool drop_telex = place_page(&d, page, code);
        if (page == 1 && in->pos == 0 && (code == 14 || code == 15))
            d.set_status(d.status() | kind_bit(code));
        d.set_seiten(d.count);
        // The list and the row change with the first block of a page part;
        // the blocks after it only add to the file.
        bool list_changed =
            d.count != before.count || memcmp(before.words, d.words, sizeof d.words) != 0;
        bool row_changed = d.seiten() != before.seiten() || d.status() != before.status();
        if (in->pos == 0) unlink(path);
        if (!put_block(path, in->pos, in->lng, in->data.page_dat_val, text, sizeof text)) {
            if (in->pos == 0) unlink(path);
        } else if (list_changed && !save_list_unsynced(&d)) {
            logcat(text, sizeof text, "a_put_pageb : error writing .inf file %s, ", d.inf);
        } else if (row_changed && !d.scratch() && write_row(&d) != 0) {
            if (list_changed) save_list_unsynced(&before);
        } else {
            note_unsynced(path);
            result = true;
            if (drop_telex) drop_telex_file(d, page, "a_put_pageb");
            if (!d.scratch()) doc_events(&d, OT_MODIFY);
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_ins_page_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_ins_page_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_ins_page (%s,%d) : ", doc_name(in->faxid, in->userid), in->page);
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = open_for_move(request, in->userid, in->faxid, in->page, "a_ins_page",
                            "document not found, ", &d, text, sizeof text);
    if (ok && d.count >= MAX_PAGE) {
        logcat(text, sizeof text, "page limit reached, ");
        ok = false;
    }
    if (ok) {
        int pos = in->page;
        if (pos > d.count) {
            while (d.count < pos)
                d.words[d.count++] = 0;
        } else {
            for (int i = d.count; i >= pos; i--)
                cp_page(2, d.faxid, i, d.words[i - 1], d.user, 2, d.faxid, i + 1, &d.words[i]);
            d.count++;
            clear_page(2, d.faxid, d.user, pos, &d.words[pos - 1]);
        }
        result = finish_move(&d, text, sizeof text);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_del_page_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_del_page_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_del_page (%s,%d) : ", doc_name(in->faxid, in->userid), in->page);
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = open_for_move(request, in->userid, in->faxid, in->page, "a_del_page",
                            "document does not exist, ", &d, text, sizeof text);
    if (ok && in->page > d.count) {
        logcat(text, sizeof text, "page does not exist, ");
        ok = false;
    }
    if (ok) {
        for (int i = in->page; i < d.count; i++)
            cp_page(2, d.faxid, i + 1, d.words[i], d.user, 2, d.faxid, i, &d.words[i - 1]);
        clear_page(2, d.faxid, d.user, d.count, &d.words[d.count - 1]);
        d.count--;
        if (all_telex(d)) d.set_status(d.status() | ST_TELEX);
        result = finish_move(&d, text, sizeof text);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_get_page_1_svc(void* argument, struct svc_req* request) {
    static page_dat result;
    free(result.page_dat_val);
    result.page_dat_val = nullptr;
    result.page_dat_len = 0;
    auto* in = static_cast<a_get_page_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text,
             "a_get_page (%c,%ld.%d) : ", topf_char(topf) ? topf_char(topf) : '?',
             static_cast<long>(in->faxid), in->page);
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_get_page");
    if (ok && (!page_ok(in->page) || !code_ok(in->pagecode))) {
        logcat(text, sizeof text, "illegal page number, ");
        ok = false;
    }
    if (ok && !in->userid[0]) {
        logcat(text, sizeof text, "no user specified, ");
        ok = false;
    }
    ok = ok && open_listed(&d, topf, in->faxid, in->userid, Access::read,
                           "source document not found, ", text, sizeof text);
    if (ok && in->page > d.count) {
        logcat(text, sizeof text, "page not found, ");
        ok = false;
    }
    if (ok && !(d.words[in->page - 1] & (1u << in->pagecode))) {
        logcat(text, sizeof text, "page %x not in .inf file %s, ", d.words[in->page - 1], d.inf);
        ok = false;
    }
    if (ok) {
        char path[256];
        make_topf_page_name(topf, d.faxid, d.user, in->page, in->pagecode, path);
        char ignore[256] = "";
        if (read_whole(path, &result, ignore, sizeof ignore)) {
            logcat(text, sizeof text, "file %s (%u bytes), ", path, result.page_dat_len);
        } else {
            logcat(text, sizeof text, "error reading %s, ", path);
            ok = false;
        }
    }
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_get_pageb_1_svc(void* argument, struct svc_req* request) {
    static a_get_pageb_o result;
    free_previous(xdr_a_get_pageb_o, &result);
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_pageb_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text,
             "a_get_pageb (%c,%s,%d,%d,%d,%d) : ", topf_char(in->topf) ? topf_char(in->topf) : '?',
             doc_name(in->faxid, in->userid), in->page, in->pagecode, in->pos, in->lng);
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_get_pageb");
    if (ok && (!page_ok(in->page) || !code_ok(in->pagecode))) {
        logcat(text, sizeof text, "illegal page number, ");
        ok = false;
    }
    ok = ok && open_listed(&d, in->topf, in->faxid, in->userid, Access::read,
                           "source document not found, ", text, sizeof text);
    if (ok && in->page > d.count) {
        logcat(text, sizeof text, "available pages: %d, ", d.count);
        ok = false;
    }
    if (ok && !(d.words[in->page - 1] & (1u << in->pagecode))) {
        logcat(text, sizeof text, "page not in .inf file, ");
        ok = false;
    }
    if (ok) {
        char path[256];
        make_topf_page_name(in->topf, d.faxid, d.user, in->page, in->pagecode, path);
        ok = read_block_into(path, in->pos, in->lng, &result, text, sizeof text);
    }
    result.ok = ok;
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_cp_page_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_cp_page_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_cp_page (%s,%c,%ld.%d) --> P,%ld.%d : ", in->userid,
             topf_char(topf) ? topf_char(topf) : '?', static_cast<long>(in->faxid), in->page,
             static_cast<long>(in->destfaxid), in->destpage);
    WriteEntryPointLog(text);
    static Doc src, dst;
    src = Doc{};
    dst = Doc{};
    bool ok = acting(request, in->userid, "a_cp_page");
    if (ok && !page_ok(in->page)) {
        logcat(text, sizeof text, "illegal source page number, ");
        ok = false;
    }
    ok = ok && open_listed(&src, topf, in->faxid, in->userid, Access::read,
                           "source document not found, ", text, sizeof text);
    if (ok && !page_ok(in->destpage)) {
        logcat(text, sizeof text, "illegal dest page number, ");
        ok = false;
    }
    ok = ok && open_doc(&dst, 2, in->destfaxid, in->userid, Access::write,
                        "pool document not found, ", text, sizeof text) == 0;
    if (ok && !load_list(&dst)) logcat(text, sizeof text, "error reading %s, ", dst.inf);
    if (ok && in->page > src.count) {
        logcat(text, sizeof text, "source page not found, ");
        ok = false;
    }
    if (ok) {
        bool extended = in->destpage > dst.count;
        while (dst.count < in->destpage)
            dst.words[dst.count++] = 0;
        dst.set_seiten(dst.count);
        cp_page(topf, src.faxid, in->page, src.words[in->page - 1], in->userid, 2, dst.faxid,
                in->destpage, &dst.words[in->destpage - 1]);
        // The list first: a row never counts pages its list does not hold.
        result = save_list(&dst);
        if (!result) logcat(text, sizeof text, "error writing %s, ", dst.inf);
        if (result && extended) result = write_row(&dst) == 0;
        if (!dst.scratch()) doc_events(&dst, OT_MODIFY);
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_cp_dok_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_cp_dok_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_cp_dok (%s,%c,%ld) --> P,%ld : ", in->userid,
             topf_char(topf) ? topf_char(topf) : '?', static_cast<long>(in->faxid),
             static_cast<long>(in->destfaxid));
    WriteEntryPointLog(text);
    static Doc src, dst;
    src = Doc{};
    dst = Doc{};
    bool ok = acting(request, in->userid, "a_cp_dok");
    ok = ok && open_listed(&src, topf, in->faxid, in->userid, Access::read,
                           "source document not found, ", text, sizeof text);
    ok = ok && open_doc(&dst, 2, in->destfaxid, in->userid, Access::write,
                        "pool document not found, ", text, sizeof text) == 0;
    if (ok && !load_list(&dst)) logcat(text, sizeof text, "error reading %s, ", dst.inf);
    if (ok) {
        int n = src.count;
        static uint32_t words[INF_MAX_PAGES];
        for (int i = 0; i < n; i++) {
            uint32_t w = src.words[i];
            if (i == 0) w &= ~(1u << 13);
            words[i] = i < dst.count ? dst.words[i] : 0;
            cp_page(topf, src.faxid, i + 1, w, in->userid, 2, dst.faxid, i + 1, &words[i]);
        }
        for (int i = n; i < dst.count; i++)
            clear_page(2, dst.faxid, dst.user, i + 1, &dst.words[i]);
        memcpy(dst.words, words, sizeof(uint32_t) * static_cast<size_t>(n));
        dst.count = n;
        dst.set_seiten(n);
        if (!dst.scratch() && !dst.p.comment[0]) {
            const char* comment = topf == 0   ? src.s.a_s_rec_new_u.v1.comment
                                  : topf == 1 ? src.e.a_e_rec_new_u.v1.comment
                                              : src.p.comment;
            my_strncpy(dst.p.comment, comment, (sizeof dst.p.comment) - 1);
        }
        bool stored = save_list(&dst);
        if (!stored) logcat(text, sizeof text, "error writing %s, ", dst.inf);
        ClearRouteInfo(2, dst.faxid, dst.user);
        char slog[256], dlog[256];
        make_topf_log_name(topf, src.faxid, src.user, slog);
        make_topf_log_name(2, dst.faxid, dst.user, dlog);
        unlink(dlog);
        if (access(slog, F_OK) == 0) {
            char* data = nullptr;
            long len = 0;
            char ignore[256] = "";
            if (!get_block(slog, 0, WHOLE_FILE, &data, &len, ignore, sizeof ignore) ||
                !put_file_whole(dlog, data, static_cast<size_t>(len))) {
                logcat(text, sizeof text, "error copying %s, ", slog);
                stored = false;
            }
            free(data);
        }
        if (stored && write_row(&dst) != 0) stored = false;
        logcat(text, sizeof text, "%d page(s) copied, ", n);
        if (!dst.scratch()) doc_events(&dst, OT_MODIFY);
        // The copy counts only once its page list is written.
        result = stored;
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_del_dok_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_del_dok_i*>(argument);
    int topf = in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_del_dok (%c,%s) : ",
             in->faxid == 0 ? 'P' : (topf_char(topf) ? topf_char(topf) : '?'),
             doc_name(in->faxid, in->userid));
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_del_dok");
    ok = ok && open_doc(&d, topf, in->faxid, in->userid, Access::write, "document not found, ",
                        text, sizeof text) == 0;
    if (ok && topf == 0 && !d.scratch()) {
        int e = d.s.a_s_rec_new_u.v1.errstat;
        if (e == 0 || e == 1 || e == 2 || e == 12 || e == 15) {
            logcat(text, sizeof text, "transmission, delete rejected, ");
            ok = false;
        }
    }
    if (ok) {
        bool consistent = load_list(&d);
        int n = d.count;
        if (!consistent) {
            writelogf("a_del_dok : read error %s", d.inf);
            n = std::min(MAX_PAGE, std::max(d.count, d.seiten()));
            for (int i = 0; i < n; i++)
                d.words[i] = (1u << (MAX_PAGECODE + 1)) - 1;
        }
        bool files = true;
        for (int i = 0; i < n; i++)
            if (!clear_page(topf, d.faxid, d.user, i + 1, &d.words[i])) files = false;
        if (unlink(d.inf) != 0 && errno != ENOENT) {
            writelogf("a_del_dok : delete error %s", d.inf);
            files = false;
        }
        char log[256];
        make_topf_log_name(topf, d.faxid, d.user, log);
        if (unlink(log) != 0 && errno != ENOENT) files = false;
        bool row = true;
        if (!d.scratch()) {
            if (in->delentry) {
                FileDes* f = topf == 0 ? SendFd : topf == 1 ? ReceiveFd : PoolFd;
                s_long(f, "FAXID", 1, d.faxid);
                row = ReadKey(f, 1, 0) == DAT_OK && DeleteKey(f) == DAT_OK;
                if (row) {
                    note_bif(d.owner, 0, topf, 0);
                    note_bif(d.owner, 1, topf, 0);
                    doc_events(&d, OT_DELETE);
                    logcat(text, sizeof text, "document removed, ");
                }
            } else {
                d.set_seiten(0);
                row = write_row(&d) == 0;
                logcat(text, sizeof text, "%d page(s), ", n);
            }
        } else {
            logcat(text, sizeof text, "%d page(s), ", n);
        }
        result = files && row;
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_get_inf_1_svc(void* argument, struct svc_req* request) {
    static a_get_inf_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_inf_i*>(argument);
    int topf = in->faxid == 0 ? 2 : in->topf;
    char text[1024];
    snprintf(text, sizeof text, "a_get_inf (%c,%ld) : ", topf_char(topf) ? topf_char(topf) : '?',
             static_cast<long>(in->faxid));
    WriteEntryPointLog(text);
    static Doc d;
    d = Doc{};
    bool ok = acting(request, in->userid, "a_get_inf");
    ok = ok && open_listed(&d, topf, in->faxid, in->userid, Access::read,
                           "source document not found, ", text, sizeof text);
    if (ok) {
        result.count = d.count;
        for (int i = 0; i < d.count; i++)
            result.pageflags[i] = static_cast<int>(d.words[i]);
        logcat(text, sizeof text, "file %s (%d pages), ", d.inf, d.count);
    }
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

} // namespace alpha
