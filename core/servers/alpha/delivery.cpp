// Delivery of a send job to a user of the system: no line dials, the pages
// go through the transfer spool as a received document of the user that
// omega's incoming routing names for the number, and the job is booked as
// a line would book it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "proto/logclient.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"

namespace {

template <size_t N> void copy_to(char (&to)[N], const char* from) {
    my_strncpy(to, from, N - 1);
}

// The station id the job shows: on this host the target user's TSI entry,
// else the number in angle brackets.
void target_tsi(a_s_rec_v1& s, const o_apply_route_new_o_v0& route, const char* number) {
    char tsi[81] = "";
    const char* user = route.userid[0] ? route.userid : route.groupid;
    if (strcmp(route.alphaid, localhostname()) == 0 && get_usrconf(user, "TSI", tsi) == 0 && tsi[0])
        copy_to(s.empftsi, tsi);
    else
        snprintf(s.empftsi, sizeof s.empftsi, "<%.18s>", number);
}

// The control file of kind "empfang" under the temporary name: false when
// it could not be written whole.
bool write_empfang(const char* path, const a_s_rec_v1& s, const char* number, long now) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    SendPar par = get_send_par(s.faxid, s.userid);
    unsigned long flags = (static_cast<unsigned long>(s.status) & 0x780ul) | 0x40ul;
    fprintf(f, "%s\nalpha\n\nempfang\n\n", localhostname());
    fprintf(f, "%lx\n%d\n%d\n", flags, 5, s.seiten);
    fprintf(f, "<<< %s@%s\n%s\n0\n%s\n%ld\n", s.userid, localhostname(), par.tsi.c_str(), number,
            now);
    bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
    return fclose(f) == 0 && ok;
}

// Copies the job into the spool under nr with its control file; false
// (with nothing left in the spool) when a step failed.
bool spool_job(const a_s_rec_v1& s, long nr, const char* number, long now, char* text,
               size_t size) {
    char dir[256], name[128], base[512];
    topf_pfad(dir, 3);
    a_long2fn(3, nr, name);
    snprintf(base, sizeof base, "%s%s", dir, name);
    int count = s.seiten;
    if (!cp_dok(0, s.faxid, s.userid, &count, 3, nr)) {
        logcat(text, size, "cannot copy the document, ");
        del_dok(3, nr, s.userid);
        return false;
    }
    char log[256];
    make_topf_log_name(3, nr, s.userid, log);
    unlink(log);
    char line[128];
    snprintf(line, sizeof line, "$time %lu: $a_dispatch.internal_send",
             static_cast<unsigned long>(now));
    Topf_Log(line, 3, s.userid, nr);
    std::string tmp = std::string(base) + ".tmp", kom = std::string(base) + ".kom";
    bool ok = true;
    if (!write_empfang(tmp.c_str(), s, number, now)) {
        logcat(text, size, "cannot create %s.tmp, ", base);
        ok = false;
    } else if (rename(tmp.c_str(), kom.c_str()) != 0) {
        logcat(text, size, "error moving %s.tmp -> %s.kom, ", base, base);
        ok = false;
    }
    if (!ok) {
        // Pages without a control file would lie in the spool for ever.
        unlink(tmp.c_str());
        del_dok(3, nr, s.userid);
        writef_log(3, 8, "alpha: control file %s.kom for (S,%ld) not written", base,
                   static_cast<long>(s.faxid));
        return false;
    }
    logcat(text, size, "gamma(%s) -> %s, ", name, localhostname());
    return true;
}

} // namespace

void SendInternal(a_s_rec_new* rec, const char* mapped, long now) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    const char* number = mapped[0] ? mapped + 1 : mapped;
    char text[2048];
    snprintf(text, sizeof text, "SendInternal (%s) : ", number);
    o_apply_route_new_o_v0 route{};
    bool target =
        apply_route("", number, &route, text, sizeof text) && (route.userid[0] || route.groupid[0]);
    long nr = Nue_Nr();
    bool delivered = false;
    char line[128];
    if (nr < 0) {
        logcat(text, sizeof text, "nue error, ");
        s.errstat = 1;
        s.istzeit = static_cast<int>(now);
        s.seitenok = 0;
        s.empftsi[0] = '\0';
        // Not stored here: the report below books the attempt, and as a
        // new attempt it gets the next try of the busy sequence rather than
        // one at once that would use up every attempt in this pass.
        s.istrepc++;
        job_journal(s.faxid, s.userid, "$time %lu: $a_dispatch.internal_send_failed:",
                    static_cast<unsigned long>(now));
    } else if (target) {
        s.errstat = 5;
        s.istzeit = static_cast<int>(now);
        s.seitenok = s.seiten;
        target_tsi(s, route, number);
        s.istrepc++;
        db_put_a_s_rec_new(rec);
        job_journal(s.faxid, s.userid,
                    "$time %lu: $a_dispatch.internal_send:", static_cast<unsigned long>(now));
        delivered = spool_job(s, nr, number, now, text, sizeof text);
    } else {
        logcat(text, sizeof text, "no internal target, ");
    }
    if (delivered) {
        set_finished_parameters(rec, 5, false, text, sizeof text);
    } else if (nr >= 0) {
        snprintf(line, sizeof line,
                 "$time %lu: $a_dispatch.internal_send_failed:", static_cast<unsigned long>(now));
        Topf_Log(line, 0, s.userid, s.faxid);
        set_finished_parameters(rec, 4, false, text, sizeof text);
    } else if (s.istrepc >= s.sollrepc) {
        set_finished_parameters(rec, 3, false, text, sizeof text);
    }
    logcat(text, sizeof text, "%s", ok_string(delivered));

    // Booked as the report of a line.
    a_put_s_stat_i_v1 r = report_of(s);
    char report[2048];
    snprintf(report, sizeof report, "a_put_s_stat_new (1,%ld,%d) : ", static_cast<long>(s.faxid),
             s.errstat);
    int rc = book_s_stat(&r, report, sizeof report);
    writelogf("%s%s", report, ok_string(rc == 0));
    char msg[256] = "";
    db_attach_s_rec(s.faxid, "FAXADM", rec, msg, sizeof msg);
    writelog(text);
}
