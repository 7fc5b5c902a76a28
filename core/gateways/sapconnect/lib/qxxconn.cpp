/*
 * Moves documents between the gateway and the document server by RPC: it logs in, books entries,
 * exports received pages to files, imports TIFF pages and text into documents, and deletes or
 * unbooks entries. The RPC wrappers take the shared handle from gw_a_clnt, fill a zeroed request
 * and pass the reply through gw_a_ok, where null counts as failure. The area, sent as topf, is 0
 * for outgoing, 1 for incoming and 2 for pool documents. What gw_booked books, gw_unbook releases,
 * also after a failed delete in del_recv_doc or del_stat_doc. Functions that build a document
 * share its id by pointer, 0 meaning none yet.
 */
#include "qxxconn.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rpcsettings.h"
#include "gwtools.h"
#include "pageexport/a_export.h"
#include "proto/initapp.h"
#include "bitmap/bitmap.h"
#include "bitmap/bm_tiff.h"
#include "proto/logclient.h"
#include "qxprpages.h"
#include "sendparm.h"

namespace {

// Login number from the last successful a_login, 0 when none is held. Only qx_login writes it, and
// it reuses a kept value only after the server has confirmed it.
long login_id = 0;

void ok_line(const char* op, const char* proc) {
    GwLogf(2, "%s: %s ok\n", op, proc);
}
void fail_line(const char* op, const char* proc) {
    writef_log(3, 2, "%s: %s not_ok", op, proc);
    GwLogf(1, "%s: %s not ok\n", op, proc);
}
void no_handle(const char* op) {
    char t[80];
    snprintf(t, sizeof t, "%s: a_fun_check not ok", op);
    write_log(1, 2, t);
    strcat(t, "\n");
    fprintf_zeit(t);
}

} // namespace

// Returns the login number, or 0 on failure. A kept number is checked with a_check_login_1 first;
// only when none is kept or the check fails is gw_user logged out and in again, so repeated calls
// share one login.
long qx_login() {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        no_handle("qx_login");
        return 0;
    }
    if (login_id) {
        int id = static_cast<int>(login_id);
        bool_t* r = gw_a_ok(a_check_login_1(&id, c));
        if (r && *r) {
            GwLog(2, "qx_login: a_check_login ok\n");
            write_log(1, 2, "qx_login: exit_qx_login ok");
            return login_id;
        }
        // The handle is fetched again before the next call, which must not run on a null one.
        // Clearing login_id as well makes the next qx_login go straight to a new login.
        if (!(c = gw_a_clnt())) return login_id = 0;
    }
    a_logout_i out{};
    gw_copy(out.userid, gw_user, 10);
    // A refused logout does not stop the login below; only the handle is tested afterwards.
    gw_a_ok(a_logout_1(&out, c));
    if (!(c = gw_a_clnt())) return login_id = 0;
    a_login_i in{};
    gw_copy(in.userid, gw_user, 10);
    gw_copy(in.password, gw_password, 20);
    a_login_o* r = gw_a_ok(a_login_1(&in, c));
    if (r && r->retcode == 0) {
        login_id = r->loginid;
        ok_line("qx_login", "a_login");
        write_log(1, 2, "qx_login: exit_qx_login ok");
    } else {
        login_id = 0;
        write_log(3, 2, "qx_login: a_login not ok");
        GwLog(1, "qx_login: a_login not ok\n");
    }
    return login_id;
}

// Returns 1 with user and comment filled, or 0 with all four strings empty; only area 1 is served.
// The copies take up to 10 and 30 characters, for which gw_expdoc passes buffers of 11 and 31
// bytes. out1 and out4 are only emptied, but must still have room for the terminator.
int gw_getrec(int area, long number, char* out1, char* user, char* comment, char* out4) {
    out1[0] = user[0] = comment[0] = out4[0] = '\0';
    if (area != 1) return 0;
    CLIENT* c = gw_a_clnt();
    if (!c) return 0;
    a_get_e_rec_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.faxid = static_cast<int>(number);
    a_e_rec* r = gw_a_ok(a_get_e_rec_1(&rq, c));
    // A reply with faxid 0 carries no record, so it is handled like a call that failed.
    if (!r || r->faxid == 0) {
        write_log(3, 2, "gw_getrec: a_get_e_rec not_ok");
        return 0;
    }
    gw_copy(user, r->userid, 10);
    gw_copy(comment, r->comment, 30);
    write_log(1, 2, "gw_getrec: a_get_e_rec ok");
    write_log(1, 2, "gw_getrec: ReceiveId_found");
    GwLogf(3, "gw_getrec: ReceiveId %ld\n", number);
    return 1;
}

