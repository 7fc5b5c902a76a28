// The terminate signal only notes itself: the flag and the pipe the
// serving loops watch; nothing of the program's end runs in the handler.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "base/termsignal.h"

namespace {

TEST(TermSignal, SignalSetsTheFlagAndWakesThePipe) {
    pid_t pid = fork();
    if (pid == 0) {
        if (term_signal_watched() || term_signal_pending() || term_signal_fd() != -1) _exit(10);
        term_signal_watch();
        if (!term_signal_watched()) _exit(11);
        pollfd p{term_signal_fd(), POLLIN, 0};
        if (poll(&p, 1, 0) != 0) _exit(12); // nothing to read before the signal
        kill(getpid(), SIGTERM);
        // The process is still here, and the loop's wait would wake.
        if (!term_signal_pending()) _exit(13);
        if (poll(&p, 1, 1000) != 1) _exit(14);
        // A second signal before the loop looks is noted all the same.
        kill(getpid(), SIGTERM);
        _exit(term_signal_pending() ? 0 : 15);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
