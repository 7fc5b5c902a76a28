// printf: prints its format with the parameters, for scripts.
//   printf [-n] [-e] [-v] format [parameter...]
// Installed as qxprintf, so that it never stands in for the shell's own.
#include <unistd.h>

#include <cstdio>

#include "format.h"

int main(int argc, char** argv) {
    bool newline = true, verbose = false;
    FormatRun run;
    run.printf_mode = true;
    opterr = 0; // the usage says it
    for (int c; (c = getopt(argc, argv, "+?vne")) != -1;) {
        if (c == 'n') {
            newline = false;
        } else if (c == 'e') {
            run.percent_plain = true;
        } else if (c == 'v') {
            verbose = true;
        } else {
            optind = argc + 1; // the usage below
            break;
        }
    }
    if (optind >= argc) {
        std::fprintf(stderr, "Usage: %s [-n ] format [parameter...] \n", argv[0]);
        return 1;
    }
    const char* format = argv[optind];
    if (verbose) std::fprintf(stderr, "format: %s \n", format);
    run.args.assign(argv + optind + 1, argv + argc);
    if (!print_format(format, run)) return run.status;
    if (newline) std::putchar('\n');
    return 0;
}
