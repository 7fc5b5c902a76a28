// Fatal checks of the base runtime.
#include "base/qxassert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Both functions report through perror and then end the process: one by exit, so atexit handlers
// run, the other by abort.
void qx_assert(int condition, const char* text) {
    if (condition) return;
    char msg[256];
    std::snprintf(msg, sizeof msg, "%s", text ? text : "");
    std::perror(msg);
    std::fputs("!!!\nProgram terminated\n", stderr);
    std::exit(13);
}

void _mlpp_assert(const char* expression, const char* file, int line) {
    int err = errno;
    char msg[1024];
    std::snprintf(msg, sizeof msg, "Failed assertion `%s' at line %d of `%s'\n(errno = %d)",
                  expression ? expression : "", line, file ? file : "", err);
    // The snprintf may have changed errno, and perror prints the text that belongs to it.
    errno = err;
    std::perror(msg);
    std::abort();
}
