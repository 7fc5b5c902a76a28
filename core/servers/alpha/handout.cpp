// The hand-out of send jobs to the lines: the broker asks for the next
// ready jobs of a network type; each one is marked as in transmission with
// a deadline, its number mapped and checked, and admitted to its number's
// queue.  The line reports the result through the booking procedures.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "datlib/dat_file.h"
#include "numbers.h"
#include "procs.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

const char* or_default(const char* v) {
    return v && v[0] ? v : "default";
}

template <size_t N> void copy_to(char (&to)[N], const char* from) {
    my_strncpy(to, from, N - 1);
}

void write_send_par_to_log_new(const char* user, long faxid, long now, const SendPar& p) {
    job_journal(faxid, user,
                "$time %lu: $a_server.user_specific_send_par:", static_cast<unsigned long>(now));
    bool any = false;
    auto line = [&](const char* key, const std::string& v, const char* shown) {
        if (v.empty()) return;
        job_journal(faxid, user, "  $a_server.user_specific_%s: %s", key, shown);
        any = true;
    };
    line("headline", p.headline, p.headline.c_str());
    line("tsi", p.tsi, p.tsi.c_str());
    line("cpi", p.cpi, p.cpi.c_str());
    // The PIN code goes to the line only; every log shows "****".
    line("pincode", p.pincode, pin_shown(p.pincode));
    if (!any) job_journal(faxid, user, "  $a_server.send_par_default: ");
}

std::string adm_setting(const char* name) {
    char content[81] = "";
    if (get_usrconf("FAXADM", name, content) != 0) return "";
    return content;
}

enum class Step { none, went_on, added };

// One job for the list: added, cancelled, deferred or skipped (went_on),
// or none ready.
Step insert_next_sendjob_new(a_sendjob_ll*** tail, const char* lineid, int nettype, int request,
                             char* log, size_t logsize) {
    a_s_rec_new rec{};
    rec.vers = 1;
    int rc = get_next_sendjob_new(nettype, &rec);
    if (rc == 25) {
        logcat(log, logsize, "Nettype=%d removed from sendebereit ", nettype);
        return Step::none;
    }
    if (rc != 0) return Step::went_on;
    a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
    long faxid = s.faxid;
    long now = jetzt();
    short old_errstat = s.errstat;
    int old_istzeit = s.istzeit;
    s.prio = static_cast<short>(-s.prio);
    s.errstat = 2;
    s.istzeit = static_cast<int>(now);
    long deadline = now;
    if (request == 1)
        deadline = now + 3600 + 144L * s.seiten;
    else if (request == 2)
        deadline = now + 43200;
    else if (request == 3)
        deadline = now + 86400;
    s.nextzeit = static_cast<int>(deadline);
    copy_to(s.lineid_xmt, lineid);
    s.error_string[0] = '\0';
    copy_to(s.costunit_xmt, adm_setting("COSTUNIT").c_str());
    db_put_a_s_rec_new(&rec);

    char text[1024] = "";
    char tebu[31] = "", mapped[31] = "";
    bool cancel = false, defer = false;
    const char* number = s.empfnr;
    if (strcmp(s.userid, ".routing") == 0) {
        if (GetRouteTimeout(faxid) < now) {
            job_journal(faxid, s.userid,
                        "$time %lu: $a_dispatch.route_timeout:", static_cast<unsigned long>(now));
            cancel = true;
        }
    } else {
        int type = s.nettype;
        MapResult m = MapNumber(s.userid, s.empfnr, tebu, mapped, text, sizeof text, &type);
        if (m == MapResult::unreachable) {
            defer = true;
        } else if (m == MapResult::missing) {
            job_journal(faxid, s.userid,
                        "%s <- $a_dispatch.unknown_phonenumber_request_cancelled:", s.empfnr);
            cancel = true;
        } else {
            number = mapped;
            int zone = zone_of(type, mapped);
            if (zone == ZONE_UNKNOWN) {
                defer = true;
            } else if (!CheckZone(zone, text, sizeof text)) {
                zone_err_log_new(faxid, s.userid, s.empfnr, zone);
                cancel = true;
            }
        }
    }
    if (defer) {
        // omega could not be asked: the number is not known to be wrong, so
        // the job waits a minute instead of being cancelled.
        s.prio = static_cast<short>(-s.prio);
        s.errstat = old_errstat;
        s.istzeit = old_istzeit;
        s.nextzeit = static_cast<int>(now + 60);
        db_put_a_s_rec_new(&rec);
        job_journal(faxid, s.userid,
                    "$time %lu: $a_dispatch_postponed: $time %lu:", static_cast<unsigned long>(now),
                    static_cast<unsigned long>(now + 60));
        writelogf("send job (S,%ld) deferred (omega unreachable) %s", faxid, text);
        return Step::went_on;
    }
    if (cancel) {
        s.prio = static_cast<short>(-s.prio); // off the line again
        job_journal(faxid, s.userid, "$time %lu: $a_dispatch.sending_request_was_cancelled:",
                    static_cast<unsigned long>(now));
        set_finished_parameters(&rec, 4, true, text, sizeof text);
        writelogf("send job (S,%ld) cancelled %s", faxid, text);
        return Step::went_on;
    }
    if (serialize && !insert_job_new(&s, number)) {
        writelogf("send job (S,%ld) delayed (duplicate recipient) ", faxid);
        s.prio = static_cast<short>(-s.prio);
        if (s.errstat != 1) s.errstat = old_errstat;
        s.istzeit = old_istzeit;
        db_put_a_s_rec_new(&rec);
        return Step::went_on;
    }
    if (mapped[0]) {
        if (tebu[0])
            job_journal(faxid, s.userid, "  $a_dispatch.cooked_phonenumber: : %s => %s => %s",
                        s.empfnr, tebu, mapped);
        else
            job_journal(faxid, s.userid, "  $a_dispatch.cooked_phonenumber: : %s => %s", s.empfnr,
                        mapped);
    }
    job_journal(faxid, s.userid, "$time %lu: $a_dispatch.sending_via_line:: %s",
                static_cast<unsigned long>(now), lineid);
    SendPar p = get_send_par(faxid, s.userid);
    write_send_par_to_log_new(s.userid, faxid, now, p);
    char id[16];
    snprintf(id, sizeof id, "%ld", faxid);
    send_par_log(id, p.tsi.c_str(), p.headline.c_str(), p.cpi.c_str(), p.pincode.c_str());

    auto* node = static_cast<a_sendjob_ll*>(calloc(1, sizeof(a_sendjob_ll)));
    node->job.vers = 0;
    a_sendjob_v0& j = node->job.a_sendjob_u.v0;
    copy_srnew_to_sr(&rec, &j.s);
    j.s.prio = static_cast<short>(abs(j.s.prio));
    copy_to(j.s.empfnr, number);
    copy_to(j.alphaid, localhostname());
    copy_to(j.tsi, p.tsi.c_str());
    copy_to(j.headline, p.headline.c_str());
    copy_to(j.cpi, p.cpi.c_str());
    copy_to(j.pincode, p.pincode.c_str());
    **tail = node;
    *tail = &node->next;
    writelogf("driver transmission request (S,%ld) : %s", faxid, text);
    return Step::added;
}

} // namespace