// Sends bif 0 for the entry, the way used below compat_level 10. Nothing is returned: a failure
// shows only in the logs and the caller goes on.
void gw_putnobif(long number, int area) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_put_bif_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = static_cast<short>(area);
    rq.faxid = static_cast<int>(number);
    rq.bif = 0;
    bool_t* r = gw_a_ok(a_put_bif_1(&rq, c));
    if (r && *r) {
        ok_line("gw_putnobif", "a_put_bif");
    } else {
        write_log(2, 2, "gw_putnobif: a_put_bif not ok");
        GwLog(1, "gw_putnobif: a_put_bif not ok\n");
    }
}

// The way used from compat_level 10 on: sends flag 0 for status bit 6. The log shows -1 as the
// error when there was no reply at all.
void gw_exc_status(long number, int area) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_exc_status_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = static_cast<short>(area);
    rq.faxid = static_cast<int>(number);
    rq.statusbit = 6;
    rq.flag = 0;
    a_exc_status_o* r = gw_a_ok(a_exc_status_1(&rq, c));
    if (r && r->retcode == 0) {
        ok_line("gw_exc_status", "a_exc_status");
    } else {
        write_log(2, 2, "gw_exc_status: a_exc_status returned error");
        GwLogf(1, "gw_exc_status: a_exc_status returned error %d\n", r ? r->retcode : -1);
    }
}

// Releases a booked entry. The limit of 10 is the same one by which gw_booked chooses between
// a_bif_1 and a_bif_new_1, so level 9 books and releases by the old calls and level 10 by the new
// ones. Change both places together.
void gw_unbook(long number, int area) {
    if (gw_env.compat_level < 10)
        gw_putnobif(number, area);
    else
        gw_exc_status(number, area);
}

// Deletes the received document named by gw_recv.faxid, so gw_recv must still describe the
// document just handled when this is called.
void del_recv_doc() {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_del_dok_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 1;
    rq.faxid = static_cast<int>(gw_recv.faxid);
    rq.delentry = 1;
    bool_t* r = gw_a_ok(a_del_dok_1(&rq, c));
    if (r && *r) {
        ok_line("del_recv_doc", "a_del_dok");
        write_log(1, 2, "del_recv_doc: a_del_dok ok");
        return;
    }
    write_log(3, 2, "del_recv_doc: a_del_dok not ok");
    GwLog(1, "del_recv_doc: a_del_dok not ok\n");
    // After a failed delete the entry is released from the bookings instead, as del_stat_doc does
    // for area 0.
    gw_unbook(gw_recv.faxid, 1);
}

// Returns -1 for a document without pages, 1 when its first page has flag bit 6 set, else 0. A
// missing handle or failed page query also gives 0, so 0 alone does not prove that the flag is
// clear.
short telexnotfax(const a_e_rec* e) {
    if (e->seiten == 0) {
        write_log(3, 2, "telexnotfax:  empty_document_found");
        GwLog(1, "telexnotfax: empty_document_found\n");
        return -1;
    }
    CLIENT* c = gw_a_clnt();
    if (!c) {
        no_handle("telexnotfax");
        return 0;
    }
    a_get_inf_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 1;
    rq.faxid = e->faxid;
    a_get_inf_o* r = gw_a_ok(a_get_inf_1(&rq, c));
    // The count must agree with the record's seiten, which is not 0 here, before pageflags[0] is
    // taken as the first page's flags.
    if (!r || r->count != e->seiten) {
        write_log(3, 2, "telexnotfax: a_get_inf not ok");
        GwLog(1, "telexnotfax: a_get_inf not ok\n");
        return 0;
    }
    GwLog(3, "telexnotfax: a_get_inf ok\n");
    write_log(1, 2, "telexnotfax: exit_telexnotfax ok");
    // Flags 0x40 give 1 and flags 0x10 give 0. Bit 6 is also the one for which export_text_page
    // fetches page code 6.
    return (r->pageflags[0] >> 6) & 1 ? 1 : 0;
}

