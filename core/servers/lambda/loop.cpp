// The program entry, start-up, request loop and orderly end of lambda, and
// the waits that go on serving requests.
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "lambda.h"
#include "os/os.h"
#include "stdenv/envfile.h"
#include "stdenv/srvframe.h"
#include "stdenv/srvreg.h"
#include "stdenv/storemode.h"
#include <vector>

int start_request = 0;
int stop_request = 0;
int lambda_stop = 0;
int emergency_mode = 0;
volatile std::sig_atomic_t term_request = 0;
char faxroot[1024] = ".";
char szLocalHostName[1024] = "";

namespace {

// How many requests of each connection are in progress (nested waits may
// hold several connections out of the set at once), by descriptor.
std::vector<int> excluded;
bool registered_rpc = false;
bool log_open = false;

// The ordered end after SIGTERM: the system's stop first, then the wait for
// the processes, at most this long, before lambda ends and kills the rest.
constexpr double TERM_PROCESS_WAIT = 30.0;
bool term_started = false;
double term_deadline = 0;

void usage(const char* program) {
    std::fprintf(stderr, "usage: %s [-start]\n  %s\n", program, lambda_build_text());
}

void server_exit(int status) {
    exit_lambda(status);
}

bool register_transports() {
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(LAMBDA_PROG_BASE));
    if (RegisterServer(prognum, LAMBDA_VERSION, 3, lambda_dispatch, server_exit)) return true;
    // A lambda that is already serving keeps its entries.
    if (server_already_serving(prognum, LAMBDA_VERSION)) {
        std::fprintf(stderr, "lambda already running (program %lu).\n", prognum);
        std::exit(1);
    }
    pmap_unset(prognum, LAMBDA_VERSION);
    SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
    if (udp == nullptr) {
        std::fprintf(stderr, "cannot create udp service.\n");
        std::exit(1);
    }
    if (!svc_register(udp, prognum, LAMBDA_VERSION, lambda_dispatch, IPPROTO_UDP)) {
        std::fprintf(stderr, "unable to register (LAMBDA_PROGRAM, LAMBDA_VERSION, udp).\n");
        std::exit(1);
    }
    SVCXPRT* tcp = svctcp_create(RPC_ANYSOCK, 0, 0);
    if (tcp == nullptr) {
        std::fprintf(stderr, "cannot create tcp service.\n");
        std::exit(1);
    }
    if (!svc_register(tcp, prognum, LAMBDA_VERSION, lambda_dispatch, IPPROTO_TCP)) {
        std::fprintf(stderr, "unable to register (LAMBDA_PROGRAM, LAMBDA_VERSION, tcp).\n");
        std::exit(1);
    }
    return false;
}

// The stopping sequence of the service, run in the loop: the system's stop,
// then the wait until no process is alive, then l_exit's work.
void handle_term() {
    if (!term_request) return;
    if (!term_started) {
        term_started = true;
        term_deadline = monotonic_seconds() + TERM_PROCESS_WAIT;
        stop_request = 1;
        return;
    }
    if (stop_request) return;
    if (count_alive() > 0 && monotonic_seconds() < term_deadline) return;
    lambda_stop = 1;
    write_log(1, 8, "*** stopping lambda ***");
    std::fprintf(stderr, "*** stopping lambda ***\n");
}

bool held_back(int fd) {
    return static_cast<size_t>(fd) < excluded.size() && excluded[static_cast<size_t>(fd)] > 0;
}

} // namespace

std::string root_path(const std::string& rel) {
    return std::string(faxroot) + "/" + rel;
}

const char* lambda_build_text() {
    return srvBuildText();
}

double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void svc_exclude(SVCXPRT* transp) {
    if (transp == nullptr || transp->xp_fd < 0) return;
    size_t fd = static_cast<size_t>(transp->xp_fd);
    if (excluded.size() <= fd) excluded.resize(fd + 64);
    ++excluded[fd];
}

void svc_include(SVCXPRT* transp) {
    if (transp == nullptr || transp->xp_fd < 0) return;
    size_t fd = static_cast<size_t>(transp->xp_fd);
    if (fd < excluded.size() && excluded[fd] > 0) --excluded[fd];
}

