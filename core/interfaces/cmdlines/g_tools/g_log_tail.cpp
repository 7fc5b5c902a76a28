// g_log_tail: gamma's recent log lines, once or every <period> seconds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_common.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "-?") == 0)) {
        std::fprintf(stderr, "usage: %s [ <period> ]\n", argv[0]);
        if (argc == 2) std::fputs("output to stdout\n", stderr);
        return 35;
    }
    int period = 0;
    if (argc == 2 && std::sscanf(argv[1], "%d", &period) != 1) period = 0;
    CLIENT* clnt = gamma_client();
    int position = 0;
    for (;;) {
        g_log_tail_o* r = g_log_tail_1(&position, clnt);
        if (r == nullptr) {
            clnt_perror(clnt, "g_log_tail_1 : error in RPC call!\n");
            return 17;
        }
        position = r->next;
        for (text_ll* l = r->lines; l; l = l->next)
            std::printf("%s\n", l->text);
        std::fflush(stdout);
        if (period <= 0) {
            std::printf("first = %ld, next = %ld\n", static_cast<long>(r->first),
                        static_cast<long>(r->next));
            return 0;
        }
        sleep(static_cast<unsigned>(period));
    }
}
