// The termination signal of the mail programs: each supplies SigHandler.
#include <csignal>

#include "gwlib/utils.h"

namespace {

void catcher(int) {
    SigHandler();
}

} // namespace

void SetSignals() {
    struct sigaction sa {};
    sa.sa_handler = catcher;
    sigemptyset(&sa.sa_mask);
    // The handler stays installed for the next signal.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
}
