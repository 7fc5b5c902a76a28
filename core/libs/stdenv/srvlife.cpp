#include "stdenv/srvlife.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/rpcsettings.h"
#include "proto/logclient.h"
#include "stdenv/srvframe.h"

namespace {

long system_clock() {
    return static_cast<long>(std::time(nullptr));
}

long (*clock_fn)() = system_clock;
int* stop_flag = nullptr;

void on_terminate(int) {
    if (stop_flag != nullptr) *stop_flag = 1;
}

} // namespace

long srv_now() {
    return clock_fn();
}

void srv_set_clock(long (*clock)()) {
    clock_fn = clock != nullptr ? clock : system_clock;
}

void srv_stop_on_terminate(int* flag) {
    stop_flag = flag;
    struct sigaction sa {};
    sa.sa_handler = on_terminate;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
}

void srv_log_exit(int status) {
    exit_log();
    std::exit(status);
}

bool srv_small_already_running(const char* name, long prog_base, unsigned long version) {
    if (!srv_instance_running(prog_base, version)) return false;
    std::fprintf(stderr, "%s server already running (program %lu).\n", name,
                 static_cast<unsigned long>(rpc_prog_nr(prog_base)));
    return true;
}

void srv_small_register(const char* name, long prog_base, unsigned long version,
                        void (*dispatch)(struct svc_req*, SVCXPRT*), int* stop) {
    // lambda's stop without its stop command: the same end as the stop procedure.
    srv_stop_on_terminate(stop);
    unsigned long prognum = static_cast<unsigned long>(rpc_prog_nr(prog_base));
    srv_register_transports(name, prognum, version, rpc_port_offset(prog_base), dispatch,
                            srv_log_exit);
    register_server(name);
}
