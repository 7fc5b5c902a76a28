// Routing between document servers and the forwarding of documents: the
// decision for a due send job (another server's route, an internal user,
// or the local lines), one route attempt, and one step of the forward
// list per dispatch pass.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/qxutil.h"
#include "completion.h"
#include "logins.h"
#include "numbers.h"
#include "procs.h"
#include "proto/alpha_text.h"
#include "proto/logclient.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"

namespace {

constexpr int BIT_NO_ROUTING = 1 << 5;
constexpr int BIT_COMPLETE = 1 << 6;

template <size_t N> void copy_to(char (&to)[N], const char* from) {
    my_strncpy(to, from, N - 1);
}

bool is_routing_user(const char* user) {
    return strcmp(user, ".routing") == 0;
}

void journal(const a_s_rec_v1& s, const char* format, long t) {
    job_journal(s.faxid, s.userid, format, static_cast<unsigned long>(t));
}

// "$a_dispatch.cooked_phonenumber:: <dest> => [<book form> => ]<mapped>"
void cooked_line(const a_s_rec_v1& s, const char* tebu, const char* mapped, long now) {
    std::string line = "$a_dispatch.cooked_phonenumber:: " + std::string(s.empfnr) + " => ";
    if (tebu[0]) line += std::string(tebu) + " => ";
    line += mapped;
    job_journal(s.faxid, s.userid, "$time %lu: %s", static_cast<unsigned long>(now), line.c_str());
}

bool yes(const char* name) {
    char log[256] = "";
    return get_config_bool(name, log, sizeof log);
}

std::string setting(const char* name) {
    char value[81] = "", log[256] = "";
    get_config_cached(name, 0, value, log, sizeof log);
    return value;
}

// A temporary job that was passed on to the routing user of the next
// server: finished here, its files gone; the reply comes from there.
void drop_passed_on(a_s_rec_new* rec, char* text, size_t size) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    s.errstat = 4;
    s.nextzeit = static_cast<int>(NEVER);
    s.status |= BIT_COMPLETE;
    if (db_put_a_s_rec_new(rec) != 0)
        logcat(text, size, "error writing (S,%ld), ", static_cast<long>(s.faxid));
    logcat(text, size, "delete temporary document, ");
    del_dok(0, s.faxid, s.userid);
}

// Waits a minute for omega instead of cancelling a number that is not
// known to be wrong.
void defer(a_s_rec_new* rec, short errstat, long now, char* text, size_t size) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    s.errstat = errstat;
    s.nextzeit = static_cast<int>(now + 60);
    db_put_a_s_rec_new(rec);
    job_journal(s.faxid, s.userid,
                "$time %lu: $a_dispatch_postponed: $time %lu:", static_cast<unsigned long>(now),
                static_cast<unsigned long>(now + 60));
    logcat(text, size, "deferred (omega unreachable), ");
}

// The destination of a send job going to another server's routing user,
// in the form that server maps again: national numbers with ROUTESUBST in
// front, the international prefix as "+".
void routed_destination(a_s_rec_v1& s) {
    char tebu[31] = "", mapped[31] = "", log[1024] = "";
    int type = s.nettype;
    if (MapNumber("FAXADM", s.empfnr, tebu, mapped, log, sizeof log, &type) != MapResult::mapped ||
        !mapped[0])
        return;
    std::string number = mapped + 1;
    if (mapped[0] == 'N') number = setting("ROUTESUBST") + number;
    std::string prefix = setting("INT_PREFIX");
    if (!prefix.empty() && number.compare(0, prefix.size(), prefix) == 0)
        number = "+" + number.substr(prefix.size());
    copy_to(s.empfnr, number.c_str());
}

int set_user(a_vert* v, const char* user) {
    if (v->topf == 0) {
        copy_to(v->s.a_s_rec_new_u.v1.userid, user);
        return v->s.a_s_rec_new_u.v1.seiten;
    }
    if (v->topf == 1) {
        copy_to(v->e.a_e_rec_new_u.v1.userid, user);
        return v->e.a_e_rec_new_u.v1.seiten;
    }
    copy_to(v->p.userid, user);
    return v->p.seiten;
}