bool serve_round(double seconds) {
    reap_children();
    if (seconds < 0) seconds = 0;
    // Queued log hooks and suppressed-record counts are due within a second.
    if (logbuch_pending() && seconds > 0.25) seconds = 0.25;
    int n = srv_serve_round(static_cast<int>(seconds * 1000.0), held_back);
    int saved = errno;
    logbuch_tick();
    errno = saved;
    reap_children();
    return n >= 0 || errno == EINTR;
}

void wait_request(double seconds) {
    double until = monotonic_seconds() + seconds;
    do {
        double left = until - monotonic_seconds();
        if (!serve_round(left > 0 ? left : 0)) std::perror("poll");
    } while (monotonic_seconds() < until);
}

void note_child(pid_t pid) {
    OSProcessRelease(pid);
}

void reap_children() {
    CleanupZombies();
}

void lambda_main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    // The central log and everything the processes it starts write (pages,
    // spools, tables, logs) are the installation's own: they inherit it.
    set_store_umask();
    // lambda works in its own directory and hands FAXROOT on to every
    // process: a relative root would point elsewhere from there.
    const char* given = std::getenv("FAXROOT");
    if (given != nullptr && *given != '\0' && *given != '/') {
        char* absolute = realpath(given, nullptr);
        if (absolute != nullptr) {
            setenv("FAXROOT", absolute, 1);
            std::free(absolute);
        }
    }
    const char* dir = StrAddRoot("?/lambda");
    if (chdir(dir) != 0) {
        std::fprintf(stderr, "lambda: cannot change to %s: %s\n", dir, std::strerror(errno));
        std::exit(1);
    }
    if (argc == 2 && std::strcmp(argv[1], "-start") == 0) {
        if (access("NORUN", F_OK) != 0) start_request = 1;
    } else if (argc == 2 && std::strcmp(argv[1], "-setup") == 0) {
    } else if (argc != 1) {
        usage(argv[0]);
        std::exit(1);
    }
    bool fixed = register_transports();
    registered_rpc = true;
    init_lambda();
    lambda_svc_run();
    if (!fixed) std::fprintf(stderr, "svc_run returned\n");
    std::exit(1);
}

void init_lambda() {
    unlink("nohup.old");
    rename("nohup.out", "nohup.old");
    StdOutErr2File("nohup.out");
    LinkToLogging("nohup.out", "l_errfile");
    LinkToLogging("nohup.old", "l_errfile.old");

    my_strncpy(szLocalHostName, localhostname(), sizeof(szLocalHostName) - 1);
    std::printf("lambda server %s\n", lambda_build_text());
    std::printf("localhostname: %s\n", szLocalHostName);

    init_logbuch();
    log_open = true;
    write_log(1, 8, "*** starting lambda ***");

    const char* root = std::getenv("FAXROOT");
    my_strncpy(faxroot, root != nullptr && *root != '\0' ? root : ".", sizeof(faxroot) - 1);
    KillFileTable();
    unset_server_entries();
    init_loghook();
    if (access("EMERGENCY", F_OK) == 0) emergency_mode = 1;
}

void lambda_svc_run() {
    while (!lambda_stop) {
        handle_term();
        if (start_request && !term_request) startquorix();
        if (stop_request) stopquorix();
        if (!term_request) fs_watch_tick();
        handle_term();
        if (lambda_stop) break;
        double wait = term_request ? 1.0 : 10.0;
        if (!serve_round(wait)) {
            std::fprintf(stderr, "lambda: poll in svc_run(): %s\n", std::strerror(errno));
            return;
        }
    }
    exit_lambda(0);
}

void exit_lambda(int code) {
    KillAll(9);
    if (registered_rpc)
        pmap_unset(static_cast<unsigned long>(rpc_prog_nr(LAMBDA_PROG_BASE)), LAMBDA_VERSION);
    // Before the start-up the table of the last run is still unread: only a
    // lambda that started writes the dump.
    // The port-mapper entries of the servers, too, belong to a lambda that
    // started: one that failed to register leaves a running system alone.
    bool started = log_open;
    if (log_open) close_logbuch();
    log_open = false;
    if (started) {
        unset_server_entries();
        DumpFileTable();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}
