// Send-job submission and control: a pool or scratch document becomes a
// send job; users cancel, restart and change waiting jobs and set single
// status bits of their documents.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "completion.h"
#include "docs.h"
#include "procs.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/nettype.h"

namespace {

constexpr int BIT_COMPLETE = 1 << 6;
constexpr int BIT_BIF = 1 << 30;

bool transmitting(int errstat) {
    return errstat == 2 || errstat == 12 || errstat == 15;
}

void journal(long faxid, const char* user, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void journal(long faxid, const char* user, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Topf_Log(text, 0, user, faxid);
}

// The twenty fields that the older and the newer send record share.
template <class From, class To> void copy_common(const From& f, To* t) {
    memset(t, 0, sizeof *t);
    t->faxid = f.faxid;
    memcpy(t->userid, f.userid, sizeof t->userid);
    t->prio = f.prio;
    t->status = f.status;
    t->seiten = f.seiten;
    memcpy(t->comment, f.comment, sizeof t->comment);
    t->crezeit = f.crezeit;
    t->sollzeit = f.sollzeit;
    t->nachtkz = f.nachtkz;
    t->istzeit = f.istzeit;
    t->dauer = f.dauer;
    t->seitenok = f.seitenok;
    t->nextzeit = f.nextzeit;
    t->errstat = f.errstat;
    t->sollrepc = f.sollrepc;
    t->istrepc = f.istrepc;
    memcpy(t->empftsi, f.empftsi, sizeof t->empftsi);
    memcpy(t->empfnr, f.empfnr, sizeof t->empfnr);
    t->nettype = f.nettype;
    t->res = f.res;
}

// The new job before its first row: owner, resolution, priority on the
// user's scale, the reset result fields and the earliest time.
void prepare_s_rec_for_send(a_s_rec_v1* r, int selection, unsigned long used, const char* caller,
                            long maxprio, int pages) {
    if (debug_level > 9) writelogf("prepare_s_rec_for_send selection %d", selection);
    if (strcmp(caller, "FAXADM") != 0 || !r->userid[0]) my_strncpy(r->userid, caller, 10);
    if (r->res == 0 && (used == 1 || used == 2)) r->res = static_cast<int>(used);
    long prio = r->prio;
    long percent = (prio * 100 + 163) / 32767;
    long scaled = prio * maxprio / 32767;
    r->prio = static_cast<short>(scaled < 1 ? 1 : scaled);
    journal(r->faxid, r->userid, "  $send_job: : %ld, $prio: := %ld%% = %d",
            static_cast<long>(r->faxid), percent, r->prio);
    if (selection == 1) {
        r->charge_value = 0;
        r->charge_unit[0] = r->error_string[0] = r->alphaid_xmt[0] = r->costunit_xmt[0] = '\0';
        my_strncpy(r->alphaid_src, localhostname(), 35);
        my_strncpy(r->userid_src, r->userid, 10);
    }
    int status = r->status & (1 << 4);
    if (r->nettype == 2) status |= 1 << 7;
    if (r->nettype == 4) status |= 1 << 8;
    if (r->nettype == 6) status |= 1 << 10;
    r->status = status;
    r->seiten = static_cast<short>(pages);
    long now = jetzt();
    if (r->crezeit == 0) r->crezeit = static_cast<int>(now);
    if (r->sollzeit != 0)
        journal(r->faxid, r->userid,
                "  $desired_sending_time: : $time %lu:", static_cast<unsigned long>(r->sollzeit));
    long want = r->sollzeit < now ? now : r->sollzeit;
    if (selection == 1) r->ready = false;
    if (r->nachtkz)
        want = GetNightTimeWithMappingNew(r->userid, r->empfnr, r->nettype, want);
    else
        want = GetTimeWithRoutingDelayNew(r->userid, r->empfnr, r->nettype, r->status, want);
    r->sollzeit = static_cast<int>(want);
    r->istzeit = 0;
    r->dauer = 0;
    r->seitenok = 0;
    r->istrepc = 0;
    r->errstat = 0;
    if (r->sollrepc == 0) r->sollrepc = 8;
    r->empftsi[0] = '\0';
    r->nextzeit = r->sollzeit;
}

// The send document's files go with a failed submission: no files without
// their SEND row.
void drop_send_files(long faxid) {
    if (!del_dok(0, faxid, "")) writelogf("a_send_new : files of (S,%ld) left behind", faxid);
}

} // namespace

long dump_count = 100000;

bool check_pct(const uint32_t* words, int count, int nettype, char* log, size_t logsize,
               unsigned long* used) {
    *used = 0;
    uint32_t set;
    switch (nettype) {
    case 1:
        set = 0x3;
        break;
    case 2:
        set = 1u << 6;
        break;
    case 4:
        set = (1u << 4) | (1u << 14);
        break;
    case 5:
        set = 1u << 15;
        break;
    case 6:
        set = 1u << 16;
        break;
    default:
        logcat(log, logsize, "check_pct : illegal nettype (%d), ", nettype);
        return false;
    }
    if (count <= 0) return false;
    for (int i = 0; i < count; i++) {
        if (!(words[i] & set)) {
            logcat(log, logsize, "missing conversion for page %d, ", i + 1);
            return false;
        }
        *used |= words[i] & set;
    }
    if (debug_level > 6) writelogf("check_pct: usedCodes=%ld", static_cast<long>(*used));
    return true;
}

int set_finished_parameters(a_s_rec_new* rec, int errstat, bool write, char* log, size_t logsize) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    s.errstat = static_cast<short>(errstat);
    s.nextzeit = static_cast<int>(NEVER);
    // The new-item flag shows a failure, or a success the owner asked to
    // be told of.
    bool flag = errstat == 3 || errstat == 4 || errstat > 5 ||
                (errstat == 5 && (s.status & (1 << 4)));
    if (flag) {
        s.status |= BIT_BIF;
    } else if (s.status & BIT_BIF) {
        s.status &= ~BIT_BIF;
        note_bif(s.userid, 0, 0, 0);
    }
    s.status |= BIT_COMPLETE;
    // The job's number is free for the next job to it.
    if (serialize) delete_job(s.faxid);
    if (!write) return 0;
    if (db_put_a_s_rec_new(rec) != 0) {
        logcat(log, logsize, "error writing (S,%ld), ", static_cast<long>(s.faxid));
        return 10;
    }
    send_cp(rec);
    // Without a row of its own the owner has asked for nothing, but a job
    // routed in (owned by ".routing") must still answer its origin.
    a_user_rec owner{};
    char msg[256] = "";
    get_a_user(s.userid, &owner, msg, sizeof msg);
    sf_aktion(rec, &owner, "");
    CreateDocTopfEvents(s.userid, false, 0, s.faxid, OT_MODIFY);
    return 0;
}