namespace {

// Writes the text of one page to file and returns 0, or -1 on any failure. The caller keeps one
// ascii_before for the whole document, since it carries over from page to page.
int export_text_page(CLIENT* c, long number, int p, int flags, const char* file, bool append,
                     bool* ascii_before) {
    // The number of the flag bit is also the page code to fetch: 0x10 gives 4 and 0x40 gives 6.
    // With both set (0x50) 4 wins. A page with neither is an error, and gw_expdoc then gives up
    // the whole export.
    int variant = flags & (1 << 4) ? 4 : flags & (1 << 6) ? 6 : -1;
    if (variant < 0) {
        write_log(2, 64, "gw_expdoc: no_ascii_text_found ");
        GwLog(2, "gw_expdoc: no_ascii_text_found\n");
        return -1;
    }
    a_get_page_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 1;
    rq.faxid = static_cast<int>(number);
    rq.page = static_cast<short>(p);
    rq.pagecode = static_cast<short>(variant);
    page_dat* d = gw_a_ok(a_get_page_1(&rq, c));
    if (!d) {
        fail_line("gw_expdoc", "a_get_page");
        return -1;
    }
    // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link, and 0600
    // limits a newly created file to its owner. Without append an existing file is truncated, so
    // an earlier export leaves no text behind.
    int fd = open(file, O_WRONLY | O_CREAT | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) {
        write_log(3, 64,
                  append ? "gw_expdoc:  open_ascii_file to append not_ok"
                         : "gw_expdoc:  open_ascii_file to write not_ok");
        GwLog(1, append ? "gw_expdoc: open_ascii_file to append not ok \n"
                        : "gw_expdoc: open_ascii_file to write not ok \n");
        // XDR allocated the page data while decoding the reply, so every way out after a good
        // a_get_page_1 has to free it, this one included.
        clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(d));
        return -1;
    }
    bool ok = true;
    // A form feed separates pages of code 4 within one file: two such pages give text, "\n\f\n",
    // text. A code 6 page followed by the first code 4 page gets none, as ascii_before is still
    // false. A short write counts as a failure.
    if (append && variant == 4 && *ascii_before) ok = write(fd, "\n\f\n", 3) == 3;
    if (ok && d->page_dat_len)
        ok = write(fd, d->page_dat_val, d->page_dat_len) == static_cast<ssize_t>(d->page_dat_len);
    if (variant == 4) *ascii_before = true;
    close(fd);
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(d));
    if (!ok) {
        write_log(3, 64, "gw_expdoc: write_to_file not_ok");
        GwLog(1, "gw_expdoc: write_to_file not ok\n");
        return -1;
    }
    GwLog(3, "gw_expdoc: write_to_ascii_file ok\n");
    GwLog(2, "gw_expdoc: a_get_page ok\n");
    return 0;
}

} // namespace

