#include <cstdlib>

#include "proto/logclient.h"
#include "server.h"
#include "stdenv/srvreg.h"

int stop_alpha = 0;
int speed_dispatch = 0;
int logon = 1;

void initA() {
    init_log("alpha", 0);
    int logging = srvLogCheckLogging();
    stop_alpha = 0;
    speed_dispatch = 0;
    logon = logging;
}

void closeA(const char* text) {
    // The text belongs to the procedure log, which the server does not keep
    // yet; the supervisor hears of the end through the log client.
    (void)text;
    exit_log();
}

void endA(const char* text) {
    closeA(text);
    std::exit(0);
}
