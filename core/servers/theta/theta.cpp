// theta's process and procedures: the line table, the flag store, the log
// procedures and the orderly end once every line has signed off.
#include "theta.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "base/timetext.h"
#include "proto/lambda.h"
#include "proto/logclient.h"
#include "stdenv/envfile.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvlife.h"
#include "stdenv/srvreg.h"

namespace theta {

RingLog log;
int stop_theta = 0;
int shutdown_pending = 0;

namespace {

const SrvProcEntry proc_table[] = {
#include "theta_proctab.inc"
};
constexpr size_t proc_count = sizeof(proc_table) / sizeof(proc_table[0]);

struct Line {
    std::string id;
    unsigned long status = 0;
    long last = 0;
    long first = 0;
};

struct Flag {
    long id = 0;
    long time = 0;
    std::string text;
};

struct Group {
    std::string name;
    std::vector<Flag> flags;
};

std::vector<Line> lines;
std::vector<Group> groups;
size_t max_groups = FLAG_GROUPS_DEFAULT;
size_t max_flags = GROUP_FLAGS_DEFAULT;

// The status a line program reports when it starts.
constexpr unsigned long LINE_RUNNING = 0x80000000UL;

// The reply of the procedures without a result: any address.
char no_result;

std::string field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

// Procedures that stop or steer theta, or make alpha hand out jobs, serve
// the trusted callers only.
bool trusted(struct svc_req* request, const char* name) {
    if (srv_caller_trusted(request)) return true;
    writef_log(3, 8, "%s refused: caller %s is not trusted", name, srv_caller_text(request));
    ringlog_writef(&log, "%s (%s) : refused, caller not trusted", name, srv_caller_text(request));
    return false;
}

void check_shutdown() {
    for (const Line& l : lines)
        if (l.status != 0) {
            ringlog_writef(&log, "check_shutdown : driver still active : %s", l.id.c_str());
            return;
        }
    ringlog_write(&log, "all drivers signed off : exit");
    stop_theta = 1;
}

Group* find_group(const std::string& name) {
    for (Group& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

Flag* find_flag(Group* g, long id) {
    for (Flag& f : g->flags)
        if (f.id == id) return &f;
    return nullptr;
}

void set_flag_record(t_flag* out, const std::string& group, const Flag& f) {
    std::memset(out, 0, sizeof(*out));
    my_strncpy(out->group, group.c_str(), sizeof(out->group) - 1);
    out->id = static_cast<int>(f.id);
    out->time = static_cast<int>(f.time);
    my_strncpy(out->text, f.text.c_str(), sizeof(out->text) - 1);
}

} // namespace

} // namespace theta

namespace theta {

// The procedures, under the names of their stubs.
namespace procs {

void* t_exit_1_svc(void*, struct svc_req* request) {
    if (!trusted(request, "t_exit")) return &no_result;
    broker_close_omega();
    ringlog_write(&log, "t_exit");
    stop_theta = 1;
    return &no_result;
}

void* t_get_kzg_1_svc(int* wanted, struct svc_req*) {
    static t_get_kzg_o result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_t_get_kzg_o), reinterpret_cast<char*>(&result));
    std::memset(&result, 0, sizeof(result));
    long first = 0;
    if (!ringlog_range(&log, *wanted, &first)) {
        result.first = 4;
        result.next = static_cast<int>(log.counter);
        return &result;
    }
    text_ll** tail = &result.list;
    for (long i = first; i < log.counter; ++i) {
        auto* node = static_cast<text_ll*>(std::calloc(1, sizeof(text_ll)));
        my_strncpy(reinterpret_cast<char*>(node->text), ringlog_line(&log, i), 100);
        *tail = node;
        tail = &node->next;
    }
    result.first = static_cast<int>(first);
    result.next = static_cast<int>(log.counter);
    return &result;
}

void* t_get_frei_1_svc(int* arg, struct svc_req*) {
    static t_get_frei_o result;
    std::memset(&result, 0, sizeof(result));
    ringlog_writef(&log, "t_get_frei (%x) : NOT SUPPORTED!", static_cast<unsigned>(*arg));
    return &result;
}

void* t_reserve_1_svc(t_reserve_i* arg, struct svc_req*) {
    static bool_t result;
    result = FALSE;
    ringlog_writef(&log, "t_reserve (%s,%x) : NOT SUPPORTED!", field(arg->lineid, 10).c_str(),
                   static_cast<unsigned>(arg->arg));
    return &result;
}

void* t_put_trstat_1_svc(t_put_trstat_i* arg, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    if (!trusted(request, "t_put_trstat")) return &result;
    std::string id = field(arg->lineid, 10);
    Line* line = nullptr;
    for (Line& l : lines)
        if (l.id == id) line = &l;
    if (line == nullptr) {
        lines.push_back(Line{id, 0, 0, srv_now()});
        line = &lines.back();
    }
    line->status = arg->status;
    line->last = srv_now();
    ringlog_writef(&log, "t_put_trstat (%s,%8lx) : %8lx,%8lx", id.c_str(),
                   static_cast<unsigned long>(arg->status), line->status, line->status);
    if (shutdown_pending && arg->status == 0) check_shutdown();
    result = TRUE;
    return &result;
}

void* t_get_trstat_1_svc(str10 arg, struct svc_req*) {
    static t_status result;
    std::string id = field(arg, 10);
    result = 0;
    if (!shutdown_pending)
        for (const Line& l : lines)
            if (l.id == id) result = static_cast<t_status>(l.status);
    ringlog_writef(&log, "t_get_trstat (%s) : %8lx", id.c_str(),
                   static_cast<unsigned long>(result));
    return &result;
}

void* t_get_scan_1_svc(str10 arg, struct svc_req*) {
    static t_get_scan_o result;
    std::memset(&result, 0, sizeof(result));
    my_strncpy(result.text, "function no longer supported!", sizeof(result.text) - 1);
    ringlog_writef(&log, "t_get_scan (%s) : NOT SUPPORTED!", field(arg, 10).c_str());
    return &result;
}

void* t_put_scan_1_svc(t_put_scan_i* arg, struct svc_req*) {
    static bool_t result;
    result = FALSE;
    ringlog_writef(&log, "t_put_scan (%s) : NOT SUPPORTED!", field(arg->lineid, 10).c_str());
    return &result;
}

void* t_shutdown_1_svc(void*, struct svc_req* request) {
    if (!trusted(request, "t_shutdown")) return &no_result;
    broker_close_omega();
    ringlog_write(&log, "t_shutdown");
    shutdown_pending = 1;
    check_shutdown();
    return &no_result;
}

void* t_put_flag_1_svc(t_flag* arg, struct svc_req* request) {
    if (!trusted(request, "t_put_flag")) return &no_result;
    std::string group = field(arg->group, 10);
    long when = arg->time != 0 ? arg->time : srv_now();
    Group* g = find_group(group);
    if (g == nullptr) {
        if (groups.size() >= max_groups) {
            writef_log(3, 8, "t_put_flag refused: %zu flag groups already", groups.size());
            ringlog_writef(&log, "t_put_flag (%s,%d) : refused, %zu groups", group.c_str(), arg->id,
                           groups.size());
            return &no_result;
        }
        groups.push_back(Group{group, {}});
        g = &groups.back();
    }
    Flag* f = find_flag(g, arg->id);
    if (f == nullptr) {
        if (g->flags.size() >= max_flags) {
            writef_log(3, 8, "t_put_flag refused: group %s holds %zu flags already", group.c_str(),
                       g->flags.size());
            ringlog_writef(&log, "t_put_flag (%s,%d) : refused, %zu flags", group.c_str(), arg->id,
                           g->flags.size());
            return &no_result;
        }
        g->flags.push_back(Flag{arg->id, 0, ""});
        f = &g->flags.back();
    }
    f->time = when;
    f->text = field(arg->text, 80);
    char text[ZEIT_LEN];
    ringlog_writef(&log, "t_put_flag (%s,%ld,%s) : %s", group.c_str(), f->id,
                   ZeitString(when, text), f->text.c_str());
    return &no_result;
}

void* t_get_flag_ll_1_svc(str10 arg, struct svc_req*) {
    static t_get_flag_ll_o result;
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_t_get_flag_ll_o), reinterpret_cast<char*>(&result));
    std::memset(&result, 0, sizeof(result));
    std::string group = field(arg, 10);
    Group* g = find_group(group);
    if (g != nullptr) {
        t_flag_ll** tail = &result.list;
        for (auto f = g->flags.rbegin(); f != g->flags.rend(); ++f) {
            auto* node = static_cast<t_flag_ll*>(std::calloc(1, sizeof(t_flag_ll)));
            set_flag_record(&node->flag, group, *f);
            *tail = node;
            tail = &node->next;
            ++result.count;
        }
    }
    ringlog_writef(&log, "t_get_flag_ll (%s) : %d entries", group.c_str(), result.count);
    return &result;
}

