// pagebuild's calls to alpha: the user, the overlays of a page, the pool
// document and its pages, the journal and the send jobs.
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "base/timetext.h"
#include "bitmap/bm_barcode.h"
#include "clients/rpchandles.h"
#include "pagebuild/pagebuild.h"
#include "proto/alpha_clnt.h"
#include "proto/initapp.h"
#include "proto/omega.h"

namespace {

constexpr short POOL = 2;

void copy_field(char* dst, size_t size, const std::string& src) {
    size_t n = std::min(size - 1, src.size());
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
template <size_t N> void copy_field(char (&dst)[N], const std::string& src) {
    copy_field(dst, N, src);
}

std::string rpc_error(CLIENT* c, const char* proc) {
    char text[512];
    ClientRpcError(text, c, proc);
    return text;
}

[[noreturn]] void call_failed(PbRun& run, const char* proc, const char* printed) {
    std::string why = rpc_error(run.client, proc);
    pb_log(4, "$ps.rpc_call_failed: %s", why.c_str());
    fprintf(stderr, "rpc_call_failed: %s\n%s\n", printed, why.c_str());
    pb_fatal_exit(run);
}

std::string local_host() {
    char h[256] = "";
    gethostname(h, sizeof h - 1);
    return h;
}

// ORs a stored compressed page into the page at (x, y).
void merge_stored(Bitmap* page, const page_dat* data, int x, int y) {
    if (!data || data->page_dat_len == 0) return;
    auto* copy = static_cast<unsigned char*>(malloc(data->page_dat_len));
    if (!copy) return;
    memcpy(copy, data->page_dat_val, data->page_dat_len);
    CompBitmap* cbm = bm_CreateCompBitmapFromData(copy, data->page_dat_len);
    Bitmap* bm = cbm ? bm_CreateBitmapFromCompBitmap(cbm) : nullptr;
    if (bm)
        bm_MergeBitmap(page, x, y, bm);
    else
        pb_log(3, "$ps.bad_overlay:");
    bm_DeleteBitmap(bm);
    bm_DeleteCompBitmap(cbm);
}

void merge_paper(PbRun& run, Bitmap* page, long form) {
    a_get_inf_i in{};
    copy_field(in.userid, run.user);
    in.topf = POOL;
    in.faxid = static_cast<int>(form);
    a_get_inf_o* inf = a_get_inf_1(&in, pb_client(run));
    if (!inf) {
        pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_get_inf_1").c_str());
        return;
    }
    int code = inf->pageflags[0] & 1 ? 0 : inf->pageflags[0] & 2 ? 1 : -1;
    if (inf->count < 1 || code < 0) return;
    a_get_page_i g{};
    copy_field(g.userid, run.user);
    g.topf = POOL;
    g.faxid = static_cast<int>(form);
    g.page = 1;
    g.pagecode = static_cast<short>(code);
    page_dat* data = a_get_page_1(&g, pb_client(run));
    if (!data) {
        pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_get_page_1").c_str());
        return;
    }
    merge_stored(page, data, 0, 0);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(data));
}

void open_convlog(PbRun& run) {
    if (run.logname.empty() || run.convlog) return;
    run.convlog = fopen(run.logname.c_str(), "w");
    if (!run.convlog) {
        pb_log(4, "$ps.bad_logfile: %s", run.logname.c_str());
        fprintf(stderr, "bad_logfile: %s\n", run.logname.c_str());
        pb_fatal_exit(run);
    }
}

bool send_to(PbRun& run, const std::string& dest) {
    a_sende_i in{};
    copy_field(in.userid, run.user);
    in.poolfaxid = static_cast<int>(run.faxid);
    a_s_rec& s = in.s;
    copy_field(s.userid, run.user);
    if (run.priority == 0) run.priority = run.have_user_rec ? run.user_rec.prio : 0;
    long prio = run.priority * 32767 / 100;
    s.prio = static_cast<short>(prio < 1 ? 1 : prio > 32767 ? 32767 : prio);
    s.seiten = static_cast<short>(run.page_count);
    copy_field(s.comment, run.comment);
    long when = 0;
    std::string t = run.sendtime;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    if (t.empty() || !str2zeit(t.c_str(), &when)) when = 0;
    s.sollzeit = static_cast<int>(when);
    s.nachtkz = run.delayed != 0;
    s.sollrepc = static_cast<short>(std::max(run.error_retry, run.dial_retry));
    copy_field(s.empfnr, dest);
    s.nettype = run.telexmode ? 2 : run.sms ? 6 : run.voice ? 4 : 1;
    if (s.nettype == 1) s.res = run.send_resolution ? 1 : 2;
    int* id = a_sende_1(&in, pb_client(run));
    if (!id) call_failed(run, "a_sende_1", "a_sende");
    if (*id > 0 && run.convlog) {
        fprintf(run.convlog, "SENDID %d\n", *id);
        fflush(run.convlog);
    }
    if (*id == 0) {
        pb_log(3, "$ps.bad_send: $f:=%ld %s", run.faxid, dest.c_str());
        pb_journal(run, "$ps.bad_send: " + dest);
        return false;
    }
    pb_journal(run, "$ps.transmission_scheduled: $f:=" + std::to_string(*id) + " " + dest);
    ++run.jobs_created;
    return true;
}

bool send_to_group(PbRun& run, const std::string& group) {
    o_get_tgroupl_ll_i in{};
    copy_field(in.useru, run.user);
    copy_field(in.groupid, group);
    in.flag = FALSE;
    o_get_tgroupl_ll_o* out = a_get_tgroupl_ll_1(&in, pb_client(run));
    if (!out) call_failed(run, "a_get_tgroupl_ll_1", "a_get_tgroup_ll");
    std::vector<std::string> dests;
    for (o_tgroupl_ll* e = out->list; e; e = e->next)
        dests.push_back(std::string(e->rec.tbuchid) + ":" + e->rec.telid);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_o_get_tgroupl_ll_o), reinterpret_cast<char*>(out));
    bool good = true;
    for (auto& d : dests)
        good = send_to(run, d) && good;
    return good;
}

} // namespace