// With multipage set, all pages go to one file and the result is 0, or -1 on failure. Otherwise
// each page gets its own file and the result is the number of pages, with 0 for failure. So 0 has
// opposite meanings in the two modes. Files written before a failure are not removed.
int gw_expdoc(int area, long number, int format, const char* path, int multipage) {
    CLIENT* c = gw_a_clnt();
    if (!c) return -1;
    int fail = multipage ? -1 : 0;
    a_get_inf_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = static_cast<short>(area);
    rq.faxid = static_cast<int>(number);
    char a[11], user[11], comment[31], d[11];
    a_get_inf_o* inf = area == 1 ? gw_a_ok(a_get_inf_1(&rq, c)) : nullptr;
    if (!inf || !gw_getrec(area, number, a, user, comment, d)) {
        write_log(3, 2, "gw_expdoc: a_get_inf not ok");
        GwLog(1, "gw_expdoc: a_get_inf not ok\n");
        return fail;
    }
    GwLog(2, "gw_expdoc: a_get_inf meldet ok\n");
    // The server's count is limited before it sizes the copy of the page flags: -1 becomes 0 and
    // 1200 becomes 1000. With 0 the loop is skipped and the result is 0 in both modes.
    int n = inf->count < 0 ? 0 : inf->count > 1000 ? 1000 : inf->count;
    std::vector<int> flags(inf->pageflags, inf->pageflags + n);
    bool ascii_before = false;
    for (int p = 1; p <= n; ++p) {
        // Without multipage, path "/tmp/d" and page 2 give "/tmp/d2", or "/tmp/d2.tif" when
        // TIFFORMAT is set to any value.
        char file[600];
        // The one file of a document always carries the extension its
        // reader looks for, whatever TIFFORMAT says.
        if (multipage)
            snprintf(file, sizeof file, "%s.tif", path);
        else
            snprintf(file, sizeof file, "%s%d%s", path, p, getenv("TIFFORMAT") ? ".tif" : "");
        if (!(c = gw_a_clnt())) return fail;
        // Format 9 exports text. In multipage mode page 1 starts the file and later pages are
        // appended to it.
        if (format == 9) {
            if (export_text_page(c, number, p, flags[p - 1], file, multipage && p > 1,
                                 &ascii_before) != 0)
                return fail;
            continue;
        }
        a_get_pageb_i prq{};
        gw_copy(prq.userid, gw_user, 10);
        prq.topf = static_cast<short>(area);
        prq.faxid = static_cast<int>(number);
        prq.page = static_cast<short>(p);
        prq.pagecode = static_cast<short>(flags[p - 1] & 2 ? 1 : 0);
        // In multipage mode the export gets the page number and the total, for instance 2 of 5;
        // for single files both are 0.
        int pagenr = multipage ? p : 0;
        GwLogf(3,
               multipage ? "gw_expdoc: multipage_export, m_page %d\n"
                         : "gw_expdoc: singlepage_export\n",
               p);
        int r = AplInt_Put_A_a_export_M(&prq, c, file, format, &pagenr, multipage ? n : 0, "", user,
                                        alphahost(), comment, 0, 0);
        if (r != 0) {
            write_log(3, 64, "gw_expdoc: export_doc not_ok ");
            GwLog(1, "gw_expdoc: export_doc not_ok\n");
            return fail;
        }
        GwLogf(3, "gw_expdoc: export_doc_name %s\n", file);
    }
    write_log(1, 2, "gw_expdoc: exit_gw_expdoc_ok");
    return multipage ? 0 : n;
}

// Stores the encoded SendParmIn as page 1 with page code 10, the place from which gw_getpage reads
// it. Fill SendParmIn before the call. Returns 1 when stored, else 0.
int gw_putpage(long* number) {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        no_handle("gw_putpage");
        return 0;
    }
    unsigned char bytes[kSendParmSize];
    sendparm_encode(SendParmIn, bytes);
    GwLogf(4, "gw_putpage: sizeof (SendParm) %d\n", static_cast<int>(kSendParmSize));
    a_put_page_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.faxid = static_cast<int>(*number);
    rq.page = 1;
    rq.pagecode = 10;
    rq.data.page_dat_len = kSendParmSize;
    // The request only points at the local buffer, which is enough because the call has encoded it
    // before it returns.
    rq.data.page_dat_val = reinterpret_cast<char*>(bytes);
    bool_t* r = gw_a_ok(a_put_page_1(&rq, c));
    if (!r || !*r) {
        fail_line("gw_putpage", "a_put_page");
        return 0;
    }
    ok_line("gw_putpage", "a_put_page");
    write_log(1, 2, "gw_putpage: exit_gw_putpage ok");
    return 1;
}

