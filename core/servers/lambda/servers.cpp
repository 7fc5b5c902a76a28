// The servers lambda starts and stops one by one, the client handles it
// keeps to them, and the start and stop of the whole set in order.
#include <rpc/pmap_clnt.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "lambda.h"
#include "os/os.h"
#include "proto/omega.h"

int registered[SRV_COUNT];

namespace {

struct ServerInfo {
    const char* name;
    const char* dir;
    const char* cmd;
    long base;
    const char* stop_cmd;
    const char* unreachable;
};

const ServerInfo servers[SRV_COUNT] = {
    {"nue", "nue", "nue", NUE_PROG_BASE, "n_exit", "nue not reachable."},
    {"omega", "omega", "omega", OMEGA_PROG_BASE, "o_exit", "omega not reachable."},
    {"alpha", "alpha", "alpha", ALPHA_PROG_BASE, "a_exit", "alpha not reachable."},
    {"sigma", "sigma", "sigma", SIGMA_PROG_BASE, "s_stop", "sigma not reachable."},
    {"theta", "theta", "theta", THETA_PROG_BASE, "t_exit", "theta not reachable."},
    {"gamma", "gamma/e", "../gamma_server", GAMMA_PROG_BASE, "g_stop", "gamma not reachable."},
};

CLIENT* clients[SRV_COUNT];
bool omega_local = false;
bool alpha_local = false;

// The hand-over between the serving thread and the thread that creates a
// client: the thread stores the handle and marks the request done; when the
// serving thread has given up first, the thread destroys what it made.
struct ClientRequest {
    std::string host;
    long base = 0;
    CLIENT* handle = nullptr;
    std::atomic<int> state{0}; // 0 running, 1 done, 2 abandoned
};

void create_client_thread(void* argument) {
    auto* rq = static_cast<ClientRequest*>(argument);
    CLIENT* c = nullptr;
    for (int attempt = 0; attempt < 10 && c == nullptr; ++attempt) {
        if (attempt > 0) OSSleepMS(1000);
        if (rq->state.load() == 2) break;
        c = qx_clnt_create(rq->host.c_str(), rq->base, 1);
    }
    if (c == nullptr) clnt_pcreateerror(rq->host.c_str());
    rq->handle = c;
    int expected = 0;
    if (!rq->state.compare_exchange_strong(expected, 1)) {
        if (c != nullptr) qx_clnt_destroy(c);
        delete rq;
    }
}

const char* host_of(LambdaServer s) {
    if (s == SRV_OMEGA) return omegahost();
    if (s == SRV_GAMMA) return localhost();
    return szLocalHostName;
}

} // namespace

void call_serving(const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    while (!done.load())
        serve_round(0.005);
    worker.join();
}

CLIENT* create_client_serving(const char* host, long base) {
    auto* rq = new ClientRequest;
    rq->host = host;
    rq->base = base;
    OSTHREAD t = OSThreadCreate(create_client_thread, 0, rq, 1);
    if (t == nullptr) {
        delete rq;
        return nullptr;
    }
    OSThreadDestroy(t);
    // The handle usually comes within milliseconds of the announcement:
    // look for it often, serving requests meanwhile.
    double until = monotonic_seconds() + 10.0;
    while (rq->state.load() == 0 && monotonic_seconds() < until)
        serve_round(0.005);
    int expected = 0;
    if (rq->state.compare_exchange_strong(expected, 2)) return nullptr;
    CLIENT* c = rq->handle;
    delete rq;
    return c;
}

