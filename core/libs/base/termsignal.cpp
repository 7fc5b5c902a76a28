#include "base/termsignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t pending = 0;
int wake[2] = {-1, -1};

void on_terminate(int) {
    int saved = errno;
    pending = 1;
    if (wake[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

} // namespace

void term_signal_watch(bool with_interrupt) {
    if (wake[0] < 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_terminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a wait in progress ends at once
    sigaction(SIGTERM, &sa, nullptr);
    if (with_interrupt) sigaction(SIGINT, &sa, nullptr);
}

bool term_signal_watched() {
    struct sigaction sa;
    return sigaction(SIGTERM, nullptr, &sa) == 0 && sa.sa_handler == on_terminate;
}

bool term_signal_pending() {
    return pending != 0;
}

int term_signal_fd() {
    return wake[0];
}
