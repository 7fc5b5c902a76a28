// hostcheck: whether a host name resolves here.
#include <cstdio>
#include <cstring>

#include "base/rpcsettings.h"
#include "clients/omega_text.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "-?") == 0) {
        std::fprintf(stderr, "usage : %s <hostid>    (local query)\n", argv[0]);
        return 35;
    }
    rpc_init();
    if (!hostcheck(argv[1])) {
        std::fprintf(stderr, "hostcheck : %s  is  illegal !\n", argv[1]);
        return 25;
    }
    return 0;
}
