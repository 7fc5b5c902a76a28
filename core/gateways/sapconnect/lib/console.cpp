#include "console.h"

#include <unistd.h>

#include <cstdio>

QuietConsole::QuietConsole() {
    quiet_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!quiet_) return;
    termios t = saved_;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet_ = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

QuietConsole::~QuietConsole() {
    if (!quiet_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    printf("\n");
    fflush(stdout);
}
