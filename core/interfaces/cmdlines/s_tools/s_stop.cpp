// s_stop: stops sigma at once (lambda runs it from the cmdline folder).
#include <cstdio>

#include "clients/sigmaclient.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc != 1) {
        std::fprintf(stderr, "usage : %s\n", argv[0]);
        std::fputs("        stop sigma server immediately\n", stderr);
        return 35;
    }
    int status = s_stop_lib(nullptr);
    if (status != 0) std::fprintf(stderr, "s_stop : error code %d\n", status);
    return status;
}