long number_of(const a_vert* v) {
    if (v->topf == 0) return v->s.a_s_rec_new_u.v1.faxid;
    if (v->topf == 1) return v->e.a_e_rec_new_u.v1.faxid;
    return v->p.faxid;
}

// A local target: a new number (unless it takes the copy over), the
// complete bit, the row and the events.
long file_locally(a_vert* v, const char* user, bool last_local) {
    long nr = number_of(v);
    if (v->topf == 0) {
        a_s_rec_v1& s = v->s.a_s_rec_new_u.v1;
        if (!last_local) s.faxid = static_cast<int>(nr = get_next_Snr());
        if (!is_routing_user(user)) s.status |= BIT_COMPLETE;
        db_put_a_s_rec_new(&v->s);
    } else if (v->topf == 1) {
        a_e_rec_v1& e = v->e.a_e_rec_new_u.v1;
        if (!last_local) e.faxid = static_cast<int>(nr = get_next_Enr());
        e.status |= BIT_COMPLETE;
        db_put_a_e_rec(&v->e);
    } else {
        if (!last_local) v->p.faxid = static_cast<int>(nr = get_next_Pnr());
        v->p.status |= BIT_COMPLETE;
        db_put_a_p_rec(&v->p);
    }
    CreateDocTopfEvents(user, false, v->topf, nr, OT_ADD);
    return nr;
}

// The transfer control file of a remote target beside its copy in the
// spool; the copy leaves the spool again when the file cannot be made.
bool write_transfer(a_vert* v, const char* host, long nr, const char* owner) {
    int error = 0;
    const char* tmp = "tmp.kom";
    if (v->topf == 0)
        write_s_kom(&v->s, host, tmp, nullptr, &error);
    else if (v->topf == 1)
        write_e_kom(&v->e, host, tmp, nullptr, &error);
    else
        write_p_kom(&v->p, host, tmp, nullptr, &error);
    char dir[256], name[128], kom[512];
    topf_pfad(dir, 3);
    a_long2fn(3, nr, name);
    snprintf(kom, sizeof kom, "%s%s.kom", dir, name);
    bool ok = true;
    if (error != 0) {
        writelog("error creating file \"tmp.kom\"");
        ok = false;
    } else if (rename(tmp, kom) != 0) {
        writelogf("error creating %s", kom);
        ok = false;
    }
    if (!ok) {
        unlink(tmp);
        del_dok(3, nr, owner);
        writef_log(3, 8, "alpha: transfer control file %s for %s not written", kom, host);
    }
    return ok;
}

void advance(a_vert* v, long source, const char* owner, bool took_copy) {
    v->member = v->member->next;
    if (v->member) return;
    v->host = v->host->next;
    if (v->host) {
        v->member = v->host->users;
        return;
    }
    // The last target is served: the copy goes unless a local target took
    // it over.
    if (!took_copy) del_dok(v->topf, source, owner);
}

} // namespace

