// alphadouble <address> <record file> [setting ...]
//
// Serves the alpha program on <address> at alpha's fixed port
// (QUORIXRPCPORT) and appends one line per call to the record file:
//   compat | sendjob|<nettype>|<count>|<request>|<action>|<lineid>
//   login|<user>|<password length> | logout|<user> | get_pb|<loginid>
//   del_dok|<user>|<area>|<number> | usrconf|<user>|<key>
//   config|<name>|<selector> | route|<version>|<lineid>
// Settings:
//   compat=LOW,HIGH   levels of a_get_compat_1 (default 1,13)
//   jobs=N            send jobs answered by a_get_sendjob_ll_1 (default 0)
//   sendjob=error     a_get_sendjob_ll_1 answers with a system error
//   job=FAXID,EMPFNR,NETTYPE,RES,SOLLREPC,ISTREPC[,COMMENT[,PIN]]  one send
//                     job of user "ops" on alpha host 127.0.0.1, handed out
//                     once by a_get_sendjob_ll_1; the reports it gets are
//                     recorded as
//                     s_stat|<faxid>|<errstat>|<pages>|<duration>|<tries>|<tsi>
//                     s_stat_new|<same>|<charge unit>|<charge value>|<error>
//                     log|<user>|<area>|<faxid>|<text>
//   pool=N,N,...      pool documents of every login
//   usrconf=KEY=VALUE a user-configuration entry (for every user)
//   usrconf=USER/KEY=VALUE  the same for one user only
//   route=ALPHA,USER,GROUP,POLLALPHA,POLLID,RETCODE  the answer of
//                     a_apply_route_new_1 (default: all empty, 25)
//   route=v0only      a_apply_route_new_1 refuses version-1 requests as
//                     undecodable, as an older server does
//   omega=HOST,...    also serve omega at omega's fixed port: these hosts as
//                     document servers (net "rpc"; "-" for none), and
//   config=KEY=VALUE  its configuration entries (alpha's a_get_config_1
//                     answers them too),
//   line=ID:HOST      its lines (theta host HOST, type "capi"),
//   omega=v0only      omega knows only the older line request
//   register=NAME     announce itself to lambda as server NAME, as a server
//                     that lambda starts does, and send every call to
//                     lambda's central log while answering it
// SIGTERM ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/logclient.h"
#include "stdenv/srvreg.h"