// Reads the parameters back from page 1, code 10, of an outgoing document into SendParmOut.
// Returns 1 only after decoding a full record; otherwise SendParmOut keeps its former contents, so
// test the result before using it.
int gw_getpage(long number) {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        no_handle("gw_getpage");
        return 0;
    }
    a_get_page_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 0;
    rq.faxid = static_cast<int>(number);
    rq.page = 1;
    rq.pagecode = 10;
    page_dat* d = gw_a_ok(a_get_page_1(&rq, c));
    if (!d) {
        fail_line("gw_getpage", "a_get_page");
        return 0;
    }
    int ok = 0;
    // sendparm_decode is not told the length, so only a page of exactly kSendParmSize bytes may
    // reach it. Empty pages and other sizes are logged separately and both return 0.
    if (d->page_dat_len == 0) {
        write_log(3, 2, "gw_getpage: a_get_page empty_page");
        GwLog(1, "gw_getpage: a_get_page empty_page\n");
        GwLog(1, "gw_getpage: document not (correctly) generated by SAPconnect interface\n");
    } else if (d->page_dat_len != kSendParmSize) {
        write_log(3, 2, "gw_getpage: sizeof_getpage not_ok");
        GwLogf(1, "gw_getpage: sizeof_getpage not ok %u\n", d->page_dat_len);
    } else {
        ok_line("gw_getpage", "a_get_page");
        sendparm_decode(reinterpret_cast<const unsigned char*>(d->page_dat_val), &SendParmOut);
        GwLogf(4, "gw_getpage: sizeof (SendParmOut) %d\n", static_cast<int>(kSendParmSize));
        write_log(1, 2, "gw_getpage: exit_gw_getpage ok");
        ok = 1;
    }
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(d));
    return ok;
}

// Deletes a pool document together with its entry. Unlike the deletes in areas 0 and 1, a failure
// is only logged and nothing is unbooked.
void gw_delpdok(long number) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_del_dok_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 2;
    rq.faxid = static_cast<int>(number);
    rq.delentry = 1;
    bool_t* r = gw_a_ok(a_del_dok_1(&rq, c));
    if (r && *r) {
        ok_line("gw_delpdok", "a_del_dok");
        write_log(1, 2, "gw_delpdok: exit_gw_delpdok_ok");
        return;
    }
    write_log(3, 2, "gw_delpdok: a_del_dok not ok");
    GwLog(1, "gw_delpdok: a_del_dok not ok\n");
}

// Has the server translate an error status into text. The result lies in a static buffer that the
// next call overwrites, so copy it if it must last. On failure it is an empty string, not null.
const char* gw_translerrstat(int errstat) {
    static char answer[81];
    answer[0] = '\0';
    CLIENT* c = gw_a_clnt();
    if (!c) return answer;
    // Sixteen bytes hold the longest case: "$ES_-2147483648" has 15 characters plus the
    // terminator.
    char meta[16];
    snprintf(meta, sizeof meta, "$ES_%d", errstat);
    a_tra_str_i rq{};
    gw_copy(rq.lang, getenv("SAP_CHARSET") ? gw_env.charset : gw_env.language, 80);
    // The length includes the terminator: status 12 gives "$ES_12", sent as 7 bytes.
    rq.text.opaque_string_len = static_cast<u_int>(strlen(meta) + 1);
    rq.text.opaque_string_val = meta;
    opaque_string* r = gw_a_ok(a_tra_str_1(&rq, c));
    if (!r) {
        fail_line("gw_translerrstat", "a_tra_str");
        return answer;
    }
    // The reply is taken as counted bytes that may lack a terminator. At most 80 are copied, which
    // leaves the last of the 81 bytes for the one set here.
    size_t n = std::min<size_t>(r->opaque_string_len, 80);
    memcpy(answer, r->opaque_string_val, n);
    answer[n] = '\0';
    clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_opaque_string), reinterpret_cast<char*>(r));
    return answer;
}

// Deletes the outgoing entry *number; the pointer is only read, so the caller's number stays as it
// was.
void del_stat_doc(long* number) {
    CLIENT* c = gw_a_clnt();
    if (!c) return;
    a_del_dok_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.topf = 0;
    rq.faxid = static_cast<int>(*number);
    rq.delentry = 1;
    bool_t* r = gw_a_ok(a_del_dok_1(&rq, c));
    if (r && *r) {
        ok_line("del_stat_doc", "a_del_dok");
        write_log(1, 2, "del_stat_doc: a_del_dok ok");
        return;
    }
    // A job still in transmission stays; it leaves the bookings so that
    // its result is not reported again.
    write_log(3, 2, "del_stat_doc: error in a_del_dok");
    GwLog(1, "del_stat_doc: error in a_del_dok \n");
    gw_unbook(*number, 0);
}