int get_next_sendjob_new(int nettype, a_s_rec_new* rec) {
    if (debug_level > 9) WriteEntryPointLog("get_next_sendjob_new :");
    FileDes* f = SendFd;
    s_int(f, "NETTYPE", 1, nettype);
    s_Char(f, "READY", 1, 'J');
    s_int(f, "PRIO", 1, -32768);
    s_long(f, "NEXTZEIT", 1, 0);
    s_long(f, "FAXID", 1, 0);
    if (ReadGen(f, 4) != DAT_OK || l_char(f, "READY", 1) != 'J' ||
        l_int(f, "NETTYPE", 1) != nettype) {
        if (nettype >= 0 && nettype < 32) sendebereit &= ~(1ul << nettype);
        return 25;
    }
    if (debug_level > 9) writelog("found something, EC_NO_ERROR");
    rec->vers = 1;
    db_get_a_s_rec_new(rec);
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    long now = jetzt();
    char t1[ZEIT_LEN], t2[ZEIT_LEN];
    if (s.timeout < now) {
        s.nextzeit = static_cast<int>(NEVER);
        s.errstat = 4;
        db_put_a_s_rec_new(rec);
        job_journal(s.faxid, s.userid,
                    "$time %s: $a_job_timeout_reached: : $time %s:", ZeitString(now, t1),
                    ZeitString(s.timeout, t2));
        writelogf("get_next_sendjob : (S,%ld) timeout", static_cast<long>(s.faxid));
        return 74;
    }
    if (debug_level > 9) writelogf("nachtkz = %s", s.nachtkz ? "TRUE" : "FALSE");
    if (s.nachtkz) {
        long start = GetNightTimeWithMappingNew(s.userid, s.empfnr, s.nettype, now);
        if (start > now && start != NEVER) {
            s.nextzeit = static_cast<int>(now);
            db_put_a_s_rec_new(rec);
            // Storing moved NEXTZEIT to the start of the cheap period.
            a_s_rec_new again{};
            char msg[256] = "";
            long shown = start;
            if (db_attach_s_rec(s.faxid, "FAXADM", &again, msg, sizeof msg) == 0)
                shown = again.a_s_rec_new_u.v1.nextzeit;
            job_journal(s.faxid, s.userid,
                        "$time %s: $a_dispatch_postponed: $time %s:", ZeitString(now, t1),
                        ZeitString(shown, t2));
            return 34;
        }
    }
    return 0;
}

void zone_err_log_new(long faxid, const char* user, const char* dest, int zone) {
    if (zone >= 0) return;
    const char* why = zone == -4   ? "$a_dispatch.illegal_phonenumber_request_cancelled:"
                      : zone == -2 ? "$a_dispatch.incomplete_phonenumber_request_cancelled:"
                                   : "$a_dispatch.rejected_phonenumber_request_cancelled:";
    job_journal(faxid, user, "%s <- %s", dest, why);
}

