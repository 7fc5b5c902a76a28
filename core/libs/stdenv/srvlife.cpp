#include "stdenv/srvlife.h"

#include <signal.h>

#include <cstdlib>
#include <ctime>

#include "proto/logclient.h"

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
