// s_log_tail: sigma's recent log lines, once or every <period> seconds.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "clients/sigmaclient.h"
#include "stdenv/envfile.h"

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "-?") == 0)) {
        std::fprintf(stderr, "usage: %s [ <period> ]\n", argv[0]);
        if (argc == 2) std::fputs("output to stdout\n", stderr);
        return 1;
    }
    int period = 0;
    // A period that is no number becomes 0, which means one round and then the end, just as
    // without an argument.
    if (argc == 2 && std::sscanf(argv[1], "%d", &period) != 1) period = 0;
    long position = 0;
    for (;;) {
        s_log_tail_rec r{};
        int status = s_log_tail_lib(nullptr, position, &r);
        if (status != 0 && status != 25) {
            std::fprintf(stderr, "s_log_tail_p : error in RPC call (errcode = %d)!\n", status);
            return status;
        }
        // 25: nothing new, the position stays.
        if (status == 0) {
            // The next request starts where this answer ended.
            position = r.next;
            for (s_log_line* l = r.lines; l; l = l->next)
                std::printf("%s\n", l->text);
            // On a pipe or a file the lines would otherwise wait in the stdio buffer while the
            // loop sleeps.
            std::fflush(stdout);
        }
        if (period <= 0) {
            // The range is read from r, so this has to come before s_log_tail_free.
            std::printf("first = %ld, next = %ld\n", static_cast<long>(r.first),
                        static_cast<long>(r.next));
            s_log_tail_free(&r);
            return 0;
        }
        s_log_tail_free(&r);
        sleep(static_cast<unsigned>(period));
    }
}
