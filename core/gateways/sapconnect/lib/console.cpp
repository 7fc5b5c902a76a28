#include "console.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What a signal's handler needs to give the terminal its modes back.
termios saved_modes{};
volatile sig_atomic_t modes_saved = 0;
const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction before[sizeof kEnding / sizeof kEnding[0]];

extern "C" void restore_and_end(int sig) {
    if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i)
        if (kEnding[i] == sig) sigaction(sig, &before[i], nullptr);
    // Delivered again once this handler returns, as the program had it.
    raise(sig);
}

} // namespace

QuietConsole::QuietConsole() {
    termios modes{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &modes) != 0) return;
    saved_modes = modes;
    modes_saved = 1;
    struct sigaction on_end {};
    on_end.sa_handler = restore_and_end;
    sigemptyset(&on_end.sa_mask);
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i)
        sigaction(kEnding[i], &on_end, &before[i]);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet_ = tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
    // Echo off first, then the keys that came before it dropped: a key of
    // the secret is either dropped or not shown.
    tcflush(STDIN_FILENO, TCIFLUSH);
}

QuietConsole::~QuietConsole() {
    if (!modes_saved) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    for (size_t i = 0; i < sizeof kEnding / sizeof kEnding[0]; ++i)
        sigaction(kEnding[i], &before[i], nullptr);
    modes_saved = 0;
    if (!quiet_) return;
    printf("\n");
    fflush(stdout);
}