namespace {

// Releases the old handle and waits up to 10 seconds, serving requests,
// for a new one; logs the server's "not reachable." when none came.
bool renew_client(LambdaServer s) {
    drop_client(s);
    // A server of this host that ended before it announced itself has no
    // handle to wait for (its exit and its last words are in the log).
    const l_procentry* e = FindProc(servers[s].dir, servers[s].cmd);
    if (e != nullptr && !registered[s] && ProcDead(e)) {
        writef_log(3, 8, "%s", servers[s].unreachable);
        return false;
    }
    clients[s] = create_client_serving(host_of(s), servers[s].base);
    if (clients[s] == nullptr) writef_log(3, 8, "%s", servers[s].unreachable);
    return clients[s] != nullptr;
}

// Whether the program of (dir, cmd) is installed below FAXROOT.
bool installed(const char* dir, const char* cmd) {
    return access(root_path(std::string(dir) + "/" + cmd).c_str(), X_OK) == 0;
}

// Starts the server's process and waits for its announcement.  A server
// that is not installed is passed over at once: no start, no wait.
bool start_and_wait(LambdaServer s) {
    if (LivesProc(servers[s].dir, servers[s].cmd)) return true;
    if (!installed(servers[s].dir, servers[s].cmd)) {
        std::printf("%s/%s not installed, not started.\n", servers[s].dir, servers[s].cmd);
        return false;
    }
    registered[s] = 0;
    l_procentry* e = AddProc(servers[s].dir, servers[s].cmd);
    if (e != nullptr) WaitForOk(e, &registered[s], servers[s].dir);
    return true;
}

bool is_this_host(const char* host) {
    return std::strcmp(host, szLocalHostName) == 0 || std::strcmp(host, "localhost") == 0;
}

// Whether this host runs alpha, theta or pi: omega's entry for this host
// when omega answers, otherwise the run file that its last answer left.
bool run_file_decision(LambdaServer asked, const char* dir, const char* run_file) {
    std::string path = root_path(std::string(dir) + "/" + run_file);
    bool answered = false;
    bool yes = false;
    if (clients[SRV_OMEGA] != nullptr) {
        str35 host = {};
        my_strncpy(host, szLocalHostName, sizeof(host) - 1);
        const char* entry = nullptr;
        CLIENT* o = clients[SRV_OMEGA];
        call_serving([&] {
            if (asked == SRV_ALPHA) {
                o_alpha* a = o_get_alpha_1(host, o);
                if (a != nullptr) entry = a->alphaid;
            } else if (asked == SRV_THETA) {
                o_theta* t = o_get_theta_1(host, o);
                if (t != nullptr) entry = t->thetaid;
            } else {
                o_pi* p = o_get_pi_1(host, o);
                if (p != nullptr) entry = p->piid;
            }
        });
        if (entry != nullptr) {
            answered = true;
            yes = entry[0] != '\0';
        }
    }
    if (!answered) return access(path.c_str(), F_OK) == 0;
    if (yes) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr)
            writef_log(3, 8, "cannot create status file '%s'.", path.c_str());
        else
            std::fclose(f);
    } else {
        unlink(path.c_str());
    }
    return yes;
}

// Within the start of the whole system omega is asked once; a single
// start renews the omega client as it always did.
bool omega_asked = false;

bool startnue() {
    if (!start_and_wait(SRV_NUE)) return false;
    return renew_client(SRV_NUE);
}

bool startalpha() {
    need_omega();
    if (!run_file_decision(SRV_ALPHA, "alpha", "ALPHA_TRUE")) return false;
    alpha_local = true;
    if (!LivesProc("alpha", "alpha")) dcheck_dir("alpha");
    if (!start_and_wait(SRV_ALPHA)) return false;
    if (!renew_client(SRV_ALPHA)) return false;
    cleanwinpr();
    return true;
}

bool startsigma() {
    if (!alpha_local) return false;
    if (!start_and_wait(SRV_SIGMA)) return false;
    return renew_client(SRV_SIGMA);
}

bool startgamma() {
    if (!start_and_wait(SRV_GAMMA)) return false;
    if (!LivesProc("gamma/s", "../gamma_client") && installed("gamma/s", "../gamma_client"))
        AddProc("gamma/s", "../gamma_client");
    return renew_client(SRV_GAMMA);
}

bool starttheta() {
    need_omega();
    if (!run_file_decision(SRV_THETA, "theta", "THETA_TRUE")) return false;
    if (!start_and_wait(SRV_THETA)) return false;
    return renew_client(SRV_THETA);
}

bool startpi() {
    need_omega();
    if (!run_file_decision(SRV_COUNT, "pi", "PI_TRUE")) return true;
    if (!installed("pi", "pi")) {
        std::printf("pi/pi not installed, not started.\n");
        return false;
    }
    if (!LivesProc("pi", "pi")) AddProc("pi", "pi");
    return true;
}

int pid_of(const char* dir, const char* cmd) {
    const l_procentry* e = FindProc(dir, cmd);
    return e != nullptr ? e->pid : 0;
}