namespace alpha {

void* a_send_new_1_svc(void* argument, struct svc_req* request) {
    static a_send_new_o result;
    memset(&result, 0, sizeof result);
    result.vers = 0;
    a_send_new_o_v0& out = result.a_send_new_o_u.v0;
    out.retcode = 34;
    auto* in = static_cast<a_send_new_i*>(argument);
    char text[1024];
    if (in->vers != 0 && in->vers != 1) {
        snprintf(text, sizeof text, "a_send_new (%d) : illegal selection, ", in->vers);
        out.retcode = 23;
        writelogf("%s%s", text, ok_string(0));
        return &result;
    }
    int sel = in->vers;
    const char* user = sel == 0 ? in->a_send_new_i_u.v0.userid : in->a_send_new_i_u.v1.userid;
    long pool = sel == 0 ? in->a_send_new_i_u.v0.poolfaxid : in->a_send_new_i_u.v1.poolfaxid;
    static a_s_rec_v1 rec;
    if (sel == 0)
        copy_common(in->a_send_new_i_u.v0.s, &rec);
    else
        rec = in->a_send_new_i_u.v1.s;
    if (pool != 0)
        snprintf(text, sizeof text, "a_send_new (%d,P,%ld) : ", sel, pool);
    else
        snprintf(text, sizeof text, "a_send_new (%.10s) : ", user);
    WriteEntryPointLog(text);
    a_p_rec prow{};
    o_user ou{};
    static uint32_t words[INF_MAX_PAGES];
    char inf[256];
    int n = 0;
    unsigned long used = 0;
    bool ok = acting(request, user, "a_send_new");
    if (!ok) out.retcode = 30;
    if (ok && pool != 0) {
        char why[256] = "";
        int rc = get_p_doc_new(user, pool, &prow, why, sizeof why);
        if (rc != 0) {
            logcat(text, sizeof text, "%s", rc == 29 ? "pool entry not found, " : why);
            out.retcode = static_cast<short>(rc);
            ok = false;
        }
    }
    if (ok && !get_o_user(localhostname(), user, &ou, text, sizeof text)) {
        out.retcode = 6;
        ok = false;
    }
    if (ok) {
        n = read_doc_list(2, pool, user, inf, words);
        if (n == 0) {
            logcat(text, sizeof text, "error : 0 pages, ");
            ok = false;
        } else if (pool != 0 && n != prow.seiten) {
            logcat(text, sizeof text, "number of pages inconsistent, ");
            out.retcode = 32;
            ok = false;
        }
    }
    if (ok && !check_pct(words, n, rec.nettype, text, sizeof text, &used)) {
        out.retcode = 75;
        ok = false;
    }
    long faxid = 0;
    if (ok) {
        faxid = get_next_Snr();
        rec.faxid = static_cast<int>(faxid);
    }
    if (ok && faxid <= 0) {
        logcat(text, sizeof text, "no send number, ");
        out.retcode = 10;
        faxid = 0;
        ok = false;
    }
    if (ok) {
        logcat(text, sizeof text, "S,%ld ", faxid);
        // The document's pages written in blocks are complete now.
        if (!sync_page_files()) logcat(text, sizeof text, "sync error, ");
        int count = n;
        static uint32_t copied[INF_MAX_PAGES];
        char sinf[256];
        bool whole = cp_dok(2, pool, user, &count, 0, faxid) &&
                     read_doc_list(0, faxid, user, sinf, copied) == n;
        for (int i = 0; whole && i < n; i++)
            if (copied[i] != words[i]) whole = false;
        if (!whole) {
            make_topf_inf_name(0, faxid, user, sinf);
            logcat(text, sizeof text, "error writing %s, ", sinf);
            out.retcode = 10;
            ok = false;
        }
    }
    if (ok) {
        int rc = add_send_par(in, faxid, user);
        if (rc != 0) {
            out.retcode = static_cast<short>(rc);
            ok = false;
        }
    }
    if (ok) {
        char what[16];
        snprintf(what, sizeof what, "%ld", pool);
        journal(faxid, user, "$time %lu: $a_sending_request_for_desktop_document: : %s, %s",
                static_cast<unsigned long>(jetzt()), pool != 0 ? what : user,
                utNtDesc(rec.nettype));
        prepare_s_rec_for_send(&rec, sel, used, user, ou.prio, n);
        int rc;
        if (sel == 0) {
            static a_s_rec old;
            copy_common(rec, &old);
            rc = db_put_a_s_rec_init(&old);
        } else {
            rc = db_put_a_s_rec_v1(&rec);
        }
        if (rc != 0) {
            logcat(text, sizeof text, "error writing SEND, ");
            out.retcode = 10;
            ok = false;
        }
    }
    if (ok) {
        out.faxid = static_cast<int>(faxid);
        CreateDocTopfEvents(rec.userid, false, 0, faxid, OT_ADD);
        logcat(text, sizeof text, "entered, ");
        journal(faxid, rec.userid,
                "  $earliest_sending_time: : $time %lu:", static_cast<unsigned long>(rec.sollzeit));
        out.retcode = 0;
    } else if (faxid != 0) {
        drop_send_files(faxid);
    }
    writelogf("%s%s", text, ok_string(ok));
    return &result;
}

void* a_sende_1_svc(void* argument, struct svc_req* request) {
    static int result;
    auto* in = static_cast<a_sende_i*>(argument);
    writelog("a_sende mapped to a_send_new");
    static a_send_new_i req;
    memset(&req, 0, sizeof req);
    req.vers = 0;
    memcpy(req.a_send_new_i_u.v0.userid, in->userid, sizeof in->userid);
    req.a_send_new_i_u.v0.poolfaxid = in->poolfaxid;
    req.a_send_new_i_u.v0.s = in->s;
    auto* r =
        static_cast<a_send_new_o*>(alpha::a_send_new_1_svc(static_cast<void*>(&req), request));
    result = r->a_send_new_o_u.v0.retcode == 0 ? r->a_send_new_o_u.v0.faxid : 0;
    return &result;
}

void* a_cancel_s_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_cancel_s_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_cancel_s (%ld) : ", static_cast<long>(in->faxid));
    static a_s_rec_new rec;
    memset(&rec, 0, sizeof rec);
    if (acting(request, in->userid, "a_cancel_s") &&
        db_attach_s_rec(in->faxid, in->userid, &rec, text, sizeof text) == 0) {
        a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
        long now = jetzt();
        if (transmitting(s.errstat)) {
            logcat(text, sizeof text, "transmission, cancel rejected, ");
            journal(s.faxid, s.userid,
                    "$time %lu: $a_cancel_not_possible_busy:", static_cast<unsigned long>(now));
            // No further attempt once this one ends.
            if (s.istrepc <= s.sollrepc) {
                if (s.istrepc < 1) s.istrepc = 1;
                s.sollrepc = s.istrepc;
                if (db_put_a_s_rec_new(&rec) == 0)
                    journal(s.faxid, s.userid, "$time %lu: $a_cancel_no_further_retries:",
                            static_cast<unsigned long>(now));
            }
        } else if (s.errstat == 5) {
            logcat(text, sizeof text, "transmission finished, cancel rejected, ");
        } else if (s.errstat == 4) {
            logcat(text, sizeof text, "already canceled, ");
            result = true;
        } else {
            logcat(text, sizeof text, "canceled, ");
            journal(s.faxid, s.userid, "$time %lu: $a_cancelled_by_user: : %s",
                    static_cast<unsigned long>(now), in->userid);
            result = set_finished_parameters(&rec, 4, true, text, sizeof text) == 0;
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_restart_s_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_restart_s_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_restart_s (%ld) : ", static_cast<long>(in->faxid));
    static a_s_rec s;
    memset(&s, 0, sizeof s);
    if (acting(request, in->userid, "a_restart_s") &&
        s_attach(in->faxid, in->userid, &s, text, sizeof text)) {
        if (transmitting(s.errstat)) {
            logcat(text, sizeof text, "transmission in progress, cannot be restarted, ");
        } else if (s.errstat == 5) {
            logcat(text, sizeof text, "transmission already finished, cannot be restarted, ");
        } else if (s.errstat == 0) {
            logcat(text, sizeof text, "idle job, restart rejected, ");
        } else if (s.seiten == 0) {
            logcat(text, sizeof text, "error : 0 pages, ");
        } else {
            long now = jetzt();
            s.errstat = 0;
            if (s.prio == 0) s.prio = 1;
            s.istrepc = 0;
            if (s.sollzeit < now + 60) s.sollzeit = static_cast<int>(now + 60);
            s.nextzeit = s.sollzeit;
            logcat(text, sizeof text, "restarted, ");
            journal(s.faxid, s.userid, "$time %ld: $a_restarted_by_user: : %s", now, in->userid);
            result = db_put_a_s_rec(&s) == 0;
        }
    }
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

} // namespace alpha

namespace {

// A change of a waiting job, on the older (a_s_rec) or the newer record.
// Answers 0, 30 (caller unknown to omega), 34 (busy or finished), 10.
template <class S, class R>
int change_job(S* rec, const R& req, bool newer, const char* caller, char* text, size_t size) {
    if (rec->errstat != 0 && rec->errstat != 1) {
        logcat(text, size, "cannot change busy or finished job, ");
        return 34;
    }
    long now = jetzt();
    journal(rec->faxid, rec->userid, "$time %ld:  $a_changed_by_user: %s : ", now, caller);
    S c = *rec;
    if (req.prio != 0) {
        long np = std::labs(static_cast<long>(req.prio));
        c.prio = static_cast<short>(np);
        if (np != std::labs(static_cast<long>(rec->prio))) {
            o_user ou{};
            if (!get_o_user(localhostname(), caller, &ou, text, size)) return 30;
            if (np > ou.prio) np = ou.prio;
            c.prio = static_cast<short>(np);
            journal(c.faxid, c.userid, "  $prio: := %ld", np);
        }
    }
    if (req.comment[0]) memcpy(c.comment, req.comment, sizeof c.comment);
    c.nachtkz = req.nachtkz;
    if (c.nachtkz != rec->nachtkz)
        journal(c.faxid, c.userid, "  $night: := $boolean_%d:", c.nachtkz ? 1 : 0);
    if (req.sollzeit != 0) {
        long t = c.nachtkz ? GetNightTimeWithMappingNew(c.userid, c.empfnr, c.nettype, req.sollzeit)
                           : GetTimeWithRoutingDelayNew(c.userid, c.empfnr, c.nettype, c.status,
                                                        req.sollzeit);
        if (t != rec->sollzeit)
            journal(c.faxid, c.userid,
                    "  $desired_sending_time: := $time %lu:", static_cast<unsigned long>(t));
        c.sollzeit = static_cast<int>(t);
    }
    c.nextzeit = c.sollzeit;
    if (req.sollrepc > 0) {
        if (req.sollrepc != rec->sollrepc)
            journal(c.faxid, c.userid, "  $allowed_dial_attempts: := %d", req.sollrepc);
        c.sollrepc = req.sollrepc;
    }
    c.res = req.res;
    if constexpr (requires { req.timeout; }) {
        if (req.timeout > 0) c.timeout = req.timeout;
    }
    (void)newer;
    *rec = c;
    return 0;
}

} // namespace

namespace alpha {

void* a_cha_s_rec_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    result = false;
    auto* in = static_cast<a_cha_s_rec_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text, "a_cha_s_rec (%ld) : ", static_cast<long>(in->faxid));
    static a_s_rec s;
    memset(&s, 0, sizeof s);
    if (acting(request, in->userid, "a_cha_s_rec") &&
        s_attach(in->faxid, in->userid, &s, text, sizeof text) &&
        change_job(&s, *in, false, in->userid, text, sizeof text) == 0)
        result = db_put_a_s_rec(&s) == 0;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

void* a_cha_s_rec_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* in = static_cast<a_cha_s_rec_new_i*>(argument);
    char text[1024];
    if (in->vers != 1) {
        snprintf(text, sizeof text, "a_cha_s_rec_new (%d) : illegal selection", in->vers);
        writelog(text);
        result = 23;
        return &result;
    }
    const a_cha_s_rec_i_v1& q = in->a_cha_s_rec_new_i_u.v1;
    snprintf(text, sizeof text, "a_cha_s_rec_new (%d,%ld%s) : ", in->vers,
             static_cast<long>(q.faxid), "");
    static a_s_rec_new rec;
    memset(&rec, 0, sizeof rec);
    if (!acting(request, q.userid, "a_cha_s_rec_new")) {
        result = 30;
    } else {
        result = static_cast<short>(db_attach_s_rec(q.faxid, q.userid, &rec, text, sizeof text));
        if (result == 0)
            result = static_cast<short>(
                change_job(&rec.a_s_rec_new_u.v1, q, true, q.userid, text, sizeof text));
        if (result == 0 && db_put_a_s_rec_new(&rec) != 0) result = 10;
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

void* a_exc_status_1_svc(void* argument, struct svc_req* request) {
    static a_exc_status_o result;
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_exc_status_i*>(argument);
    char text[1024];
    snprintf(text, sizeof text,
             "a_exc_status (%c,%ld,%d,%c) : ", topf_char(in->topf) ? topf_char(in->topf) : '?',
             static_cast<long>(in->faxid), in->statusbit, in->flag ? 'J' : 'N');
    static Doc d;
    d = Doc{};
    if (in->statusbit < 0 || in->statusbit > 10) {
        logcat(text, sizeof text, "illegal status flag, ");
        result.retcode = 24;
    } else if (in->topf < 0 || in->topf > 2) {
        logcat(text, sizeof text, "illegal store, ");
        result.retcode = 24;
    } else if (in->faxid == 0) {
        // The scratch document has no row to hold status bits.
        logcat(text, sizeof text, "no document row, ");
        result.retcode = 29;
    } else if (!acting(request, in->userid, "a_exc_status")) {
        result.retcode = 30;
    } else {
        result.retcode =
            static_cast<short>(open_doc(&d, in->topf, in->faxid, in->userid, Access::write,
                                        "document not found, ", text, sizeof text));
    }
    if (result.retcode == 0) {
        int bit = 1 << in->statusbit;
        int st = d.status();
        result.oldflag = (st & bit) != 0;
        logcat(text, sizeof text, "%c, ", result.oldflag ? 'J' : 'N');
        if (result.oldflag != in->flag) {
            d.set_status(in->flag ? st | bit : st & ~bit);
            if (write_row(&d) != 0) result.retcode = 10;
        }
    }
    writelogf("%s%s", text, ok_string(result.retcode == 0));
    return &result;
}

void* a_dump_job_list_1_svc(void* argument, struct svc_req*) {
    static char dummy;
    long max = *static_cast<int*>(argument);
    dump_count = max == 0 ? 100000 : max;
    FILE* f = fopen("dump_job_list", "w");
    if (!f) {
        writelogf("can't write dump_job_list, errno=%d", errno);
    } else {
        dump_job_list(f);
        fclose(f);
    }
    writelogf("a_dump_job_list %ld", max);
    return &dummy;
}

} // namespace alpha