namespace {

// Opened by main() before any port is served, so note() can write without checking it.
FILE* out = nullptr;
// Set by the SIGTERM handler and polled by the loop in main(). A volatile sig_atomic_t is the type
// a handler may write while the main code reads it.
volatile std::sig_atomic_t stop = 0;
// main() fills these settings before the first call is dispatched. Of them, only job_handed
// changes while calls are being answered, and everything runs on one thread, so no locking is
// needed.
int low = 1, high = 13, jobs = 0;
bool sendjob_error = false;
// The comma-separated parts of job= in their command line order. Empty means that no such job was
// given.
std::vector<std::string> job;
bool job_handed = false;
std::vector<int> pool;
// Keys are either KEY, for everyone, or USER/KEY. A_GET_USRCONF tries the second form first.
std::map<std::string, std::string> usrconf;
std::vector<std::string> omega_hosts;
bool serve_omega = false, v0only = false, route_v0only = false;
std::vector<std::string> route;
// Read by both dispatchers. The sorted order of the map also matters: O_GET_CONFIG_LL pages
// through it by key.
std::map<std::string, std::string> config;
// Pairs of line id and theta host, in command line order.
std::vector<std::pair<std::string, std::string>> lines;

// Reads a fixed-width character field that may fill its whole width without a terminating NUL.
// With width 10, "ops" followed by a NUL gives "ops", while ten characters without a NUL give all
// ten and nothing beyond them is read.
std::string field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

// The server name from register=. While it is empty, note() leaves the central log alone, so
// writef_log() runs only in a process whose main() has called init_log().
std::string announce;

// The handlers call this before they send their reply, and the flush hands the line to the system
// at once. Whoever has received the answer to a recorded call can therefore already find its line
// in the record file.
void note(const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    if (!announce.empty()) writef_log(1, 8, "alphadouble: %s", line.c_str());
}

// Keeps empty parts, so positions stay fixed: "1,,3" gives "1", "" and "3", and "a," gives "a" and
// "". An empty text gives one empty part, so the result has at least one element and callers may
// read index 0 unchecked.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes start == size, which yields the empty part after a trailing comma.
    // After the last part start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// Decodes the arguments of a call. On false the error reply has already been sent, so the caller
// must return without replying again.
template <class T> bool get(SVCXPRT* transp, xdrproc_t routine, T* arg) {
    // XDR routines allocate memory for a pointer that is null and write through one that is not,
    // so stray stack contents here would be taken for a buffer.
    std::memset(static_cast<void*>(arg), 0, sizeof(T));
    if (svc_getargs(transp, routine, reinterpret_cast<caddr_t>(arg))) return true;
    svcerr_decode(transp);
    return false;
}

// The RPC library takes every XDR routine as one generic function pointer type, so each typed
// routine has to be cast.
#define X(f) reinterpret_cast<xdrproc_t>(f)

// Answers one alpha call. Each path sends exactly one reply, either a result or an svcerr_ error.
// Replies are encoded inside svc_sendreply(), so they may point into local variables and vectors
// that vanish on return.
void alpha_dispatch(struct svc_req* rq, SVCXPRT* transp) {
    switch (rq->rq_proc) {
    case NULLPROC:
        // A ping is answered without a record line, so probing whether the double is up leaves the
        // record file unchanged.
        svc_sendreply(transp, X(xdr_empty), nullptr);
        return;
    case A_GET_COMPAT: {
        note("compat");
        compat_o r{low, high};
        svc_sendreply(transp, X(xdr_compat_o), &r);
        return;
    }
    case A_GET_SENDJOB_LL: {
        a_get_sendjob_ll_i in;
        if (!get(transp, X(xdr_a_get_sendjob_ll_i), &in)) return;
        const auto& v = in.a_get_sendjob_ll_i_u.v0;
        note("sendjob|" + std::to_string(v.nettype) + "|" + std::to_string(v.count) + "|" +
             std::to_string(v.request) + "|" + std::to_string(v.action) + "|" +
             field(v.lineid, 10));
        // Checked after the request was recorded but before a job is picked, so with this setting
        // the call shows up in the record while job_handed stays false.
        if (sendjob_error) {
            svcerr_systemerr(transp);
            return;
        }
        // The job= entry takes precedence on the first request that is not answered with an error.
        // Later requests get the jobs=N nodes, which by default is an empty list.
        bool hand_job = !job.empty() && !job_handed;
        // Sized once and not grown afterwards, because the next pointers below refer to elements
        // inside the vector.
        std::vector<a_sendjob_ll> nodes(static_cast<size_t>(hand_job ? 1 : jobs));
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(a_sendjob_ll));
            nodes[i].job.vers = 0;
            // Generated jobs are numbered from 1: jobs=3 gives the fax ids 1, 2 and 3, with the
            // other fields zero.
            nodes[i].job.a_sendjob_u.v0.s.faxid = static_cast<int>(i + 1);
            // Written as i + 1 < size so that the last node gets a null pointer, which ends the
            // list.
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        if (hand_job) {
            job_handed = true;
            // This v is the job being filled in and hides the request's v from above.
            auto& v = nodes[0].job.a_sendjob_u.v0;
            // Missing trailing parts read as empty text, which atoi() turns into 0. For
            // job=7,123,1 the fax id is 7, the number "123" and the nettype 1, while res and both
            // counters become 0 and comment and PIN stay empty.
            auto at = [&](size_t i) { return i < job.size() ? job[i] : std::string(); };
            v.s.faxid = std::atoi(at(0).c_str());
            std::snprintf(v.s.empfnr, sizeof v.s.empfnr, "%s", at(1).c_str());
            v.s.nettype = static_cast<short>(std::atoi(at(2).c_str()));
            v.s.res = std::atoi(at(3).c_str());
            v.s.sollrepc = static_cast<short>(std::atoi(at(4).c_str()));
            v.s.istrepc = static_cast<short>(std::atoi(at(5).c_str()));
            // The parts were split at commas, so a comma inside the comment would move its
            // remainder into the PIN's place.
            std::snprintf(v.s.comment, sizeof v.s.comment, "%s", at(6).c_str());
            std::snprintf(v.pincode, sizeof v.pincode, "%s", at(7).c_str());
            std::snprintf(v.s.userid, sizeof v.s.userid, "ops");
            std::snprintf(v.alphaid, sizeof v.alphaid, "127.0.0.1");
            v.s.status = 0x10;
        }
        a_get_sendjob_ll_o r{};
        r.list = nodes.empty() ? nullptr : &nodes[0];
        r.count = jobs;
        svc_sendreply(transp, X(xdr_a_get_sendjob_ll_o), &r);
        return;
    }
    case A_PUT_S_STAT: {
        a_put_s_stat_i in;
        if (!get(transp, X(xdr_a_put_s_stat_i), &in)) return;
        note("s_stat|" + std::to_string(in.faxid) + "|" + std::to_string(in.errstat) + "|" +
             std::to_string(in.seitenok) + "|" + std::to_string(in.dauer) + "|" +
             std::to_string(in.istrepc) + "|" + field(in.empftsi, 20));
        bool_t ok = 1;
        svc_sendreply(transp, X(xdr_bool), &ok);
        return;
    }
    case A_PUT_S_STAT_NEW: {
        a_put_s_stat_new_i in;
        if (!get(transp, X(xdr_a_put_s_stat_new_i), &in)) return;
        const auto& v = in.a_put_s_stat_new_i_u.v1;
        note("s_stat_new|" + std::to_string(v.faxid) + "|" + std::to_string(v.errstat) + "|" +
             std::to_string(v.seitenok) + "|" + std::to_string(v.dauer) + "|" +
             std::to_string(v.istrepc) + "|" + field(v.empftsi, 20) + "|" +
             field(v.charge_unit, 10) + "|" + std::to_string(v.charge_value) + "|" +
             field(v.error_string, 80));
        short r = 0;
        svc_sendreply(transp, X(xdr_short), &r);
        return;
    }
    case A_PUT_LOG: {
        a_put_log_i in;
        if (!get(transp, X(xdr_a_put_log_i), &in)) return;
        // The text is a counted block that need not end in NUL, so the length bounds the scan. It
        // ends at the first NUL if one comes earlier, and an empty block can leave the pointer
        // null.
        std::string text = in.text.text_val != nullptr
                               ? std::string(in.text.text_val, strnlen(in.text.text_val,
                                                                       in.text.text_len))
                               : std::string();
        note("log|" + field(in.userid, 10) + "|" + std::to_string(in.topf) + "|" +
             std::to_string(in.faxid) + "|" + text);
        // Decoding allocated the text buffer, which has to be given back to the library. This is
        // possible here because text already holds a copy.
        svc_freeargs(transp, X(xdr_a_put_log_i), reinterpret_cast<caddr_t>(&in));
        bool_t ok = 1;
        svc_sendreply(transp, X(xdr_bool), &ok);
        return;
    }
    case A_LOGIN: {
        a_login_i in;
        if (!get(transp, X(xdr_a_login_i), &in)) return;
        // Only the length of the password is written, which keeps its characters out of the record
        // file and the central log.
        note("login|" + field(in.userid, 10) + "|" + std::to_string(strnlen(in.password, 20)));
        // Every login gets this same reply, whatever user and password were sent.
        a_login_o r{42, 0};
        svc_sendreply(transp, X(xdr_a_login_o), &r);
        return;
    }
    case A_LOGOUT: {
        a_logout_i in;
        if (!get(transp, X(xdr_a_logout_i), &in)) return;
        note("logout|" + field(in.userid, 10));
        svc_sendreply(transp, X(xdr_empty), nullptr);
        return;
    }
    case A_GET_PB: {
        a_get_pb_i in;
        if (!get(transp, X(xdr_a_get_pb_i), &in)) return;
        note("get_pb|" + std::to_string(in.loginid));
        // The list is the same for every login id. It is built anew from pool for each call.
        std::vector<a_p_rec_ll> nodes(pool.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(a_p_rec_ll));
            nodes[i].rec.faxid = pool[i];
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        a_get_p_o r{static_cast<int>(pool.size()), nodes.empty() ? nullptr : &nodes[0]};
        svc_sendreply(transp, X(xdr_a_get_p_o), &r);
        return;
    }
    case A_DEL_DOK: {
        a_del_dok_i in;
        if (!get(transp, X(xdr_a_del_dok_i), &in)) return;
        note("del_dok|" + field(in.userid, 10) + "|" + std::to_string(in.topf) + "|" +
             std::to_string(in.faxid));
        // Confirms the deletion without touching pool, so a later A_GET_PB still lists the
        // document.
        bool_t r = TRUE;
        svc_sendreply(transp, X(xdr_bool), &r);
        return;
    }
    case A_GET_USRCONF: {
        a_usrconf_i in;
        if (!get(transp, X(xdr_a_usrconf_i), &in)) return;
        // Names are read at most ten characters wide, so a usrconf= key longer than that is not
        // found by any request.
        std::string key = field(in.name, 10);
        note("usrconf|" + field(in.userid, 10) + "|" + key);
        str80 r = {};
        // The user's own entry wins over the general one. With LANG=en and ops/LANG=de set, user
        // ops gets "de" and everyone else "en".
        auto it = usrconf.find(field(in.userid, 10) + "/" + key);
        if (it == usrconf.end()) it = usrconf.find(key);
        // An unknown key leaves r as the empty string, which is the same answer as an entry with
        // an empty value. A longer value is cut to fit and still terminated.
        if (it != usrconf.end()) std::snprintf(r, sizeof r, "%s", it->second.c_str());
        svc_sendreply(transp, X(xdr_str80), r);
        return;
    }
    case A_GET_CONFIG: {
        a_get_config_i in;
        if (!get(transp, X(xdr_a_get_config_i), &in)) return;
        std::string key = field(in.name, 10);
        // The selector is recorded but has no influence on the answer.
        note("config|" + key + "|" + std::to_string(in.rq_type));
        str80 r = {};
        auto it = config.find(key);
        if (it != config.end()) std::snprintf(r, sizeof r, "%s", it->second.c_str());
        svc_sendreply(transp, X(xdr_str80), r);
        return;
    }
    case A_APPLY_ROUTE_NEW: {
        o_apply_route_new_i in;
        if (!get(transp, X(xdr_o_apply_route_new_i), &in)) return;
        // Refused before note(), so a rejected request leaves no route line. The record shows just
        // the version 0 request that gets an answer.
        if (route_v0only && in.vers != 0) {
            svcerr_decode(transp);
            return;
        }
        note("route|" + std::to_string(in.vers) + "|" +
             (in.vers == 0 ? field(in.o_apply_route_new_i_u.v0.lineid, 10)
                           : field(in.o_apply_route_new_i_u.v1.lineid, 20)));
        o_apply_route_new_o r;
        // Zeroing also selects version 0 of the reply, which matches the v0 member filled in
        // below.
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        auto& v = r.o_apply_route_new_o_u.v0;
        v.retcode = 25;
        // A route= with fewer than six parts is ignored as a whole and the default answer stays.
        // For example, h1,ops,grp,h2,17,0 sets pollfaxid 17 and retcode 0.
        if (route.size() >= 6) {
            std::snprintf(v.alphaid, sizeof v.alphaid, "%s", route[0].c_str());
            std::snprintf(v.userid, sizeof v.userid, "%s", route[1].c_str());
            std::snprintf(v.groupid, sizeof v.groupid, "%s", route[2].c_str());
            std::snprintf(v.pollalphaid, sizeof v.pollalphaid, "%s", route[3].c_str());
            v.pollfaxid = std::atoi(route[4].c_str());
            v.retcode = static_cast<short>(std::atoi(route[5].c_str()));
        }
        svc_sendreply(transp, X(xdr_o_apply_route_new_o), &r);
        return;
    }
    default:
        svcerr_noproc(transp);
    }
}

