// The dispatcher of the lambda program and its procedures.
//
// lambda serves further requests inside its own waits, so a procedure may
// be entered again before it has answered: each level of nesting decodes
// into its own argument area (on the dispatcher's stack frame) and answers
// from its own result slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/qxutil.h"
#include "lambda.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"

namespace {

constexpr int NEST_SLOTS = 10;

// Ten results per procedure, one per nesting level.
template <class T> struct Slots {
    T slot[NEST_SLOTS];
    int depth = 0;
    T* take() {
        if (depth >= NEST_SLOTS) return nullptr;
        T* r = &slot[depth++];
        std::memset(static_cast<void*>(r), 0, sizeof(T));
        return r;
    }
    void give() {
        if (depth > 0) --depth;
    }
};

// The result of a procedure without one: any non-null address.
char no_result;

// Holds a result slot for the length of one procedure.
template <class T> struct SlotGuard {
    Slots<T>& slots;
    T* r;
    explicit SlotGuard(Slots<T>& s) : slots(s), r(s.take()) {}
    ~SlotGuard() {
        if (r != nullptr) slots.give();
    }
};

Slots<bool_t> bool_slots[26];
Slots<int> int_slots[26];

bool_t* bool_answer(int proc, bool_t value) {
    SlotGuard<bool_t> g(bool_slots[proc]);
    if (g.r != nullptr) *g.r = value;
    return g.r;
}

std::string cmd_id(const char* arg) {
    char id[sizeof(LambdaCmdId) + 1] = {};
    std::memcpy(id, arg, sizeof(LambdaCmdId));
    id[sizeof(LambdaCmdId) - 1] = '\0';
    return id;
}

} // namespace

extern "C" {

void* l_exit_1_svc(void*, struct svc_req*) {
    lambda_stop = 1;
    write_log(1, 8, "*** stopping lambda ***");
    std::fprintf(stderr, "*** stopping lambda ***\n");
    stopalpha();
    stopomega();
    return &no_result;
}

void* l_log_1_svc(l_log_rec* rec, struct svc_req* request) {
    std::string caller = srv_caller_text(request);
    std::string account;
    if (!srv_caller_trusted(request) && srv_caller_ordinary(request, &account)) {
        // An ordinary account of this host writes the log as itself: its
        // account closes the text (which is cut to leave room for it),
        // whatever the record says it comes from.
        l_log_rec own = *rec;
        std::string mark = " [" + (account.empty() ? std::string("?") : account) + "]";
        if (mark.size() > sizeof(own.data) / 2) mark.resize(sizeof(own.data) / 2);
        size_t room = sizeof(own.data) - 1 - mark.size();
        std::string text(rec->data, strnlen(rec->data, sizeof(rec->data)));
        if (text.size() > room) text.resize(room);
        std::snprintf(own.data, sizeof(own.data), "%s%s", text.c_str(), mark.c_str());
        char origin[sizeof(rec->origin_id) + 1] = {};
        std::memcpy(origin, rec->origin_id, sizeof(rec->origin_id));
        logbuch_take(&own, caller + " " + origin);
        return &no_result;
    }
    if (!srv_caller_trusted(request)) {
        // One refusal record per source and second; the rest are counted.
        l_log_rec refused{};
        std::snprintf(refused.data, sizeof(refused.data), "l_log_1 refused: untrusted caller %s",
                      caller.c_str());
        std::strcpy(refused.origin_id, "lambda");
        refused.ogigin_class = 10;
        refused.time_stamp = static_cast<int>(std::time(nullptr));
        refused.message_class = 8;
        refused.severity = 3;
        logbuch_take(&refused, "untrusted " + caller, 1);
        return &no_result;
    }
    char origin[sizeof(rec->origin_id) + 1] = {};
    std::memcpy(origin, rec->origin_id, sizeof(rec->origin_id));
    logbuch_take(rec, caller + " " + origin);
    return &no_result;
}

int* l_get_nr_recs_1_svc(void*, struct svc_req*) {
    SlotGuard<int> g(int_slots[l_get_nr_recs]);
    if (g.r != nullptr) *g.r = static_cast<int>(logbuch_count());
    return g.r;
}

l_log_rec* l_get_rec_1_svc(int* n, struct svc_req*) {
    static Slots<l_log_rec> slots;
    SlotGuard<l_log_rec> g(slots);
    if (g.r != nullptr) logbuch_read(*n, g.r);
    return g.r;
}

void* l_set_stat_1_svc(l_pstat* report, struct svc_req*) {
    set_proc_status(report);
    return &no_result;
}

l_ptable* l_ps_1_svc(void*, struct svc_req*) {
    static Slots<l_ptable> slots;
    static l_procentry copies[NEST_SLOTS][MAX_PROCS];
    SlotGuard<l_ptable> g(slots);
    if (g.r == nullptr) return nullptr;
    l_procentry* copy = copies[g.r - slots.slot];
    std::memcpy(copy, procs, sizeof(l_procentry) * static_cast<size_t>(nprocs));
    g.r->l_ptable_len = static_cast<u_int>(nprocs);
    g.r->l_ptable_val = copy;
    return g.r;
}

void* l_startfax_1_svc(void*, struct svc_req*) {
    start_request = 1;
    return &no_result;
}

void* l_stopfax_1_svc(void*, struct svc_req*) {
    stop_request = 1;
    return &no_result;
}

bool_t* l_startserver_1_svc(char* name, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startserver]);
    if (g.r == nullptr) return nullptr;
    std::string id = cmd_id(name);
    int ok = start_server_by_name(id.c_str());
    if (ok < 0) writef_log(2, 8, "l_startserver: %s unknown.", id.c_str());
    *g.r = ok > 0;
    return g.r;
}

