// dcheck: checks ISAM files that a process may have left unclean, and with
// -b rebuilds their indexes from the records.
//
//   dcheck [-b] name...     (name: the data file name without ".dat"/".idx")
//
// Exit status: 0 every file clean (or repaired), 1 damage left that could not
// be repaired, 2 a file could not be checked (missing, in use, not ISAM).
#include "isam/isam_check.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool rebuild = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-b") == 0) {
            rebuild = true;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            std::fprintf(stderr, "dcheck: unknown option %s\n", argv[first]);
            first = argc + 1;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: dcheck [-b] name...\n");
        return ISCHECK_FAILED;
    }
    int worst = ISCHECK_CLEAN;
    for (int i = first; i < argc; ++i) {
        int result = ischeck(argv[i], rebuild, stdout);
        if (result > worst) worst = result;
    }
    std::fflush(stdout);
    return worst;
}
