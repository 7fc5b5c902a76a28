/*
 * Gives both theta tools one way to end with a usage text, to recognise "-?", to reach theta and
 * to fill fixed-width text fields.
 */
#include "t_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rpcsettings.h"

namespace tctl {

void usage(const char* program, const char* const* lines) {
    std::fprintf(stderr, lines[0], program);
    // A null entry must end the list; only lines[0] is used as a format.
    for (const char* const* l = lines + 1; *l; ++l)
        std::fputs(*l, stderr);
    std::exit(35);
}

bool is_help(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], "-?") == 0;
}

CLIENT* theta() {
    CLIENT* clnt = qx_clnt_create(thetahost(), THETA_PROG_BASE, 1);
    if (clnt == nullptr) clnt_pcreateerror(thetahost());
    return clnt;
}

void cut(char* target, const char* source, size_t width) {
    std::snprintf(target, width + 1, "%s", source);
}

} // namespace tctl