// Appends the pages of a TIFF file to *document and returns 1, or 0 on failure. Both *document and
// *pages are updated as the work proceeds, so after a failure they show how far it got and a new
// document still exists.
int gw_impdoc(long* document, short* pages, const char* path) {
    int imported = 0;
    auto failed = [](const char* why) {
        write_log(3, 64, "gw_impdoc: import_doc not_ok");
        GwLogf(1, "gw_impdoc: import_doc not_ok, errno = %d\n", bm_errno);
        GwLogf(1, "gw_impdoc: %s\n", why);
        return 0;
    };
    // j counts pages in the file, *pages those in the document: with *pages at 3 on entry, page 1
    // of the file is stored as page 4.
    for (int j = 1; j <= 999 && *pages <= gw_env.max_pages; ++j) {
        GwLogf(4, "gw_impdoc: filename %s\n", path);
        GwLogf(4, "gw_impdoc: tiff_page %d\n", j);
        GwLogf(4, "gw_impdoc: MAX_INFOL %lu\n", 81ul);
        int pagenr = j;
        char text[81];
        Bitmap* bm = bm_CreateBitmapFromTiffFileM(path, &pagenr, text, text, text, text,
                                                  sizeof text);
        if (!bm) {
            // Running out of pages is the normal end, but only once a page was imported. A file
            // without a first page is a failure.
            if (bm_errno == BM_TIFF_ERR_NOPAGE && imported > 0) {
                GwLog(3, "gw_impdoc: no_more_pages\n");
                break;
            }
            return failed("no page read");
        }
        // Pages of another width are brought to paper width. The source bitmap is deleted before
        // the result is tested, so it is released even when scaling fails.
        if (bm->width != bm_DefaultPaperWidth()) {
            Bitmap* paper = qxpr_on_paper(bm);
            bm_DeleteBitmap(bm);
            if (!paper) return failed("page not scaled");
            bm = paper;
        }
        // The document is made only once a page has been read and fitted, so an unreadable file
        // leaves no empty document on the server.
        if (*document == 0) {
            CLIENT* c = gw_a_clnt();
            int* made = c ? gw_a_ok(a_mk_dok_1(gw_user, c)) : nullptr;
            if (!made || !*made) {
                bm_DeleteBitmap(bm);
                return failed("no pool document");
            }
            *document = *made;
            GwLogf(3, "gw_impdoc: new_pool_doc_id %ld\n", *document);
        }
        ++*pages;
        CLIENT* c = gw_a_clnt();
        bool ok = c && qxpr_put_page(c, gw_user, *document, *pages, bm, gw_a_ok_void);
        bm_DeleteBitmap(bm);
        if (!ok) return failed("page not stored");
        ++imported;
        GwLogf(3, "gw_impdoc: new_pages %d:\n", imported);
    }
    write_log(1, 2, "gw_impdoc: exit_gw_impdoc ok");
    return 1;
}

// Joins a pool document to *document and returns 1, or 0 on failure. The first one is adopted as
// it stands; later ones are copied page by page and then deleted, so the pool id must not be used
// after success unless it became *document.
int append_dok(long pool, long* document, short* pages, short limit) {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        no_handle("append_dok");
        return 0;
    }
    a_get_p_rec_i rq{};
    gw_copy(rq.userid, gw_user, 10);
    rq.faxid = static_cast<int>(pool);
    a_p_rec* p = gw_a_ok(a_get_p_rec_1(&rq, c));
    if (!p || p->faxid == 0) {
        write_log(3, 2, "append_dok: a_get_p_rec not ok");
        GwLog(1, "append_dok: a_get_p_rec not ok\n");
        return 0;
    }
    short count = p->seiten;
    if (*document == 0) {
        *document = pool;
        *pages = count;
        write_log(1, 2, "append_dok: exit_append_dok_ok");
        return 1;
    }
    // Copies go behind the existing pages: with *pages at 2, pool pages 1 to 3 become pages 3 to
    // 5. If a copy fails, the pool document is kept and the pages copied before it remain.
    for (short i = 1; i <= count && *pages <= limit; ++i) {
        ++*pages;
        a_cp_page_i cp{};
        gw_copy(cp.userid, gw_user, 10);
        cp.topf = 2;
        cp.faxid = static_cast<int>(pool);
        cp.page = i;
        cp.destfaxid = static_cast<int>(*document);
        cp.destpage = *pages;
        c = gw_a_clnt();
        bool_t* r = c ? gw_a_ok(a_cp_page_1(&cp, c)) : nullptr;
        if (!r || !*r) {
            write_log(3, 2, "append_dok: a_cp_page not ok");
            GwLog(1, "append_dok: a_cp_page not ok\n");
            return 0;
        }
        GwLogf(2, "append_dok: a_cp_page ok, page %d\n", *pages);
    }
    // The source is deleted only after the copy loop has ended without an error. A failed delete
    // returns 0 although the copied pages are already in *document.
    a_del_dok_i del{};
    gw_copy(del.userid, gw_user, 10);
    del.topf = 2;
    del.faxid = static_cast<int>(pool);
    del.delentry = 1;
    c = gw_a_clnt();
    bool_t* r = c ? gw_a_ok(a_del_dok_1(&del, c)) : nullptr;
    if (!r || !*r) {
        write_log(3, 2, "append_dok: a_del_dok not ok");
        GwLog(1, "append_dok: a_del_dok not ok\n");
        return 0;
    }
    GwLogf(2, "append_dok: a_del_dok_poolid %ld ok\n", pool);
    write_log(1, 2, "append_dok: exit_append_dok_ok");
    return 1;
}

