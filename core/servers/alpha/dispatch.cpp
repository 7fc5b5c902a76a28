// The dispatch pass: the time-driven work of the server between requests.
// Each kind of work has its own due time, so an idle pass costs almost
// nothing, and the send-job scan is bounded by the dispatch budget.
#include <cstring>

#include "base/qxutil.h"
#include "base/timetext.h"
#include "datlib/dat_file.h"
#include "logins.h"
#include "proto/logclient.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

void make_dispatch_active(long now) {
    if (dispatch_active) return;
    dispatch_active = 1;
    minNextZeit = 0;
    nextlogcheck = now + 60;
    writelog("dispatch active");
}

// A send job in transmission, looked up by ERRSTAT.
bool job_in_transmission() {
    FileDes* f = SendFd;
    if (!f) return false;
    s_int(f, "ERRSTAT", 1, 2);
    s_long(f, "FAXID", 1, 0);
    return ReadGen(f, 6) == DAT_OK && l_int(f, "ERRSTAT", 1) == 2;
}

bool is_adm(const LoginEntry* e) {
    return strcmp(e->userid, "FAXADM") == 0;
}

} // namespace

void InitDispatch() {
    while (forward_list_pending())
        remove_first_forward();
}

void AlphaDispatch() {
    long now = jetzt();
    if (now >= pendingtime) HandleRunLevel();
    if (dispatch_active || stop_alpha) {
        if (!stop_alpha) {
            if (event_queue_count() > 0 && now >= nextprocevent) ProcessEvents(100);
            if (now >= minNextZeit) TriggerSendJobs(now);
            if (now >= nextlogcheck) LogCheck();
            if (now >= nextfscheck) FileSystemCheck();
        }
        if (forward_list_pending()) HandleForwarding();
        return;
    }
    if (now >= minNextZeit) {
        writelog("DISPATCH INACTIVE");
        write_log(2, 8, "$a_dispatch_deactivated:");
        minNextZeit = now + 600;
    }
}

long TriggerSendJobs(long now) {
    long spent = 0;
    speed_dispatch = 0;
    minNextZeit = NEVER;
    FileDes* f = SendFd;
    DatResult rc = DAT_OK;
    if (!f) return rc; // the tables are not open (start failed)
    while (true) {
        s_Char(f, "READY", 1, 'N');
        s_long(f, "NEXTZEIT", 1, 0);
        s_long(f, "FAXID", 1, 0);
        rc = ReadGen(f, 5);
        if (rc != DAT_OK) break;
        if (spent >= dispatch_limit) {
            minNextZeit = 0;
            break;
        }
        if (l_char(f, "READY", 1) != 'N') break;
        long next = l_long(f, "NEXTZEIT", 1);
        if (next > now) {
            if (next < minNextZeit) minNextZeit = next;
            break;
        }
        a_s_rec_new rec{};
        rec.vers = 1;
        db_get_a_s_rec_new(&rec);
        a_s_rec_v1& s = rec.a_s_rec_new_u.v1;
        long faxid = s.faxid;
        if (s.timeout < now) {
            spent++;
            s.nextzeit = static_cast<int>(NEVER);
            s.errstat = 4;
            db_put_a_s_rec_new(&rec);
            job_journal(faxid, s.userid, "$time %lu: $a_job_timeout_reached:: $time %lu:",
                        static_cast<unsigned long>(now), static_cast<unsigned long>(s.timeout));
            writelogf("TriggerSendJobs : (S,%ld) timeout", faxid);
            continue;
        }
        int e = s.errstat;
        if (e == 0 || e == 1 || e == 12 || e == 15) {
            writelogf("TriggerSendJobs : (S,%lu) ready for execution.",
                      static_cast<unsigned long>(faxid));
            char text[1024];
            snprintf(text, sizeof text, "(S,%lu) : ", static_cast<unsigned long>(faxid));
            bool handled = HandleRouting(&rec, text, sizeof text);
            writelog(text);
            if (handled) {
                spent += 2L * s.seiten + 10;
                speed_dispatch = 1;
                continue;
            }
        }
        e = s.errstat;
        if (e == 0 || e == 1 || e == 16 || e == 17) {
            if (s.nettype >= 1 && s.nettype <= 6) sendebereit |= 1ul << s.nettype;
            spent++;
            s.ready = true;
            my_strncpy(s.alphaid_xmt, localhostname(), 35);
            db_put_a_s_rec_new(&rec);
            writelogf("TriggerSendJobs : %lu immediate execution",
                      static_cast<unsigned long>(faxid));
        } else if (e == 2) {
            char text[1024];
            snprintf(text, sizeof text, "(S,%lu) : no answer from driver, ",
                     static_cast<unsigned long>(faxid));
            job_journal(faxid, s.userid, "$time %lu: $ES_9:", static_cast<unsigned long>(now));
            if (s.prio < 0) s.prio = static_cast<short>(-s.prio); // off the line

            set_finished_parameters(&rec, 9, true, text, sizeof text);
            writelog(text);
        } else {
            writelogf("TriggerSendJobs : prio > 0, (S,%lu) cannot understand nexttime",
                      static_cast<unsigned long>(faxid));
            s.nextzeit = static_cast<int>(NEVER);
            db_put_a_s_rec_new(&rec);
            speed_dispatch = 1;
        }
    }
    return rc;
}