void* t_del_flag_1_svc(t_flag* arg, struct svc_req* request) {
    static bool_t result;
    result = FALSE;
    if (!trusted(request, "t_del_flag")) return &result;
    std::string group = field(arg->group, 10);
    const char* outcome = "unknown group";
    Group* g = find_group(group);
    if (g != nullptr) {
        outcome = "unknown flag";
        for (auto f = g->flags.begin(); f != g->flags.end(); ++f)
            if (f->id == arg->id) {
                g->flags.erase(f);
                result = TRUE;
                outcome = "flag deleted";
                break;
            }
        if (result && g->flags.empty()) {
            groups.erase(groups.begin() + (g - groups.data()));
            outcome = "group deleted";
        }
    }
    ringlog_writef(&log, "t_del_flag (%s,%d) : %s", group.c_str(), arg->id, outcome);
    return &result;
}

void* t_get_flag_1_svc(t_get_flag_i* arg, struct svc_req*) {
    static t_flag result;
    std::memset(&result, 0, sizeof(result));
    std::string group = field(arg->group, 10);
    const char* outcome = "unknown group";
    Group* g = find_group(group);
    if (g != nullptr) {
        my_strncpy(result.group, group.c_str(), sizeof(result.group) - 1);
        outcome = "unknown flag";
        if (Flag* f = find_flag(g, arg->id)) {
            set_flag_record(&result, group, *f);
            outcome = result.text;
        }
    }
    ringlog_writef(&log, "t_get_flag (%s,%d) : %s", group.c_str(), arg->id, outcome);
    return &result;
}