// The stop command of the server, then the wait for its end.
void stop_with_command(LambdaServer s) {
    if (clients[s] == nullptr) return;
    StopProc(servers[s].stop_cmd, pid_of(servers[s].dir, servers[s].cmd));
    drop_client(s);
    if (FindProc(servers[s].dir, servers[s].cmd) != nullptr)
        WaitTerminate(servers[s].dir, servers[s].cmd);
}

void stoppi() {
    KillProc("pi", "pi", 15);
    Kill_Multiple(root_path("pi/*.pid").c_str());
}

void stopgamma() {
    stop_with_command(SRV_GAMMA);
    KillProc("gamma/s", "../gamma_client", 15);
}

void stoptheta() {
    stop_with_command(SRV_THETA);
}

void stopsigma() {
    if (alpha_local) stop_with_command(SRV_SIGMA);
}

void stopnue() {
    stop_with_command(SRV_NUE);
}

} // namespace

bool startomega() {
    if (is_this_host(omegahost())) {
        omega_local = true;
        if (!LivesProc("omega", "omega")) dcheck_dir("omega");
        if (!start_and_wait(SRV_OMEGA)) return false;
    }
    return renew_client(SRV_OMEGA);
}

bool need_omega() {
    if (omega_asked) return clients[SRV_OMEGA] != nullptr;
    return startomega();
}

CLIENT* server_client(LambdaServer s) {
    return clients[s];
}

const char* server_host(LambdaServer s) {
    return host_of(s);
}

void stopalpha() {
    if (alpha_local) stop_with_command(SRV_ALPHA);
}

void stopomega() {
    if (omega_local) stop_with_command(SRV_OMEGA);
}

int* registered_flag(const char* name) {
    for (int s = 0; s < SRV_COUNT; ++s)
        if (std::strcmp(name, servers[s].name) == 0) return &registered[s];
    return nullptr;
}

void drop_client(LambdaServer s) {
    if (clients[s] != nullptr) qx_clnt_destroy(clients[s]);
    clients[s] = nullptr;
}

LambdaServer server_of_dir(const char* dir) {
    for (int s = 0; s < SRV_COUNT; ++s)
        if (std::strcmp(dir, servers[s].dir) == 0) return static_cast<LambdaServer>(s);
    return SRV_COUNT;
}

unsigned long server_program(LambdaServer s) {
    return static_cast<unsigned long>(rpc_prog_nr(servers[s].base));
}

void unset_server_entries() {
    for (int s = 0; s < SRV_COUNT; ++s)
        pmap_unset(server_program(static_cast<LambdaServer>(s)), 1);
}

int start_server_by_name(const char* name) {
    if (std::strcmp(name, "nue") == 0) return startnue();
    if (std::strcmp(name, "omega") == 0) return startomega();
    if (std::strcmp(name, "alpha") == 0) return startalpha();
    if (std::strcmp(name, "sigma") == 0) return startsigma();
    if (std::strcmp(name, "theta") == 0) return starttheta();
    if (std::strcmp(name, "gamma") == 0) return startgamma();
    if (std::strcmp(name, "pi") == 0) return startpi();
    return -1;
}

int stop_server_by_name(const char* name) {
    if (std::strcmp(name, "nue") == 0)
        stopnue();
    else if (std::strcmp(name, "omega") == 0)
        stopomega();
    else if (std::strcmp(name, "alpha") == 0)
        stopalpha();
    else if (std::strcmp(name, "sigma") == 0)
        stopsigma();
    else if (std::strcmp(name, "theta") == 0)
        stoptheta();
    else if (std::strcmp(name, "gamma") == 0)
        stopgamma();
    else if (std::strcmp(name, "pi") == 0)
        stoppi();
    else
        return -1;
    return 1;
}

void startquorix() {
    write_log(1, 8, "*** starting fax server(s). ***");
    start_request = 0;
    if (std::getenv("LAMBDANOSTART") != nullptr) return;
    startnue();
    startomega();
    omega_asked = true;
    startalpha();
    startsigma();
    startgamma();
    starttheta();
    startpi();
    startsmtp();
    startsap(true);
    startsap(false);
    startdaemons();
    startdrivers();
    omega_asked = false;
}

void stopquorix() {
    write_log(1, 8, "*** stopping fax server(s). ***");
    stop_request = 0;
    stopdaemons();
    stopsmtp();
    stopsap();
    stoppi();
    stopgamma();
    stoptheta();
    stopsigma();
    stopalpha();
    stopomega();
    stopnue();
    KillAll(15);
}
