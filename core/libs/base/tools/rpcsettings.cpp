// Prints the server locations, program numbers and ports that the programs
// of this installation would use with the present environment.
#include <cstdio>

#include "base/rpcsettings.h"

int main() {
    struct Server {
        const char* name;
        long base;
        const char* (*host)();
    } servers[] = {
        {"alpha", ALPHA_PROG_BASE, alphahost},   {"gamma", GAMMA_PROG_BASE, gammahost},
        {"theta", THETA_PROG_BASE, thetahost},   {"lambda", LAMBDA_PROG_BASE, lambdahost},
        {"nue", NUE_PROG_BASE, localhost},       {"omega", OMEGA_PROG_BASE, omegahost},
        {"sigma", SIGMA_PROG_BASE, alphahost},
    };
    std::printf("transport   %s\n", rpc_transport());
    std::printf("localhost   %s\n", localhost());
    std::printf("pihost      %s\n", pihost());
    long fixed = rpc_fixed_port_base();
    std::printf("%-8s %-24s %12s %s\n", "server", "host", "program", "port");
    for (const Server& s : servers) {
        char port[32] = "port mapper";
        if (fixed >= 0) std::snprintf(port, sizeof port, "%ld", fixed + rpc_port_offset(s.base));
        std::printf("%-8s %-24s %12ld %s\n", s.name, s.host(), rpc_prog_nr(s.base), port);
    }
    return 0;
}