void HandleRunLevel() {
    long now = jetzt();
    if (pendingrunlevel != runlevel)
        writelogf("HandleRunLevel : changing from %d to %d", runlevel, pendingrunlevel);
    runlevel = pendingrunlevel;
    pendingrunlevel = 0;
    pendingtime = NEVER;
    switch (runlevel) {
    case 1:
        writelog("server exit now");
        stop_alpha = 1;
        break;
    case 2:
        if (job_in_transmission()) {
            writelog("server shutdown requested, jobs still active");
            pendingrunlevel = 2;
            pendingtime = now + 60;
        } else {
            pendingrunlevel = 1;
            pendingtime = 0;
        }
        break;
    case 3:
    case 4: {
        int level = runlevel;
        long removed = 0;
        LoginEntry* e = login_list_head();
        while (!is_end_entry(e) && removed < 50) {
            if (is_adm(e)) {
                e = e->next;
                continue;
            }
            CreateLogoutMsgEvents(e, 0, 28);
            remove_loginentry(e);
            removed++;
        }
        if (removed == 50) {
            pendingrunlevel = level;
            pendingtime = 0;
        }
        writelogf("HandleRunLevel : %ld users logged out", removed);
        if (level == 3) {
            if (dispatch_active) {
                dispatch_active = 0;
                minNextZeit = 0;
                nextlogcheck = NEVER;
                writelog("dispatch inactive");
            }
        } else {
            make_dispatch_active(now);
        }
        break;
    }
    case 5:
        put_board(0, "FAXADM", "");
        make_dispatch_active(now);
        break;
    default:
        break;
    }
}

void LogCheck() {
    long now = jetzt();
    LoginEntry* e = login_list_head();
    if (is_end_entry(e)) {
        nextlogcheck = NEVER;
        return;
    }
    char value[81] = "", log[256] = "";
    get_config_cached("LOGTIMEOUT", 0, value, log, sizeof log);
    int hours = 0;
    if (!str2int(&hours, value) || hours <= 0) {
        if (debug_level > 4) writelog("LogCheck : 0 timed out logins deleted");
        return;
    }
    long limit = now - hours * 3600L;
    long first = limit + 3600;
    long second = limit + 600;
    int removed = 0;
    while (!is_end_entry(e) && removed < 10) {
        if (e->last < limit) {
            writelogf("login timed out (%s) : %ld", e->userid, loginid_derivative(e->loginid));
            remove_loginentry(e);
            removed++;
            continue;
        }
        if (e->last < first && e->warnings == 0) {
            e->warnings = 1;
            e->last = limit + 3600;
            writelogf("logout warning #1 for user %s", e->userid);
            CreateLogoutMsgEvents(e, 60, 27);
        } else if (e->last < second && e->warnings == 1) {
            e->warnings = 2;
            e->last = limit + 600;
            writelogf("logout warning #2 for user %s", e->userid);
            CreateLogoutMsgEvents(e, 10, 27);
        }
        e = e->next;
    }
    nextlogcheck = now + (removed == 10 ? 60 : 600);
    if (removed > 0 || debug_level > 4)
        writelogf("LogCheck : %d timed out logins deleted", removed);
}

void FileSystemCheck() {
    bool short_of_space = test_filesystem(".") != 0;
    if (short_of_space && !fswarning) {
        fswarning = 1;
        put_board(0, "SpaceMan", "$a_disk_space_low:");
        writelog("FileSystemCheck : disk space low");
    } else if (!short_of_space && fswarning) {
        fswarning = 0;
        put_board(0, "SpaceMan", "");
        writelog("FileSystemCheck : disk space again sufficient");
    }
    nextfscheck = jetzt() + 120;
}