bool_t* l_stopserver_1_svc(char* name, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopserver]);
    if (g.r == nullptr) return nullptr;
    std::string id = cmd_id(name);
    int ok = stop_server_by_name(id.c_str());
    if (ok < 0) writef_log(2, 8, "l_stopserver: %s unknown.", id.c_str());
    *g.r = ok > 0;
    return g.r;
}

bool_t* l_regserver_1_svc(l_regserver_i* arg, struct svc_req*) {
    std::string id = cmd_id(arg->name);
    int* flag = registered_flag(id.c_str());
    if (flag != nullptr) *flag = arg->ok ? 1 : 0;
    return bool_answer(l_regserver, FALSE);
}

int* l_version_1_svc(void*, struct svc_req*) {
    SlotGuard<int> g(int_slots[l_version]);
    if (g.r != nullptr) *g.r = 2;
    return g.r;
}

l_statfile_o* l_statfile_1_svc(l_statfile_i* arg, struct svc_req*) {
    static Slots<l_statfile_o> slots;
    SlotGuard<l_statfile_o> g(slots);
    if (g.r != nullptr) *g.r = stat_log_file(arg->name);
    return g.r;
}

l_readfile_o* l_readfile_1_svc(l_readfile_i* arg, struct svc_req*) {
    static Slots<l_readfile_o> slots;
    SlotGuard<l_readfile_o> g(slots);
    if (g.r != nullptr) read_log_file(arg, g.r);
    return g.r;
}

bool_t* l_startdrivers_1_svc(void*, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startdrivers]);
    if (g.r == nullptr) return nullptr;
    startdrivers();
    *g.r = TRUE;
    return g.r;
}

bool_t* l_stopdriver_1_svc(char* id, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopdriver]);
    if (g.r != nullptr) *g.r = stopdriver(cmd_id(id).c_str());
    return g.r;
}

bool_t* l_startdriver_1_svc(char* id, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startdriver]);
    if (g.r != nullptr) *g.r = start1driver(cmd_id(id).c_str());
    return g.r;
}

bool_t* l_stopgateways_1_svc(void*, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopgateways]);
    if (g.r == nullptr) return nullptr;
    stopsmtp();
    stopsap();
    *g.r = TRUE;
    return g.r;
}

