// The booking of a line's report on a send attempt: times, pages, charges,
// the retry of a busy number or an error, the repetition limit, the remote
// station id with the phone book and the reply addresses, and the finish.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "logins.h"
#include "numbers.h"
#include "procs.h"
#include "proto/logclient.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/srvreg.h"

namespace {

constexpr int BIT_BIF = 1 << 30;

template <size_t N> void copy_to(char (&to)[N], const char* from) {
    my_strncpy(to, from, N - 1);
}

bool finished(int errstat, int status) {
    return errstat == 3 || errstat == 4 || errstat > 5 || (errstat == 5 && (status & (1 << 4)));
}

// The station id without control characters and trailing blanks.
std::string clean_tsi(const char* tsi, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && tsi[i]; i++)
        if (!iscntrl(static_cast<unsigned char>(tsi[i]))) out += tsi[i];
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Whether the caller is the host of the line: this host (loopback too)
// for this host's lines, else one of the line host's addresses.
bool caller_is_line_host(struct svc_req* request, const char* host) {
    uint32_t caller = 0;
    if (strcmp(host, localhostname()) == 0)
        return caller_ipv4(request, &caller) && address_of_this_host(caller);
    return srv_caller_is_host(request, host);
}

// The host of a line from omega's line record, kept for a minute: every
// report of the line asks for it.
bool line_host(const char* lineid, std::string* host) {
    struct Known {
        std::string host;
        long until;
    };
    static std::unordered_map<std::string, Known> known;
    long now = jetzt();
    auto it = known.find(lineid);
    if (it != known.end() && it->second.until > now) {
        *host = it->second.host;
        return true;
    }
    o_faxl_new line{};
    char log[512] = "";
    if (!get_faxl_new(lineid, &line, log, sizeof log)) return false;
    *host = line.vers == 1 ? line.o_faxl_new_u.v1.thetaid : line.o_faxl_new_u.v0.thetaid;
    known[lineid] = Known{*host, now + 60};
    return true;
}

void record_station(const a_s_rec_v1& s, const std::string& tsi) {
    const char* dest = s.empfnr;
    std::string phone = dest;
    if (!(dest[0] == '+' || isdigit(static_cast<unsigned char>(dest[0])))) {
        std::string book = "common", entry = dest;
        if (const char* colon = strchr(dest, ':')) {
            book.assign(dest, static_cast<size_t>(colon - dest));
            entry = colon + 1;
        }
        char text[1024];
        snprintf(text, sizeof text, "update tebul (%s) : ", dest);
        o_tebul t{};
        if (!get_tebul("FAXADM", book.c_str(), entry.c_str(), &t, text, sizeof text)) {
            logcat(text, sizeof text, "entry not found, ");
            writelog(text);
        } else {
            if (tsi != t.tsi) {
                job_journal(s.faxid, s.userid, "  $a_put_s_stat.update_tele: (%s:%s) %s->%s",
                            book.c_str(), entry.c_str(), t.tsi, tsi.c_str());
                copy_to(t.tsi, tsi.c_str());
                logcat(text, sizeof text, "%s",
                       put_tebul(localhostname(), "FAXADM", &t, text, sizeof text) ? "ok"
                                                                                   : "cannot save");
            } else {
                logcat(text, sizeof text, "unchanged");
            }
            writelog(text);
            phone = t.phone;
            char ref[32];
            snprintf(ref, sizeof ref, "%s:%s", book.c_str(), entry.c_str());
            snprintf(text, sizeof text, "update reply address (%s,%s) : ", ref, tsi.c_str());
            bool ok = put_reply_addr(s.nettype, tsi.c_str(), s.userid, localhostname(), ref,
                                     phone.c_str(), 0, text, sizeof text);
            logcat(text, sizeof text, "%s", ok ? "ok" : "unchanged");
            writelog(text);
        }
    }
    char text[1024];
    snprintf(text, sizeof text, "update reply address (%s,%s) : ", phone.c_str(), tsi.c_str());
    bool ok =
        put_reply_addr(s.nettype, tsi.c_str(), "", "", "", phone.c_str(), 0, text, sizeof text);
    logcat(text, sizeof text, "%s", ok ? "ok" : "unchanged");
    writelog(text);
}

long cheap(const a_s_rec_v1& s, long t) {
    return s.nachtkz ? GetNightTimeWithMappingNew(s.userid, s.empfnr, s.nettype, t) : t;
}

// Checks a line's report before it is booked: 0, or the status refused.
int check_report(struct svc_req* request, const a_put_s_stat_i_v1& r, const char* procedure,
                 char* text, size_t size) {
    if (request != nullptr && !trusted(request, procedure)) return 30;
    if (r.errstat < 0 || r.errstat > 17) {
        logcat(text, size, "illegal error state, ");
        return 24;
    }
    a_s_rec_new rec{};
    char msg[256] = "";
    if (db_attach_s_rec(r.faxid, "FAXADM", &rec, msg, sizeof msg) != 0) {
        logcat(text, size, " entry not found, ");
        return 25;
    }
    const a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    // Only a job in transmission is booked, and only from the host of the
    // line that has it: a late or forged report must not send a finished
    // job again or run its finishing actions twice.
    bool from_line = false;
    if ((s.errstat == 2 || s.errstat == 12 || s.errstat == 15) && request == nullptr) {
        // The server itself: a job of its own line, or a routed job whose
        // reply came back from the server that sent it.
        from_line = true;
    } else if (s.errstat == 2) {
        std::string host;
        if (s.lineid_xmt[0] && line_host(s.lineid_xmt, &host))
            from_line = caller_is_line_host(request, host.c_str());
    }
    if (!from_line) {
        logcat(text, size, "job not in transmission by the caller's line, ");
        writef_log(3, 8, "alpha: %s for (S,%ld) refused to %s", procedure,
                   static_cast<long>(r.faxid), srv_caller_text(request));
        return 25;
    }
    return 0;
}

} // namespace

