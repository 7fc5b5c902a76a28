// The option scanner with the system's own messages.
#include "base/compat.h"

#include <cstdio>
#include <cstring>

namespace qx {

int optind = 1;
int opterr = 1;
char* optarg = nullptr;
int optopt = 0;

namespace {

int scanpos = 1; // position inside argv[optind]

void report(const char* prog, const char* what, int c) {
    if (opterr) std::fprintf(stderr, "%s%s%c\n", prog ? prog : "", what, c);
}

} // namespace

int getopt(int argc, char* const* argv, const char* options) {
    if (scanpos == 1) {
        if (optind >= argc || argv[optind] == nullptr || argv[optind][0] != '-' ||
            argv[optind][1] == '\0')
            return -1;
        if (std::strcmp(argv[optind], "--") == 0) {
            ++optind;
            return -1;
        }
    }
    const char* arg = argv[optind];
    int c = static_cast<unsigned char>(arg[scanpos]);
    optopt = c;
    const char* at = c == ':' ? nullptr : std::strchr(options, c);
    if (at == nullptr) {
        report(argv[0], ": unknown option, -", c);
        if (arg[++scanpos] == '\0') {
            ++optind;
            scanpos = 1;
        }
        return '?';
    }
    if (at[1] == ':') {
        if (arg[scanpos + 1] != '\0') {
            optarg = const_cast<char*>(arg + scanpos + 1);
            ++optind;
        } else if (++optind >= argc) {
            report(argv[0], ": argument missing for -", c);
            scanpos = 1;
            return '?';
        } else {
            optarg = argv[optind++];
        }
        scanpos = 1;
    } else {
        optarg = nullptr;
        if (arg[++scanpos] == '\0') {
            scanpos = 1;
            ++optind;
        }
    }
    return c;
}

void getopt_reset() {
    optind = 1;
    opterr = 1;
    optarg = nullptr;
    optopt = 0;
    scanpos = 1;
}

} // namespace qx