// Asks the server to book entries of an area: 1 when it reports some, 0 when there are none or no
// handle could be had. Only a_bif_new_1 can give -1 for an error; with the older a_bif_1 a failed
// call looks the same as finding nothing.
int gw_booked(const char* who, int area) {
    CLIENT* c = gw_a_clnt();
    if (!c) {
        writef_log(4, 64, "%s: sequence_aborted\n", who);
        char t[80];
        snprintf(t, sizeof t, "%s: a_fun_check not ok\n", who);
        fprintf_zeit(t);
        writef_log(4, 2, "%s: a_fun_check not_ok\n", who);
        GwLogf(1, "%s: processing_sequence_aborted\n", who);
        return 0;
    }
    if (gw_env.compat_level < 10) {
        a_bif_i rq{};
        gw_copy(rq.userid, gw_user, 10);
        rq.topf = static_cast<short>(area);
        bool_t* r = gw_a_ok(a_bif_1(&rq, c));
        if (r && *r) {
            writef_log(1, 2, "%s: a_bif ok", who);
            GwLogf(2, "%s: a_bif ok\n", who);
            return 1;
        }
        GwLogf(3, "%s: no_%s_documents_found\n", who, area == 0 ? "outgoing" : "incoming");
        GwLogf(2, "%s: end_of_sequence\n", who);
        return 0;
    }
    a_bif_new_i rq{};
    // vers selects which arm of the union is encoded, so it has to match the v0 fields filled
    // below.
    rq.vers = 0;
    gw_copy(rq.a_bif_new_i_u.v0.userid, gw_user, 10);
    rq.a_bif_new_i_u.v0.biftyp = 1;
    rq.a_bif_new_i_u.v0.topf = static_cast<short>(area);
    a_bif_new_o* r = gw_a_ok(a_bif_new_1(&rq, c));
    if (!r || r->a_bif_new_o_u.v0.retcode != 0) {
        // Without a reply there is no return code to log, and 16 is logged in its place.
        unsigned long e = r ? static_cast<unsigned long>(r->a_bif_new_o_u.v0.retcode) : 16;
        writef_log(3, 2, "%s: error %lu in a_bif_new", who, e);
        GwLogf(1, "%s: error %lu in a_bif_new\n", who, e);
        return -1;
    }
    GwLogf(2, "%s: a_bif_new ok\n", who);
    if (r->a_bif_new_o_u.v0.bif) {
        GwLogf(4, "%s: bif_completed_true\n", who);
        return 1;
    }
    writef_log(1, 64, "%s: no more senddocuments", who);
    return 0;
}