a_put_s_stat_i_v1 report_of(const a_s_rec_v1& s) {
    a_put_s_stat_i_v1 r{};
    r.faxid = s.faxid;
    r.status = s.status;
    r.istzeit = s.istzeit;
    r.dauer = s.dauer;
    r.seitenok = s.seitenok;
    r.errstat = s.errstat;
    r.istrepc = s.istrepc;
    copy_to(r.empftsi, s.empftsi);
    copy_to(r.charge_unit, s.charge_unit);
    r.charge_value = s.charge_value;
    copy_to(r.error_string, s.error_string);
    r.retry_delay = FALSE;
    return r;
}

int book_s_stat(const a_put_s_stat_i_v1* r, char* text, size_t size) {
    a_s_rec_new rec{};
    char msg[256] = "";
    if (db_attach_s_rec(r->faxid, "FAXADM", &rec, msg, sizeof msg) != 0) {
        logcat(text, size, " entry not found, ");
        return 25;
    }
    a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    long now = jetzt();
    int old_istrepc = s.istrepc;
    // The report takes the job off the line: its priority is positive
    // again, or the next hand-out would turn it round.
    if (s.prio < 0) s.prio = static_cast<short>(-s.prio);
    s.istzeit = r->istzeit;
    s.dauer = r->dauer;
    s.seitenok = r->seitenok;
    s.errstat = r->errstat;
    if (r->istrepc != 0) s.istrepc = r->istrepc;
    std::string tsi = clean_tsi(r->empftsi, sizeof r->empftsi);
    if (!s.empftsi[0] && !tsi.empty()) logcat(text, size, "%s, ", tsi.c_str());
    copy_to(s.empftsi, tsi.c_str());
    copy_to(s.error_string, r->error_string);
    if (r->retry_delay) s.nextzeit = static_cast<int>(now + 600);

    char unit[11];
    copy_to(unit, r->charge_unit);
    job_journal(s.faxid, s.userid, "$time %lu: charge units: %lu [%s], %lu [%s]",
                static_cast<unsigned long>(now), static_cast<unsigned long>(s.charge_value),
                s.charge_unit, static_cast<unsigned long>(r->charge_value), unit);
    if (s.charge_value == 0) copy_to(s.charge_unit, unit);
    if (strcmp(s.charge_unit, unit) != 0) {
        writelogf("(S,%ld) units \"%s\" and \"%s\" incompatible", static_cast<long>(s.faxid),
                  s.charge_unit, unit);
        job_journal(s.faxid, s.userid,
                    "$time %lu: $a_put_s_stat.incompatible_charge_units: %lu [%s], %lu [%s]",
                    static_cast<unsigned long>(now), static_cast<unsigned long>(s.charge_value),
                    s.charge_unit, static_cast<unsigned long>(r->charge_value), unit);
        copy_to(s.charge_unit, "INCOMPAT");
        s.charge_value = 0;
    } else {
        s.charge_value += r->charge_value;
    }

    char when[ZEIT_LEN];
    bool grew = s.istrepc > old_istrepc;
    if (r->errstat == 0 || r->errstat == 1) {
        if (s.istrepc >= s.sollrepc) {
            s.errstat = 3;
            logcat(text, size, "repetition limit, ");
        } else if (grew) {
            s.nextzeit = static_cast<int>(cheap(s, nexttime(s.istrepc, 0)));
            logcat(text, size, "busy, %d. attempt to connect : %s, ", s.istrepc + 1,
                   ZeitString(s.nextzeit, when));
        } else {
            s.nextzeit = r->errstat == 0 ? s.sollzeit : static_cast<int>(now);
        }
    } else if (r->errstat >= 6 && r->errstat <= 10) {
        job_journal(s.faxid, s.userid, "localhostname(),pasr_v1->alphaid_xmt : %s,%s",
                    localhostname(), s.alphaid_xmt);
        char value[81] = "", log[256] = "";
        get_config_cached("ERR2BUSY", 0, value, log, sizeof log);
        int n = 0;
        if (strcmp(s.alphaid_xmt, localhostname()) == 0 && str2int(&n, value) && n > 0 &&
            old_istrepc + n < s.sollrepc) {
            s.istrepc = static_cast<short>(old_istrepc + n);
            s.nextzeit = static_cast<int>(cheap(s, nexttime(s.istrepc / n, 0)));
            logcat(text, size, "error, %d. attempt to connect : %s, ", s.istrepc + 1,
                   ZeitString(s.nextzeit, when));
            job_journal(s.faxid, s.userid, "$time %lu: $a_put_s_stat.retry_after_error: : $ES_%lu:",
                        static_cast<unsigned long>(now), static_cast<unsigned long>(r->errstat));
            job_journal(s.faxid, s.userid, "  $earliest_sending_time: : $time %lu:",
                        static_cast<unsigned long>(s.nextzeit));
            s.errstat = 1;
        }
    }

    bool done = finished(s.errstat, s.status | r->status);
    if ((s.status & BIT_BIF) && !done) note_bif(s.userid, 0, 0, 0);
    s.status |= r->status;
    s.status = done ? (s.status | BIT_BIF) : (s.status & ~BIT_BIF);
    if (s.errstat <= 2) {
        if (serialize && s.errstat <= 1) {
            long next = s.nextzeit;
            update_job(s.faxid, &next, s.errstat == 1 && grew);
            s.nextzeit = static_cast<int>(next);
        }
        if (db_put_a_s_rec_new(&rec) != 0)
            logcat(text, size, "error writing (S,%ld), ", static_cast<long>(s.faxid));
        CreateDocTopfEvents(s.userid, false, 0, s.faxid, OT_MODIFY);
        return 0;
    }
    if (tsi.size() > 5 || tsi[0] == '<') record_station(s, tsi);
    set_finished_parameters(&rec, s.errstat, true, text, size);
    return 0;
}