// Fills one line entry in the layout the caller asked for. rec->vers tells the XDR routine which
// union member to encode, so it has to agree with the member written here. Any version other than
// 1 is written through v0.
void line_record(o_faxl_new* rec, const std::string& id, const std::string& host, int vers) {
    std::memset(static_cast<void*>(rec), 0, sizeof(*rec));
    rec->vers = vers;
    if (vers == 1) {
        std::snprintf(rec->o_faxl_new_u.v1.lineid, sizeof(str10), "%s", id.c_str());
        std::snprintf(rec->o_faxl_new_u.v1.thetaid, sizeof(str35), "%s", host.c_str());
        std::snprintf(rec->o_faxl_new_u.v1.typid, sizeof(str10), "capi");
    } else {
        std::snprintf(rec->o_faxl_new_u.v0.lineid, sizeof(str10), "%s", id.c_str());
        std::snprintf(rec->o_faxl_new_u.v0.thetaid, sizeof(str35), "%s", host.c_str());
        std::snprintf(rec->o_faxl_new_u.v0.typid, sizeof(str10), "capi");
    }
}

// Answers one omega call under the same rules as alpha_dispatch(): one reply per path, built from
// locals that live until it is sent. Some calls, such as O_GET_COMPAT and O_GET_CONFIG, are
// answered without a record line.
void omega_dispatch(struct svc_req* rq, SVCXPRT* transp) {
    switch (rq->rq_proc) {
    case NULLPROC:
        svc_sendreply(transp, X(xdr_empty), nullptr);
        return;
    case O_GET_ALPHA_LL: {
        note("o_get_alpha_ll");
        // With omega=- there are no hosts, and the reply carries a count of 0 and a null list.
        std::vector<o_alpha_ll> nodes(omega_hosts.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(o_alpha_ll));
            std::snprintf(nodes[i].rec.alphaid, sizeof nodes[i].rec.alphaid, "%s",
                          omega_hosts[i].c_str());
            std::snprintf(nodes[i].rec.net, sizeof nodes[i].rec.net, "rpc");
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        o_get_alpha_ll_o r{static_cast<int>(nodes.size()), nodes.empty() ? nullptr : &nodes[0]};
        svc_sendreply(transp, X(xdr_o_get_alpha_ll_o), &r);
        return;
    }
    case O_GET_COMPAT: {
        // The upper level follows the same switch that makes O_GET_FAXL_NEW refuse newer requests,
        // so the announced level and the behaviour change together.
        compat_o r{1, v0only ? 6 : 7};
        svc_sendreply(transp, X(xdr_compat_o), &r);
        return;
    }
    case O_GET_CONFIG: {
        str10 key;
        if (!get(transp, X(xdr_str10), &key)) return;
        str80 r = {};
        auto it = config.find(field(key, 10));
        if (it != config.end()) std::snprintf(r, sizeof r, "%s", it->second.c_str());
        svc_sendreply(transp, X(xdr_str80), r);
        return;
    }
    case O_GET_CONFIG_LL: {
        o_get_config_ll_i in;
        if (!get(transp, X(xdr_o_get_config_ll_i), &in)) return;
        std::string from = field(in.o_get_config_ll_i_u.v1.startpos, 10);
        note("o_get_config_ll|" + from);
        std::vector<o_config_ll> nodes;
        // Starts at the first key not less than startpos, which includes startpos itself, and
        // stops after anz entries. With keys A, B and C, a request from B for 5 entries returns B
        // and C. An empty startpos starts at the first key.
        for (auto it = config.lower_bound(from);
             it != config.end() &&
             nodes.size() < static_cast<size_t>(in.o_get_config_ll_i_u.v1.anz);
             ++it) {
            o_config_ll n{};
            std::snprintf(n.rec.name, sizeof n.rec.name, "%s", it->first.c_str());
            std::snprintf(n.rec.value, sizeof n.rec.value, "%s", it->second.c_str());
            nodes.push_back(n);
        }
        // The nodes are linked only after the last push_back(), since growing the vector can move
        // its elements and would leave earlier next pointers dangling. The last node keeps the
        // null pointer from its initialisation.
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
            nodes[i].next = &nodes[i + 1];
        // An empty page is reported with code 25, otherwise the code is 0. A caller that starts
        // past the last key gets the 25.
        o_get_config_ll_o r{static_cast<short>(nodes.size()), nodes.empty() ? nullptr : &nodes[0],
                            static_cast<short>(nodes.empty() ? 25 : 0)};
        svc_sendreply(transp, X(xdr_o_get_config_ll_o), &r);
        return;
    }
    case O_GET_FAXL_NEW: {
        o_get_faxl_new_i in;
        if (!get(transp, X(xdr_o_get_faxl_new_i), &in)) return;
        if (v0only && in.vers != 0) {
            // Unlike alpha's route refusal, this one is recorded, so the refused attempt and a
            // following version 0 request both appear in the file.
            note("o_get_faxl_new|refused version " + std::to_string(in.vers));
            svcerr_decode(transp);
            return;
        }
        std::string id = field(
            in.vers == 0 ? in.o_get_faxl_new_i_u.v0.lineid : in.o_get_faxl_new_i_u.v1.lineid, 10);
        note("o_get_faxl_new|" + std::to_string(in.vers) + "|" + id);
        o_get_faxl_new_o r{};
        // Stands for "no such line" until a match below sets it to 0.
        r.retcode = 25;
        // The loop does not stop at a match, so if an id was given twice, the later line= setting
        // supplies the answer.
        for (auto& [lid, host] : lines)
            if (lid == id) {
                line_record(&r.rec, lid, host, in.vers);
                r.retcode = 0;
            }
        // line_record() did not run in this case, so the version is set here to have the empty
        // record encoded in the layout of the request.
        if (r.retcode != 0) r.rec.vers = in.vers;
        svc_sendreply(transp, X(xdr_o_get_faxl_new_o), &r);
        return;
    }
    case O_GET_FAXL_NEW_LL: {
        o_get_faxl_new_ll_i in;
        if (!get(transp, X(xdr_o_get_faxl_new_ll_i), &in)) return;
        std::vector<o_faxl_new_ll> nodes(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // line_record() clears only the record, and next is set separately right after it.
            line_record(&nodes[i].rec, lines[i].first, lines[i].second, in.vers);
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        o_get_faxl_new_ll_o r{static_cast<int>(nodes.size()), nodes.empty() ? nullptr : &nodes[0],
                              0};
        svc_sendreply(transp, X(xdr_o_get_faxl_new_ll_o), &r);
        return;
    }
    default:
        svcerr_noproc(transp);
    }
}

#undef X

// Returns an IPv4 socket bound to the address and port, listening if it is a stream socket. A port
// that cannot be bound ends the program with status 2, so callers need no check for that.
int bound_socket(const char* address, int type, int port) {
    int s = socket(AF_INET, type, 0);
    int one = 1;
    // Lets a new run bind the port while TCP connections of a previous run are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("bind");
        std::exit(2);
    }
    // The runtime listens only on sockets it made itself.
    if (type == SOCK_STREAM) listen(s, SOMAXCONN);
    return s;
}

