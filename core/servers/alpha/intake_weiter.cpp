// The sets that alpha servers send each other: a document forwarded from
// another alpha ("weiter"), a routed send job ("routing", or "weiter" for
// the user ".routing"), and the replies that carry a routed job's result
// back to where it started ("reply_pass" on the way, "reply_dest" there).
#include <cstring>

#include "base/qxutil.h"
#include "completion.h"
#include "intake.h"
#include "procs.h"
#include "proto/alpha_text.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"

namespace {

template <size_t N> void copy_field(char (&to)[N], const char (&from)[N]) {
    memcpy(to, from, N);
    to[N - 1] = '\0';
}

// A forwarded send job under a new number; the owner's actions once its
// pages are here.
int forward_send(IntakeSet* set, a_s_rec_new* rec) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    s.faxid = static_cast<int>(get_next_Snr());
    s.status |= static_cast<int>(INTAKE_COMPLETE);
    if (db_put_a_s_rec_new(rec) != 0) {
        set->logf("error writing (S,%ld), ", static_cast<long>(s.faxid));
        return INTAKE_ERROR;
    }
    set->logf("forward -> %c,%ld, ", topf_char(0), static_cast<long>(s.faxid));
    int result = intake_move_files(set, 0, s.faxid) ? INTAKE_TAKEN : INTAKE_ERROR;
    a_user_rec row;
    if (intake_user(set, s.userid, &row, false)) sf_aktion(rec, &row, "");
    CreateDocTopfEvents(s.userid, false, 0, s.faxid, OT_ADD);
    return result;
}

int forward_received(IntakeSet* set, a_e_rec_new* rec) {
    a_e_rec_v1& e = rec->a_e_rec_new_u.v1;
    e.faxid = static_cast<int>(get_next_Enr());
    e.status |= static_cast<int>(INTAKE_COMPLETE);
    a_user_rec row;
    bool known = intake_user(set, e.userid, &row, true);
    if (db_put_a_e_rec(rec) != 0) {
        set->logf("error writing (E,%ld), ", static_cast<long>(e.faxid));
        return INTAKE_ERROR;
    }
    set->logf("forward -> %c,%ld, ", topf_char(1), static_cast<long>(e.faxid));
    int result = intake_move_files(set, 1, e.faxid) ? INTAKE_TAKEN : INTAKE_ERROR;
    if (known) e_aktion(rec, &row, "");
    CreateDocTopfEvents(e.userid, false, 1, e.faxid, OT_ADD);
    return result;
}

int forward_pool(IntakeSet* set, a_p_rec* p) {
    p->faxid = static_cast<int>(get_next_Pnr());
    p->status |= static_cast<int>(INTAKE_COMPLETE);
    if (db_put_a_p_rec(p) != 0) {
        set->logf("error writing (P,%ld), ", static_cast<long>(p->faxid));
        return INTAKE_ERROR;
    }
    set->logf("forward -> %c,%ld, ", topf_char(2), static_cast<long>(p->faxid));
    int result = intake_move_files(set, 2, p->faxid) ? INTAKE_TAKEN : INTAKE_ERROR;
    CreateDocTopfEvents(p->userid, p->public_ != 0, 2, p->faxid, OT_ADD);
    return result;
}

// "route reply error" with the reply's number in the incoming spool.
int reply_error(IntakeSet* set) {
    writelogf("(e,%ld) : route reply error", set->number);
    return INTAKE_ERROR;
}

// Books the reply on the routed job that waits for it, then gives the job
// the transmitting server's data.  0 when the booking or the row failed.
int book_reply(IntakeSet* set, const a_s_rec_v1& reply, long job, const char* user) {
    a_put_s_stat_new_i in{};
    in.vers = 1;
    a_put_s_stat_i_v1& r = in.a_put_s_stat_new_i_u.v1;
    r = report_of(reply);
    r.faxid = static_cast<int>(job);
    short* booked = static_cast<short*>(alpha::a_put_s_stat_new_1_svc(&in, nullptr));
    if (booked == nullptr || *booked != 0) {
        writelog("error in a_put_s_stat_new!");
        return INTAKE_ERROR;
    }
    a_s_rec_new again{};
    char msg[256] = "";
    if (db_attach_s_rec(job, user, &again, msg, sizeof msg) != 0 ||
        again.a_s_rec_new_u.v1.faxid != job) {
        writelogf("a_gamma, route_reply: expected FaxId %ld, found %d", job,
                  again.a_s_rec_new_u.v1.faxid);
        Topf_Log("a_gamma, route_reply DB error setting  xmt data", 0, user, job);
        return INTAKE_ERROR;
    }
    a_s_rec_v1& s = again.a_s_rec_new_u.v1;
    copy_field(s.alphaid_xmt, reply.alphaid_xmt);
    copy_field(s.costunit_xmt, reply.costunit_xmt);
    copy_field(s.lineid_xmt, reply.lineid_xmt);
    if (db_put_a_s_rec_new(&again) != 0) {
        set->logf("error writing (S,%ld), ", job);
        return INTAKE_ERROR;
    }
    return INTAKE_TAKEN;
}

} // namespace