namespace alpha {

void* a_put_s_stat_new_1_svc(void* argument, struct svc_req* request) {
    static short result;
    auto* in = static_cast<a_put_s_stat_new_i*>(argument);
    const a_put_s_stat_i_v1& r = in->a_put_s_stat_new_i_u.v1;
    char text[2048];
    snprintf(text, sizeof text, "a_put_s_stat_new (%d,%ld,%d) : ", in->vers,
             in->vers == 1 ? static_cast<long>(r.faxid) : 0L, in->vers == 1 ? r.errstat : 0);
    if (in->vers != 1) {
        result = 23;
    } else {
        result =
            static_cast<short>(check_report(request, r, "a_put_s_stat_new", text, sizeof text));
        if (result == 0) result = static_cast<short>(book_s_stat(&r, text, sizeof text));
    }
    writelogf("%s%s", text, ok_string(result == 0));
    return &result;
}

void* a_put_s_stat_1_svc(void* argument, struct svc_req* request) {
    static bool_t result;
    auto* in = static_cast<a_put_s_stat_i*>(argument);
    a_put_s_stat_i_v1 r{};
    r.faxid = in->faxid;
    r.status = in->status;
    r.istzeit = in->istzeit;
    r.dauer = in->dauer;
    r.seitenok = in->seitenok;
    r.errstat = in->errstat;
    r.istrepc = in->istrepc;
    memcpy(r.empftsi, in->empftsi, sizeof r.empftsi);
    char text[2048];
    snprintf(text, sizeof text, "a_put_s_stat (%ld) : mapped to a_put_s_stat_new ",
             static_cast<long>(in->faxid));
    int rc = check_report(request, r, "a_put_s_stat", text, sizeof text);
    if (rc == 0) rc = book_s_stat(&r, text, sizeof text);
    result = rc == 0;
    writelogf("%s%s", text, ok_string(result));
    return &result;
}

} // namespace alpha