void copy_srnew_to_sr(const a_s_rec_new* from, a_s_rec* to) {
    if (from->vers != 1) return;
    const a_s_rec_v1& f = from->a_s_rec_new_u.v1;
    memset(to, 0, sizeof *to);
    to->faxid = f.faxid;
    copy_to(to->userid, f.userid);
    to->prio = f.prio;
    to->status = f.status;
    to->seiten = f.seiten;
    copy_to(to->comment, f.comment);
    to->crezeit = f.crezeit;
    to->sollzeit = f.sollzeit;
    to->nachtkz = f.nachtkz;
    to->istzeit = f.istzeit;
    to->dauer = f.dauer;
    to->seitenok = f.seitenok;
    to->nextzeit = f.nextzeit;
    to->errstat = f.errstat;
    to->sollrepc = f.sollrepc;
    to->istrepc = f.istrepc;
    copy_to(to->empftsi, f.empftsi);
    copy_to(to->empfnr, f.empfnr);
    to->nettype = f.nettype;
    to->res = f.res;
}

void send_par_log(const char* faxid, const char* tsi, const char* headline, const char* cpi,
                  const char* pincode) {
    writelogf("(S,%s) : using tsi=%s, cpi=%s, pincode=%s", faxid, or_default(tsi), or_default(cpi),
              pincode && pincode[0] ? "set" : "default");
    writelogf("(S,%s) : using headline=%s", faxid, or_default(headline));
}

namespace alpha {

void* a_get_sendjob_ll_1_svc(void* argument, struct svc_req* request) {
    static a_get_sendjob_ll_o result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_get_sendjob_ll_o), reinterpret_cast<char*>(&result));
    memset(&result, 0, sizeof result);
    auto* in = static_cast<a_get_sendjob_ll_i*>(argument);
    const a_get_sendjob_ll_i_v0& q = in->a_get_sendjob_ll_i_u.v0;
    char text[2048];
    char line[11];
    copy_to(line, q.lineid);
    snprintf(text, sizeof text, "a_get_sendjob_ll (%d,%d,%ld,%d,%ld,%s) : ", in->vers, q.nettype,
             static_cast<long>(q.count), q.request, static_cast<long>(q.action),
             in->vers == 0 ? line : "");
    if (request != nullptr && !trusted(request, "a_get_sendjob_ll")) {
        result.retcode = 30;
        writelogf("%snot allowed", text);
        return &result;
    }
    if (serialize) check_job_list();
    long action = q.action;
    if (action & ((1 << 6) | (1 << 7))) {
        action &= ~((1 << 6) | (1 << 7));
        logcat(text, sizeof text, "%signoring DJT_SEND_NORMAL_NEW, DJT_SEND_FINE_NEW", "");
    }
    int nt = q.nettype;
    bool docs_bits = (action & ((1 << 3) | (1 << 4) | (1 << 8))) != 0;
    bool docs = (nt == 1 && (action & ((1 << 3) | (1 << 4)))) ||
                ((nt == 2 || nt == 4 || nt == 5 || nt == 6) && (action & (1 << 8)));
    bool commands = (action & (1 << 5)) != 0;
    short rc = 0;
    if (in->vers != 0) {
        logcat(text, sizeof text, "illegal version, ");
        rc = 23;
    } else if (docs_bits && (nt < 1 || nt > 6)) {
        logcat(text, sizeof text, "illegal nettype, ");
        rc = 24;
    } else if (q.request < 1 || q.request > 3) {
        logcat(text, sizeof text, "illegal request type, ");
        rc = 24;
    } else if (!legal_id_str(line)) {
        logcat(text, sizeof text, "illegal line id, ");
        rc = 24;
    } else if (!docs && !commands) {
        logcat(text, sizeof text, "no action requested, ");
        rc = 32;
    }
    if (rc == 0 && runlevel == 2) {
        logcat(text, sizeof text, "%s shutdown requested", "");
        rc = 28;
    }
    if (rc != 0) {
        result.retcode = rc;
        writelogf("%s%s", text, ok_string(0));
        return &result;
    }
    a_sendjob_ll** tail = &result.list;
    long max = q.count;
    long passes = 0;
    while (result.count < max && passes < dispatch_limit) {
        passes++;
        bool go_on = false;
        if (docs && nt >= 1 && nt <= 6 && (sendebereit & (1ul << nt))) {
            Step s = insert_next_sendjob_new(&tail, line, nt, q.request, text, sizeof text);
            if (s == Step::added) result.count++;
            go_on = s != Step::none;
        }
        if (commands && devad_commands_queued() && result.count < max &&
            insert_next_devad_command_new(&tail)) {
            result.count++;
            go_on = true;
        }
        if (!go_on) break;
    }
    if (result.count == 0) result.retcode = 25;
    writelogf("%s%d entries", text, result.count);
    return &result;
}

} // namespace alpha