int TryRoute(a_s_rec_new* rec, a_forward_i* fwd, bool second, char* ruser, char* rhost, int zone,
             const char* mapped, const char* tebu, long now, char* text, size_t size) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    if (!GetRoute(zone, second, ruser, rhost)) {
        logcat(text, size, second ? "route2 undef, " : "route1 undef, ");
        s.errstat = static_cast<short>(second ? 17 : 14);
        return 0;
    }
    cooked_line(s, tebu, mapped, now);
    memset(fwd, 0, sizeof *fwd);
    copy_to(fwd->userid, s.userid);
    fwd->topf = 0;
    fwd->faxid = s.faxid;
    copy_to(fwd->desthost, rhost);
    copy_to(fwd->destuser, ruser);
    copy_to(fwd->groupid, is_routing_user(ruser) ? "" : ".routing");
    fwd->desttopf = 0;
    auto* accepted = static_cast<bool_t*>(alpha::a_forward_1_svc(fwd, nullptr));
    if (accepted && *accepted) {
        bool other = strcmp(ruser, s.userid) != 0;
        long deadline = GetRouteTimeout(s.faxid);
        if (other)
            job_journal(s.faxid, s.userid, "$time %lu: $a_dispatch.routed_to:: %s@%s",
                        static_cast<unsigned long>(now), ruser, rhost);
        journal(s, "  $a_dispatch.timeout:: $time %lu:", deadline);
        logcat(text, size, "routed to %s@%s, ", ruser, rhost);
        if (other) {
            s.errstat = static_cast<short>(second ? 15 : 12);
            s.istzeit = 0;
            s.nextzeit = static_cast<int>(deadline + 3600);
        } else {
            s.errstat = 4;
            s.nextzeit = static_cast<int>(NEVER);
            logcat(text, size, "cancel temp job, ");
        }
        return 1;
    }
    const char* which = second ? "route2" : "route1";
    logcat(text, size, "%s invalid, ", which);
    s.errstat = static_cast<short>(second ? 17 : 14);
    job_journal(s.faxid, s.userid, "$time %lu: $a_dispatch.%s_invalid:: %s@%s",
                static_cast<unsigned long>(now), which, ruser, rhost);
    writef_log(2, 8, "$a_dispatch.%s_invalid:: %s@%s", which, ruser, rhost);
    return 0;
}

bool HandleRouting(a_s_rec_new* rec, char* text, size_t size) {
    a_s_rec_v1& s = rec->a_s_rec_new_u.v1;
    long now = jetzt();
    short entry_errstat = s.errstat;
    bool second = false; // the first route timed out: only the second is tried
    bool final_ = false; // the job is final for routing
    bool routed = false;
    if (s.errstat == 15) {
        s.errstat = 16;
        logcat(text, size, "route2 timeout, ");
        journal(s, "$time %lu: $a_dispatch.route2_timeout:", now);
        final_ = true;
    } else {
        if (s.errstat == 12) {
            s.errstat = 13;
            writelogf("%sroute1 timeout, ", text);
            journal(s, "$time %lu: $a_dispatch.route1_timeout:", now);
            second = true;
        }
        if (is_routing_user(s.userid) && CheckRouteTimeout(s.faxid)) {
            journal(s, "$time %lu: $a_dispatch.route_timeout:", now);
            set_finished_parameters(rec, 4, true, text, size);
            return true;
        }
        char tebu[31] = "", mapped[31] = "";
        int type = s.nettype;
        char scratch[1024] = "";
        MapResult m = MapNumber(s.userid, s.empfnr, tebu, mapped, scratch, sizeof scratch, &type);
        int zone = -4;
        bool internal = false;
        if (m == MapResult::unreachable) {
            defer(rec, entry_errstat, now, text, size);
            return true;
        }
        if (m == MapResult::mapped && mapped[0]) {
            internal = mapped[0] == 'V';
            if (!internal) zone = zone_of(type, mapped);
            if (zone == ZONE_UNKNOWN) {
                defer(rec, entry_errstat, now, text, size);
                return true;
            }
        }
        if (!internal && !CheckZone(zone, text, size)) {
            zone_err_log_new(s.faxid, s.userid, s.empfnr, zone);
            logcat(text, size, "request canceled, ");
            set_finished_parameters(rec, 4, true, text, size);
            return true;
        }
        if (internal) {
            cooked_line(s, tebu, mapped, now);
            SendInternal(rec, mapped, now);
            return true;
        }
        if (yes("ROUTINGOFF")) {
            logcat(text, size, "routing off, ");
        } else {
            if (s.status & BIT_NO_ROUTING) {
                zone = -1;
                logcat(text, size, "skip routing, ");
                journal(s, "$time %lu: $a_dispatch.skip_routing:", now);
            }
            if (zone >= 0) {
                a_forward_i fwd;
                char ruser[11], rhost[36];
                routed = TryRoute(rec, &fwd, second, ruser, rhost, zone, mapped, tebu, now, text,
                                  size) != 0;
                if (!routed && !second)
                    routed = TryRoute(rec, &fwd, true, ruser, rhost, zone, mapped, tebu, now, text,
                                      size) != 0;
                // After a timed-out first route a refused second one sends
                // the job by the local lines without further ado.
                if (!routed && !second) final_ = true;
                if (routed && s.errstat == 4) {
                    drop_passed_on(rec, text, size);
                    return true;
                }
            }
        }
    }
    bool handled = routed;
    if (final_) {
        if (s.errstat != 16 && s.errstat != 17) {
            handled = true;
        } else if (yes("ROUTEFORCE")) {
            logcat(text, size, "no direct retry, ");
            journal(s, "$time %lu: $a_dispatch.no_direct_retry:", now);
            set_finished_parameters(rec, 4, true, text, size);
            return true;
        } else {
            job_journal(s.faxid, s.userid, "$time %lu: $a_dispatch.send_directly:: %s",
                        static_cast<unsigned long>(now), localhostname());
            logcat(text, size, "send directly, ");
        }
    }
    int e = s.errstat;
    if (e == 0 || e == 1 || e == 2 || e == 12 || e == 13 || e == 15) {
        db_put_a_s_rec_new(rec);
        if (routed && is_routing_user(s.userid)) {
            logcat(text, size, "delete temporary document, ");
            del_dok(0, s.faxid, s.userid);
        }
    }
    return handled;
}