bool_t* l_startgateways_1_svc(void*, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startgateways]);
    if (g.r == nullptr) return nullptr;
    startsmtp();
    startsap(true);
    startsap(false);
    *g.r = TRUE;
    return g.r;
}

bool_t* l_stopgateway_1_svc(char* name, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopgateway]);
    if (g.r != nullptr) *g.r = stop_gateway(cmd_id(name).c_str());
    return g.r;
}

bool_t* l_startgateway_1_svc(char* name, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startgateway]);
    if (g.r != nullptr) *g.r = start_gateway(cmd_id(name).c_str());
    return g.r;
}

bool_t* l_stopdaemons_1_svc(void*, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopdaemons]);
    if (g.r == nullptr) return nullptr;
    stopdaemons();
    *g.r = TRUE;
    return g.r;
}

bool_t* l_startdaemons_1_svc(void*, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startdaemons]);
    if (g.r == nullptr) return nullptr;
    startdaemons();
    *g.r = TRUE;
    return g.r;
}

bool_t* l_stopdaemon_1_svc(char* command, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_stopdaemon]);
    if (g.r != nullptr) *g.r = stopDaemonInstance(cmd_id(command).c_str());
    return g.r;
}

bool_t* l_startdaemon_1_svc(char* command, struct svc_req*) {
    SlotGuard<bool_t> g(bool_slots[l_startdaemon]);
    if (g.r == nullptr) return nullptr;
    InitDaemonList();
    *g.r = startDaemonInstance(cmd_id(command).c_str());
    return g.r;
}

} // extern "C"

