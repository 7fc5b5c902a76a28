// g_stop: stops gamma (lambda runs it from the cmdline folder).
#include <cstdio>

#include "g_common.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc != 1) {
        std::fprintf(stderr, "usage : %s\n", argv[0]);
        return 35;
    }
    g_stop_1(nullptr, gamma_client());
    std::fprintf(stderr, "g_stop_1 called\n");
    return 0;
}