// Turns each run of white space into one blank, in place, and returns the new length; no
// terminator is added. *state is 1 after white space and 0 after other characters, and carries a
// run across blocks. Starting with 1 drops leading blanks: "  a\t\nb " becomes "a b ", length 4,
// leaving state 1.
int compact_whites(char* buffer, int length, int* state) {
    int out = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        // The cast to unsigned char matters here: with a signed char, bytes from 0x80 up would be
        // negative and count as white.
        bool white = c <= 0x20 || c == 0x7f || c == 0xef;
        if (!white) {
            buffer[out++] = static_cast<char>(c);
            *state = 0;
        } else if (*state == 0) {
            // Writing into the buffer being read works because out never passes i.
            buffer[out++] = ' ';
            *state = 1;
        }
    }
    return out;
}

namespace {

// The text file as page 1 of the document (made when 0) in variant 16
// (SMS, white space compacted) or 4 (voice SMS, as it stands).
int send_text_page(const char* who, long* document, const char* path, long block, bool sms) {
    // The file is opened before a document is made, so a missing file creates nothing on the
    // server.
    FILE* f = fopen(path, "rb");
    if (!f) {
        writef_log(3, 1, "%s: open_%s not_ok", who, sms ? "smsfile" : "vocsmsfile");
        GwLogf(1, "%s: open_%s not ok\n", who, sms ? "smsfile" : "vocsmsfile");
        return 0;
    }
    if (*document == 0) {
        CLIENT* c = gw_a_clnt();
        int* made = c ? gw_a_ok(a_mk_dok_1(gw_user, c)) : nullptr;
        if (!made || !*made) {
            fclose(f);
            return 0;
        }
        *document = *made;
        GwLogf(3, "%s: new_pool_doc_id %ld\n", who, *document);
    }
    static char buf[16008];
    // State 1 acts as if white space had just been seen, which drops blanks at the start of the
    // message.
    int state = 1;
    long offset = 0;
    // Keeps voice blocks between 1 and 16000 bytes, within buf: 0 becomes 1 and 20000 becomes
    // 16000.
    long want = sms ? 16000 : std::min<long>(std::max<long>(block, 1), 16000);
    for (;;) {
        size_t got = fread(buf, 1, static_cast<size_t>(want), f);
        if (got > 0) {
            int n = static_cast<int>(got);
            if (sms) {
                n = compact_whites(buf, n, &state);
                // A short read means the last block, where a blank left at its end is dropped. In
                // earlier blocks it must stay, as it may separate two words.
                if (got < static_cast<size_t>(want) && state == 1 && n > 0) --n;
            }
            GwLogf(4, "%s: used l_ist: %ld \n", who, static_cast<long>(got));
            CLIENT* c = gw_a_clnt();
            a_put_pageb_i rq{};
            gw_copy(rq.userid, gw_user, 10);
            rq.faxid = static_cast<int>(*document);
            rq.page = 1;
            rq.pagecode = static_cast<short>(sms ? 16 : 4);
            // Blocks follow each other: a part file holds more than its
            // DOC_SIZE (SAP's line padding), so block k is not at k x 16000.
            rq.pos = static_cast<int>(offset);
            rq.lng = n;
            rq.data.page_dat_len = static_cast<u_int>(n);
            rq.data.page_dat_val = buf;
            bool_t* r = c ? gw_a_ok(a_put_pageb_1(&rq, c)) : nullptr;
            if (!r || !*r) {
                writef_log(3, 2, "%s: a_put_page not_ok", who);
                GwLogf(1, "%s: a_put_page not ok\n", who);
                fclose(f);
                return 0;
            }
            // Advances by the bytes stored, not the bytes read: an SMS block of 16000 compacted to
            // 15200 puts the next one at 15200, leaving no gap.
            offset += n;
        }
        // Only a full read goes on. A file of 32000 bytes read in blocks of 16000 needs a third
        // read, which returns 0 and sends nothing.
        if (got != static_cast<size_t>(want)) break;
    }
    fclose(f);
    writef_log(1, 2, "%s: %s ok", who, who);
    return 1;
}

} // namespace

// The page count is left untouched, since the text always goes to page 1.
int gw_sendsms(long* document, short*, const char* path) {
    return send_text_page("gw_sendsms", document, path, 16000, true);
}

// A null block means 16000; otherwise *block sets the read size, within the limits of
// send_text_page.
int gw_send_vocsms(long* document, short*, const char* path, long* block) {
    return send_text_page("gw_send_vocsms", document, path, block ? *block : 16000, false);
}