void pb_connect(PbRun& run) {
    InitApp(IAR_LOGO | IAR_CHANGELOGIN | IAR_USERNAME | IAR_LAMBDA_IMPLIED | IAR_LAMBDACLNT |
                IAR_ALPHACLNT,
            0, 0);
    if (!(iaState() & IAR_ALPHACLNT)) {
        clnt_pcreateerror(run.alphahost.c_str());
        pb_fatal_exit(run);
    }
    run.client = iaAlphaClnt();
    run.user = iaUserName();
    if (run.have_user_rec && run.user == run.user_rec.userid) return;
    str10 user;
    copy_field(user, run.user);
    a_user_rec* rec = a_get_user_1(user, pb_client(run));
    if (!rec) call_failed(run, "a_get_user_1", "a_get_user");
    if (rec->userid[0] == '\0') {
        pb_log(4, "$ps.bad_user: %s", run.user.c_str());
        fprintf(stderr, "bad_user: '%s'\n", run.user.c_str());
        pb_fatal_exit(run);
    }
    run.user_rec = *rec;
    run.have_user_rec = true;
}

void pb_overlays(PbRun& run, Bitmap* page) {
    if (run.barcode) {
        a_get_o_user_i in{};
        copy_field(in.alphaid, run.alphahost);
        copy_field(in.userid, run.user);
        o_user_rec* u = a_get_o_user_1(&in, pb_client(run));
        if (!u) {
            pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_get_o_user_1").c_str());
        } else if (u->barcode[0]) {
            const char* header =
                run.barcode_header.empty() ? nullptr : run.barcode_header.c_str();
            Bitmap* code = bm_CreateBarcodeBitmapFromString(u->barcode, header);
            if (code) {
                bm_MergeBitmap(page, static_cast<int>(run.barcode_x),
                               static_cast<int>(run.barcode_y), code);
                bm_DeleteBitmap(code);
            } else {
                pb_log(3, "$ps.bad_barcode: %s", u->barcode);
            }
        }
    }
    if (run.sign) {
        str10 user;
        copy_field(user, run.user);
        page_dat* sig = a_get_sig_1(user, pb_client(run));
        if (!sig) {
            pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_get_sig_1").c_str());
        } else {
            merge_stored(page, sig, static_cast<int>(run.sign_x), static_cast<int>(run.sign_y));
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_page_dat), reinterpret_cast<char*>(sig));
        }
    }
    if (run.paper != 0 && run.have_user_rec && run.user_rec.hinterg[run.paper] != 0)
        merge_paper(run, page, run.user_rec.hinterg[run.paper]);
    if (run.paperid != 0) merge_paper(run, page, run.paperid);
}

