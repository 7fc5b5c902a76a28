// p_log_put: switches pi's logging through its marker file on this host.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qxutil.h"
#include "stdenv/envfile.h"
#include "stdenv/srvreg.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "-?") == 0) {
        std::fprintf(stderr, "usage : %s y/n\n", argv[0]);
        std::fputs("        activate and deactivate server log file (local host only)\n", stderr);
        return 35;
    }
    char root[257] = {};
    if (const char* r = std::getenv("FAXROOT")) std::snprintf(root, sizeof root, "%s", r);
    char dir[300];
    std::snprintf(dir, sizeof dir, "%s/pi", root);
    // Neither logging call below is given a path, so the working directory must be pi's folder
    // before they run. With FAXROOT unset root stays empty and the folder is /pi.
    if (chdir(dir) != 0) {
        std::fprintf(stderr, "Cannot access directory '%s'\n", dir);
        return 37;
    }
    int want = char2jn(argv[1][0]) ? 1 : 0;
    // Writes only on a change, so a repeated y leaves an existing marker file and its content as
    // they are.
    if (check_logging() != want) write_logging(want);
    return 0;
}
