// g_log_put: switches gamma's log file on or off.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "g_common.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "-?") == 0) {
        std::fprintf(stderr, "usage : %s y/n\n", argv[0]);
        std::fputs("        activate and deactivate server log file\n", stderr);
        return 35;
    }
    bool_t on = char2jn(argv[1][0]) ? TRUE : FALSE;
    g_log_put_1(&on, gamma_client());
    return 0;
}