void* t_write_log_1_svc(bool_t* on, struct svc_req* request) {
    static short result;
    result = 0;
    if (trusted(request, "t_write_log")) ringlog_switch(&log, *on ? 1 : 0);
    return &result;
}

void* t_get_sendjob_ll_1_svc(a_get_sendjob_ll_i* arg, struct svc_req* request) {
    static a_get_sendjob_ll_o refused;
    if (!trusted(request, "t_get_sendjob_ll")) {
        std::memset(&refused, 0, sizeof(refused));
        refused.retcode = 25;
        return &refused;
    }
    return broker_request(arg);
}

} // namespace procs

namespace {

using namespace procs;

SrvServe serve_of(unsigned long number) {
#define S(f) reinterpret_cast<SrvServe>(f)
    switch (number) {
    case 1:
        return S(t_exit_1_svc);
    case 2:
        return S(t_get_kzg_1_svc);
    case 3:
        return S(t_get_frei_1_svc);
    case 4:
        return S(t_reserve_1_svc);
    case 5:
        return S(t_put_trstat_1_svc);
    case 6:
        return S(t_get_trstat_1_svc);
    case 7:
        return S(t_get_scan_1_svc);
    case 8:
        return S(t_put_scan_1_svc);
    case 9:
        return S(t_shutdown_1_svc);
    case 10:
        return S(t_put_flag_1_svc);
    case 11:
        return S(t_get_flag_ll_1_svc);
    case 12:
        return S(t_del_flag_1_svc);
    case 13:
        return S(t_get_flag_1_svc);
    case 14:
        return S(t_write_log_1_svc);
    case 15:
        return S(t_get_sendjob_ll_1_svc);
    default:
        return nullptr;
    }
#undef S
}

} // namespace

void initT() {
    init_log("theta", 3);
    stop_theta = 0;
    shutdown_pending = 0;
    lines.clear();
    groups.clear();
    max_groups = static_cast<size_t>(srv_setting("QX_THETA_FLAG_GROUPS", FLAG_GROUPS_DEFAULT, 1));
    max_flags = static_cast<size_t>(srv_setting("QX_THETA_GROUP_FLAGS", GROUP_FLAGS_DEFAULT, 1));
    ringlog_open(&log, SRV_KIND_THETA);
}

void learn_running_lines() {
    // A theta started while lines of this host run (after a crash of the
    // one before) has not seen their reports.  lambda's table holds the line
    // programs it runs for this host: each one running is taken in as the
    // line reported itself at its start, so that its polls are answered as
    // before and it goes on serving.  Lines that end later report 0 as
    // always, through lambda or themselves.
    CLIENT* l = qx_clnt_create(lambdahost(), LAMBDA_PROG_BASE, 1);
    if (l == nullptr) return;
    l_ptable* table = l_ps_1(nullptr, l);
    for (u_int i = 0; table != nullptr && i < table->l_ptable_len; ++i) {
        const l_procentry& e = table->l_ptable_val[i];
        std::string dir = field(e.dir, sizeof(e.dir));
        // Alive: running (-1) or starting (-2), as lambda counts it.
        if (dir.rfind("theta/", 0) != 0 || e.pid <= 0 || e.status >= 0 || e.status < -2) continue;
        std::string id = field(e.cmd, sizeof(e.cmd)).substr(0, 10);
        if (id.empty()) continue;
        bool known = false;
        for (const Line& line : lines)
            known |= line.id == id;
        if (known) continue;
        lines.push_back(Line{id, LINE_RUNNING, srv_now(), srv_now()});
        ringlog_writef(&log, "line %s running (pid %d) : %8lx", id.c_str(), e.pid, LINE_RUNNING);
    }
    if (table != nullptr) xdr_free(reinterpret_cast<xdrproc_t>(xdr_l_ptable), table);
    qx_clnt_destroy(l);
}

void endT() {
    ringlog_close(&log);
    exit_log();
}

void theta_program_1(struct svc_req* request, SVCXPRT* transp) {
    srv_dispatch(request, transp, proc_table, proc_count, serve_of);
}

int theta_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (srv_small_already_running("theta", THETA_PROG_BASE, THETA_VERSION)) return 1;
    initT();
    srv_small_register("theta", THETA_PROG_BASE, THETA_VERSION, theta_program_1, &stop_theta);
    ringlog_write(&log, "registered at lambda");
    learn_running_lines();
    bool clean = srv_serve_until(&stop_theta, "theta");
    broker_close_omega();
    endT();
    return clean ? 0 : 1;
}

} // namespace theta
