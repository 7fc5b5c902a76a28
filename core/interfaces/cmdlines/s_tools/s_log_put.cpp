// s_log_put: switches sigma's log file on or off.
#include <cstdio>
#include <cstring>

#include "base/qxutil.h"
#include "clients/sigmaclient.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "-?") == 0) {
        std::fprintf(stderr, "usage : %s y/n\n", argv[0]);
        std::fputs("        activate and deactivate server log file\n", stderr);
        return 35;
    }
    // Only the first character of the argument counts, so "y" and "yes" act alike. The library's
    // status doubles as the exit code, with 0 for success.
    int status = s_log_put_lib(nullptr, char2jn(argv[1][0]) ? 1 : 0);
    if (status != 0) std::fprintf(stderr, "s_log_put : error code %d\n", status);
    return status;
}
