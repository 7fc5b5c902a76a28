// n_ctl: unique numbers from nue, and nue's stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/nueclient.h"
#include "cmdsel.h"
#include "stdenv/envfile.h"

// Asks nue for numbers or tells it to stop, one command per run. main fills the command table,
// sets up the environment and then lets utSelectCmd choose the handler. Handlers end with 35 on
// wrong usage and with the call's own error code when nue cannot be reached or refuses.
void n_exit_p(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        std::exit(35);
    }
    int status = n_exit_lib(nullptr);
    if (status != 0) {
        std::fprintf(stderr, "n_exit_p : error in RPC call (errcode = %d)!\n", status);
        std::exit(status);
    }
    std::fprintf(stderr, "n_exit called !\n");
}

void n_get_nr_p(int argc, char** argv) {
    int count = 1;
    bool hex = argc == 2 && std::strcmp(argv[1], "-h") == 0;
    char extra;
    // The extra %c catches trailing text: "5" converts one item and is accepted, "5x" converts two
    // and "x" none, so both get the usage.
    if (argc == 2 && (std::strcmp(argv[1], "-?") == 0 ||
                      (!hex && std::sscanf(argv[1], "%d%c", &count, &extra) != 1))) {
        std::fprintf(stderr, "usage: %s [ <count> ]\n", argv[0]);
        std::fprintf(stderr, "   or: %s -h\n", argv[0]);
        std::fputs("output to stdout (decimal ten digits)\n", stderr);
        std::fputs("or hex string (no blanks or leading zeroes)\n", stderr);
        std::exit(35);
    }
    // A count of zero or less prints nothing. Each number is a call of its own, so a failure
    // midway leaves the earlier numbers printed.
    for (int i = 0; i < count; ++i) {
        long number = 0;
        int status = n_get_nr_lib(nullptr, &number);
        if (status != 0) {
            std::fprintf(stderr, "n_get_nr_p : error in RPC call (errcode = %d)!\n", status);
            std::exit(status);
        }
        // For 42 this prints 2a in hex, or 42 padded with blanks to ten columns.
        std::printf(hex ? "%lx\n" : "%10ld\n", number);
    }
}

namespace {

const utCmdEntry commands[] = {
    {"n_exit", n_exit_p},
    {"n_get_nr", n_get_nr_p},
};

} // namespace

int main(int argc, char** argv) {
    utCmdTable table{commands, static_cast<int16_t>(sizeof commands / sizeof commands[0]), nullptr,
                     nullptr};
    SetStdEnv(argc, argv);
    utSelectCmd(&table, argc, argv);
}