namespace {

using Serve = void* (*)(void* argument, struct svc_req* request);

// One procedure: its number, argument and result routines, argument size,
// body (null: not provided by this lambda yet), and whether only trusted
// callers may run it.
struct ProcEntry {
    unsigned long number;
    const char* name;
    xdrproc_t xdr_arg;
    xdrproc_t xdr_res;
    Serve serve;
    bool trusted_only;
};

#define X(f) reinterpret_cast<xdrproc_t>(f)
#define S(f) reinterpret_cast<Serve>(f)

const ProcEntry table[] = {
    {l_exit, "l_exit_1", X(xdr_empty), X(xdr_empty), S(l_exit_1_svc), true},
    {l_log, "l_log_1", X(xdr_l_log_rec), X(xdr_empty), S(l_log_1_svc), false},
    {l_get_nr_recs, "l_get_nr_recs_1", X(xdr_empty), X(xdr_int), S(l_get_nr_recs_1_svc), false},
    {l_get_rec, "l_get_rec_1", X(xdr_int), X(xdr_l_log_rec), S(l_get_rec_1_svc), false},
    // A status report names the pid that lambda later signals.
    {l_set_stat, "l_set_stat_1", X(xdr_l_pstat), X(xdr_empty), S(l_set_stat_1_svc), true},
    {l_ps, "l_ps_1", X(xdr_empty), X(xdr_l_ptable), S(l_ps_1_svc), false},
    {l_startfax, "l_startfax_1", X(xdr_empty), X(xdr_empty), S(l_startfax_1_svc), true},
    {l_stopfax, "l_stopfax_1", X(xdr_empty), X(xdr_empty), S(l_stopfax_1_svc), true},
    {l_startserver, "l_startserver_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_startserver_1_svc),
     true},
    {l_stopserver, "l_stopserver_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_stopserver_1_svc), true},
    {l_startdrivers, "l_startdrivers_1", X(xdr_empty), X(xdr_bool), S(l_startdrivers_1_svc), true},
    {l_stopdriver, "l_stopdriver_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_stopdriver_1_svc), true},
    {l_startdriver, "l_startdriver_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_startdriver_1_svc),
     true},
    {l_regserver, "l_regserver_1", X(xdr_l_regserver_i), X(xdr_bool), S(l_regserver_1_svc), false},
    {l_stopgateways, "l_stopgateways_1", X(xdr_empty), X(xdr_bool), S(l_stopgateways_1_svc), true},
    {l_startgateways, "l_startgateways_1", X(xdr_empty), X(xdr_bool), S(l_startgateways_1_svc),
     true},
    {l_stopgateway, "l_stopgateway_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_stopgateway_1_svc),
     true},
    {l_startgateway, "l_startgateway_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_startgateway_1_svc),
     true},
    {l_version, "l_version_1", X(xdr_empty), X(xdr_int), S(l_version_1_svc), false},
    {l_statfile, "l_statfile_1", X(xdr_l_statfile_i), X(xdr_l_statfile_o), S(l_statfile_1_svc),
     false},
    {l_readfile, "l_readfile_1", X(xdr_l_readfile_i), X(xdr_l_readfile_o), S(l_readfile_1_svc),
     false},
    {l_stopdaemons, "l_stopdaemons_1", X(xdr_empty), X(xdr_bool), S(l_stopdaemons_1_svc), true},
    {l_startdaemons, "l_startdaemons_1", X(xdr_empty), X(xdr_bool), S(l_startdaemons_1_svc), true},
    {l_stopdaemon, "l_stopdaemon_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_stopdaemon_1_svc), true},
    {l_startdaemon, "l_startdaemon_1", X(xdr_LambdaCmdId), X(xdr_bool), S(l_startdaemon_1_svc),
     true},
};

#undef X
#undef S

const ProcEntry* entry_of(unsigned long number) {
    for (const auto& e : table)
        if (e.number == number) return &e;
    return nullptr;
}

// Every argument record of the program fits in here.
union Arguments {
    l_log_rec log;
    int n;
    l_pstat pstat;
    LambdaCmdId id;
    l_regserver_i reg;
    l_statfile_i stat;
    l_readfile_i read;
};

// The refusal of a trusted-only procedure: an empty reply for those
// without a result, false for the others.
void refuse(SVCXPRT* transp, const ProcEntry& e, struct svc_req* request) {
    writef_log(3, 8, "%s refused: untrusted caller %s", e.name, srv_caller_text(request));
    bool_t no = FALSE;
    if (e.xdr_res == reinterpret_cast<xdrproc_t>(xdr_bool))
        adis_svc_sendreply(transp, e.xdr_res, &no);
    else
        adis_svc_sendreply(transp, e.xdr_res, nullptr);
}

} // namespace

void lambda_dispatch(struct svc_req* request, SVCXPRT* transp) {
    if (request->rq_proc == NULLPROC) {
        adis_svc_sendreply(transp, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr);
        return;
    }
    const ProcEntry* e = entry_of(request->rq_proc);
    if (e == nullptr) {
        svcerr_noproc(transp);
        return;
    }
    srv_note_call(transp);
    Arguments argument;
    std::memset(&argument, 0, sizeof(argument));
    if (!svc_getargs(transp, e->xdr_arg, reinterpret_cast<caddr_t>(&argument))) {
        // A decode cut short frees what it had made.
        svc_freeargs(transp, e->xdr_arg, reinterpret_cast<caddr_t>(&argument));
        svcerr_decode(transp);
        return;
    }
    if (!srv_arguments_complete(transp)) {
        svcerr_decode(transp);
    } else if (e->serve == nullptr) {
        svcerr_noproc(transp);
    } else if (e->trusted_only && !srv_caller_trusted(request)) {
        refuse(transp, *e, request);
    } else {
        svc_exclude(transp);
        void* result = e->serve(&argument, request);
        svc_include(transp);
        if (result == nullptr)
            svcerr_systemerr(transp); // an eleventh nested call of one procedure
        else if (!adis_svc_sendreply(transp, e->xdr_res,
                                     e->xdr_res == reinterpret_cast<xdrproc_t>(xdr_empty) ? nullptr
                                                                                          : result))
            svcerr_systemerr(transp);
    }
    if (!svc_freeargs(transp, e->xdr_arg, reinterpret_cast<caddr_t>(&argument))) {
        std::fprintf(stderr, "unable to free arguments\n");
        std::exit(1);
    }
}