void HandleForwarding() {
    a_vert* v = forward_list_head();
    if (!v) return;
    if (!v->host) {
        remove_first_forward();
        return;
    }
    if (!v->member) {
        v->host = v->host->next;
        if (v->host) v->member = v->host->users;
        return;
    }
    char host[36], user[11];
    copy_to(host, v->host->alphaid);
    copy_to(user, v->member->id);
    bool local = strcmp(host, localhostname()) == 0;
    int kind = local ? v->topf : 3;
    bool last_local = local && !v->member->next && !v->host->next;
    long source = number_of(v);
    char from = topf_char(v->topf);
    // The copy's files carry the name of the user it was made for.
    char owner[11];
    copy_to(owner, v->topf == 0   ? v->s.a_s_rec_new_u.v1.userid
                   : v->topf == 1 ? v->e.a_e_rec_new_u.v1.userid
                                  : v->p.userid);
    int pages = set_user(v, user);
    if (v->topf == 0 && is_routing_user(user)) routed_destination(v->s.a_s_rec_new_u.v1);
    long nr = -1;
    if (kind == 3) {
        nr = Nue_Nr();
        if (nr < 0)
            writelogf("HandleForwarding (%c,%ld->%s@%s) : nue error, not ok", from, source, user,
                      host);
    } else {
        nr = file_locally(v, user, last_local);
    }
    if (nr >= 0) {
        bool ok = true;
        if (!last_local) {
            int count = pages;
            ok = cp_dok(v->topf, source, owner, &count, kind, nr);
            if (!ok) {
                writelogf("HandleForwarding (%c,%ld->%s@%s) : cannot copy, not ok", from, source,
                          user, host);
                del_dok(kind, nr, owner);
            }
        }
        if (ok && kind == 3) write_transfer(v, host, nr, owner);
        if (ok && kind == 1) {
            a_user_rec u{};
            char msg[256] = "";
            if (get_a_user(user, &u, msg, sizeof msg)) e_aktion(&v->e, &u, "");
        }
        if (ok)
            writelogf("HandleForwarding (%c,%ld->%s@%s) : %c,%ld", from, source, user, host,
                      topf_char(kind), nr);
    }
    // The record keeps the copy's number for the next target.
    if (kind != 3 && !last_local) {
        if (v->topf == 0)
            v->s.a_s_rec_new_u.v1.faxid = static_cast<int>(source);
        else if (v->topf == 1)
            v->e.a_e_rec_new_u.v1.faxid = static_cast<int>(source);
        else
            v->p.faxid = static_cast<int>(source);
    }
    advance(v, source, owner, last_local);
}