int ag_forward(IntakeSet* set) {
    short area = 0;
    if (!set->reader->number16(&area)) {
        set->logf("ReadLine5: ");
        intake_reading_error(set);
        return INTAKE_ERROR;
    }
    if (area < 0 || area >= 3) {
        writelogf("ReadLine5: unexpected pooltype %d, not ok", area);
        set->logf("unexpected pooltype %d, ", area);
        return INTAKE_ERROR;
    }
    if (area == 0) {
        a_s_rec_new rec;
        if (!intake_read_send(set, &rec)) return INTAKE_ERROR;
        if (strcmp(rec.a_s_rec_new_u.v1.userid, ".routing") == 0) {
            set->logf("routing, ");
            return ag_routing(set, &rec);
        }
        return forward_send(set, &rec);
    }
    if (area == 1) {
        a_e_rec_new rec{};
        if (!frd_a_e_rec(set->file, &rec)) {
            intake_reading_error(set);
            return INTAKE_ERROR;
        }
        return forward_received(set, &rec);
    }
    a_p_rec p{};
    if (!frd_a_p_rec(set->file, &p)) {
        intake_reading_error(set);
        return INTAKE_ERROR;
    }
    return forward_pool(set, &p);
}

int ag_routing(IntakeSet* set, a_s_rec_new* given) {
    a_s_rec_new read;
    a_s_rec_new* rec = given;
    if (rec == nullptr) {
        if (!intake_read_send(set, &read)) return INTAKE_ERROR;
        rec = &read;
    }
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    s.faxid = static_cast<int>(get_next_Snr());
    if (db_put_a_s_rec_new(rec) != 0) {
        set->logf("error writing (S,%ld), ", static_cast<long>(s.faxid));
        return INTAKE_ERROR;
    }
    set->logf("S,%ld, ", static_cast<long>(s.faxid));
    CreateDocTopfEvents(s.userid, false, 0, s.faxid, OT_ADD);
    if (!intake_move_files(set, 0, s.faxid)) return INTAKE_ERROR;
    char line[256];
    snprintf(line, sizeof line, "$time %ld: $a_gamma.routed_doc_rcv: : %s", jetzt(),
             localhostname());
    Topf_Log(line, 0, s.userid, s.faxid);
    if (!CheckRouteIncoming(0, s.faxid, s.userid, set->log, sizeof set->log)) {
        Topf_Log("  $a_sending_request_was_cancelled:", 0, s.userid, s.faxid);
        set_finished_parameters(rec, 4, true, set->log, sizeof set->log);
        // The job exists and is finished: offering the set again would
        // only make another cancelled job of it.
        set->consumed = true;
        return INTAKE_ERROR;
    }
    return INTAKE_TAKEN;
}

int ag_reply(IntakeSet* set) {
    a_s_rec_new rec;
    if (!intake_read_send(set, &rec)) return INTAKE_ERROR;
    long job = 0;
    char user[11] = "";
    bool late = false;
    if (!AppendRouteReply(TOPF_SPOOL_IN, set->number, &job, user, &late)) return reply_error(set);
    a_s_rec_new routed{};
    char msg[256] = "";
    if (db_attach_s_rec(job, user, &routed, msg, sizeof msg) != 0) {
        set->logf("(S,%ld,%s) : document not found, ", job, user);
        return INTAKE_ERROR;
    }
    int waiting = routed.a_s_rec_new_u.v1.errstat;
    if (!late && (waiting == 12 || waiting == 15)) {
        int result = book_reply(set, rec.a_s_rec_new_u.v1, job, user);
        if (result != INTAKE_TAKEN) return result;
    } else {
        set->logf("unexpected reply, ");
        char line[128];
        snprintf(line, sizeof line, "$time %ld: $a_reply_unexpected:", jetzt());
        Topf_Log(line, 0, user, job);
    }
    del_dok(TOPF_SPOOL_IN, set->number, "");
    return INTAKE_TAKEN;
}

int ag_transit(IntakeSet* set) {
    a_s_rec_new rec;
    if (!intake_read_send(set, &rec)) return INTAKE_ERROR;
    int ok = 0;
    WriteRouteReply(&rec, TOPF_SPOOL_IN, set->number, &ok);
    if (!ok) return reply_error(set);
    // The reply went on under a number of its own; its copy here is done.
    del_dok(TOPF_SPOOL_IN, set->number, "");
    return INTAKE_TAKEN;
}