// Offers one program, version 1, over TCP and UDP on the same port number, with both transports
// sharing the dispatcher. The port is the fixed base plus offset: with a base of 20000, alpha gets
// 20000 and omega, at offset 5, gets 20005.
void serve(const char* address, long base, int offset, void (*dispatch)(svc_req*, SVCXPRT*)) {
    int port = static_cast<int>(rpc_fixed_port_base()) + offset;
    unsigned long prog = static_cast<unsigned long>(rpc_prog_nr(base));
    SVCXPRT* tcp = svctcp_create(bound_socket(address, SOCK_STREAM, port), 0, 0);
    SVCXPRT* udp = svcudp_create(bound_socket(address, SOCK_DGRAM, port));
    // Protocol 0 in svc_register() enters the dispatcher in this process without registering it
    // with the port mapper. Clients therefore have to know the fixed port.
    if (tcp == nullptr || udp == nullptr || !svc_register(tcp, prog, 1, dispatch, 0) ||
        !svc_register(udp, prog, 1, dispatch, 0)) {
        std::fprintf(stderr, "alphadouble: cannot serve %s:%d\n", address, port);
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A negative port base is refused as well, since serve() computes its ports from it. Usage and
    // record file errors end with status 1, failures to serve with 2.
    if (argc < 3 || rpc_fixed_port_base() < 0) {
        std::fprintf(stderr,
                     "usage: QUORIXRPCPORT=<base> %s <address> <record file> [setting ...]\n",
                     argv[0]);
        return 1;
    }
    // Append mode keeps the lines of earlier runs that used the same file.
    out = std::fopen(argv[2], "a");
    if (out == nullptr) return 1;
    // Settings are applied from left to right. Repeated pool=, config=, usrconf= and line=
    // settings add up, while a repeated compat=, job=, jobs= or route= replaces the earlier one.
    // An argument that matches no branch is skipped.
    for (int i = 3; i < argc; ++i) {
        std::string s = argv[i];
        // Cuts at the first equals sign, so the value may contain more of them, as in
        // config=KEY=VALUE.
        std::string value = s.substr(s.find('=') + 1);
        if (s.rfind("compat=", 0) == 0) {
            auto p = split(value);
            low = std::atoi(p[0].c_str());
            // A single number sets both ends: compat=5 gives the range 5 to 5.
            high = std::atoi(p.size() > 1 ? p[1].c_str() : p[0].c_str());
        } else if (s.rfind("job=", 0) == 0) {
            job = split(value);
        } else if (s.rfind("jobs=", 0) == 0) {
            jobs = std::atoi(value.c_str());
        } else if (s == "sendjob=error") {
            sendjob_error = true;
        } else if (s.rfind("pool=", 0) == 0) {
            for (auto& n : split(value))
                pool.push_back(std::atoi(n.c_str()));
        } else if (s.rfind("usrconf=", 0) == 0) {
            size_t eq = value.find('=');
            // Without a second equals sign the whole value becomes the key and its entry is empty.
            // For ops/LANG=de the key is "ops/LANG" and the entry "de".
            usrconf[value.substr(0, eq)] = eq == std::string::npos ? "" : value.substr(eq + 1);
        } else if (s.rfind("register=", 0) == 0) {
            announce = value;
        } else if (s == "route=v0only") {
            // The exact v0only settings are tested before the route= and omega= prefixes. In the
            // other order "v0only" would be taken as a route answer or as a host name.
            route_v0only = true;
        } else if (s.rfind("route=", 0) == 0) {
            route = split(value);
        } else if (s == "omega=v0only") {
            serve_omega = v0only = true;
        } else if (s.rfind("omega=", 0) == 0) {
            serve_omega = true;
            // A dash serves omega without adding document servers. An empty value would instead
            // give one host with an empty name, because split() returns at least one part.
            if (value != "-") omega_hosts = split(value);
        } else if (s.rfind("config=", 0) == 0) {
            size_t eq = value.find('=');
            config[value.substr(0, eq)] = eq == std::string::npos ? "" : value.substr(eq + 1);
        } else if (s.rfind("line=", 0) == 0) {
            size_t colon = value.find(':');
            lines.push_back({value.substr(0, colon), value.substr(colon + 1)});
        }
    }
    // Writing a reply to a TCP connection that the client has already closed would otherwise end
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, [](int) { stop = 1; });
    // Omega's port first: the tests take alpha's port answering as the sign
    // that the double is up, so everything else must be bound by then.
    if (serve_omega) serve(argv[1], OMEGA_PROG_BASE, 5, omega_dispatch);
    serve(argv[1], ALPHA_PROG_BASE, 0, alpha_dispatch);
    if (!announce.empty()) {
        // Done after the ports are bound, so a client that connects because of the announcement
        // finds them open, and before the loop, so the log is set up when the first call is noted.
        init_log(announce.c_str(), 0);
        register_server(announce.c_str());
    }
    while (!stop) {
        // select() overwrites the set it is given, so it works on a copy. svc_fdset itself changes
        // as the library opens and closes connections, which is why the copy is taken anew on
        // every pass.
        fd_set ready = svc_fdset;
        // The timeout bounds the wait if SIGTERM arrives just after stop was tested: the flag is
        // then seen within about a second. It is set on each pass because select() may change it.
        timeval tv{1, 0};
        int n = select(svc_maxfd + 1, &ready, nullptr, nullptr, &tv);
        // A timeout gives 0 and an interrupting signal gives -1. In both cases the contents of
        // ready are not used and the loop tests stop again.
        if (n > 0) svc_getreqset(&ready);
    }
    return 0;
}