void pb_store_stored(PbRun& run, const unsigned char* data, long length, int code, long blocksize) {
    if (run.faxid == 0) {
        str10 user;
        copy_field(user, run.user);
        int* id = a_mk_dok_1(user, pb_client(run));
        if (!id) call_failed(run, "a_mk_dok_1", "a_mk_dok");
        if (*id == 0) {
            pb_log(4, "$ps.no_document_created: $u:=%s $h:=%s $a:=%s", run.user.c_str(),
                   local_host().c_str(), run.alphahost.c_str());
            fprintf(stderr, "ps.no_document_created: user=%s localhost=%s alphahost=%s\n",
                    run.user.c_str(), local_host().c_str(), run.alphahost.c_str());
            pb_fatal_exit(run);
        }
        run.faxid = *id;
        pb_journal(run, "$ps.document_created: $f:=" + std::to_string(run.faxid) + " $u:=" +
                            run.user + "\n  $h:=" + local_host() + " $a:=" + run.alphahost);
        open_convlog(run);
        if (run.convlog) {
            fprintf(run.convlog, "POOLID %ld\n", run.faxid);
            fflush(run.convlog);
        }
    }
    pb_store_part(run, data, length, code, blocksize);
}

void pb_attach(PbRun& run, long doc) {
    a_get_p_rec_i in{};
    copy_field(in.userid, run.user);
    in.faxid = static_cast<int>(doc);
    a_p_rec* rec = a_get_p_rec_1(&in, pb_client(run));
    if (!rec) {
        pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_get_p_rec_1").c_str());
        return;
    }
    if (rec->faxid == 0) {
        pb_log(3, "$ps.cant_append: $u:=%s $h:=%s $a:=%s faxid=%ld", run.user.c_str(),
               local_host().c_str(), run.alphahost.c_str(), doc);
        return;
    }
    int n = rec->seiten;
    for (int i = 1; i <= n; ++i) {
        a_ins_page_i ins{};
        copy_field(ins.userid, run.user);
        ins.faxid = static_cast<int>(run.faxid);
        ins.page = static_cast<short>(run.page_count + i);
        bool_t* ok = a_ins_page_1(&ins, pb_client(run));
        if (!ok || !*ok) call_failed(run, "a_ins_page_1", "a_ins_page");
        a_cp_page_i cp{};
        copy_field(cp.userid, run.user);
        cp.topf = POOL;
        cp.faxid = static_cast<int>(doc);
        cp.page = static_cast<short>(i);
        cp.destfaxid = static_cast<int>(run.faxid);
        cp.destpage = static_cast<short>(run.page_count + i);
        ok = a_cp_page_1(&cp, pb_client(run));
        if (!ok || !*ok) call_failed(run, "a_cp_page_1", "a_cp_page");
    }
    run.page_count += n;
}

void pb_journal(PbRun& run, const std::string& message) {
    std::string text = "$time " + std::to_string(time(nullptr)) + ": " + message;
    a_put_log_i in{};
    copy_field(in.userid, run.user);
    in.topf = POOL;
    in.faxid = static_cast<int>(run.faxid);
    in.text.text_len = static_cast<u_int>(text.size() + 1);
    in.text.text_val = text.data();
    bool_t* ok = a_put_log_1(&in, pb_client(run));
    if (!ok) {
        pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_put_log_1").c_str());
        fprintf(stderr, "rpc_call_failed: a_put_log\n");
    } else if (!*ok) {
        pb_log(3, "$ps.bad_put_log: $f:=%ld", run.faxid);
        fprintf(stderr, "bad_put_log: faxid=%ld\n", run.faxid);
    }
}

void pb_end_stored(PbRun& run) {
    if (!run.comment.empty()) {
        a_put_comment_i c{};
        copy_field(c.userid, run.user);
        c.topf = POOL;
        c.faxid = static_cast<int>(run.faxid);
        copy_field(c.comment, run.comment);
        if (!a_put_comment_1(&c, pb_client(run)))
            pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_put_comment_1").c_str());
    }
    a_put_bif_i b{};
    copy_field(b.userid, run.user);
    b.topf = POOL;
    b.faxid = static_cast<int>(run.faxid);
    b.bif = TRUE;
    if (!a_put_bif_1(&b, pb_client(run)))
        pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_put_bif_1").c_str());
    pb_journal(run, "$ps.document_completed:");
    run.jobs_created = 0;
    bool good = true;
    for (auto& p : run.phones)
        good = send_to(run, p) && good;
    for (auto& g : run.groups)
        good = send_to_group(run, g) && good;
    if (run.jobs_created > 0 && good) {
        pb_journal(run, "$ps.document_deleted:");
        a_del_dok_i d{};
        copy_field(d.userid, run.user);
        d.topf = POOL;
        d.faxid = static_cast<int>(run.faxid);
        d.delentry = TRUE;
        if (!a_del_dok_1(&d, pb_client(run)))
            pb_log(3, "$ps.rpc_call_failed: %s", rpc_error(run.client, "a_del_dok_1").c_str());
    }
    run.success = run.success && good;
}
