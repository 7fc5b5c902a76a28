// bucket_convert <send> <receive> <pool>
//
// Runs alpha's start-up check and conversion of the document store in the
// working directory, as alpha does before it serves, and exits with its
// result; the tests kill it at chosen steps.
#include <cstdio>
#include <cstdlib>

#include "server.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bucket_convert <send> <receive> <pool>\n");
        return 2;
    }
    int rc = analyse_bucket(std::atol(argv[1]), std::atol(argv[2]), std::atol(argv[3]));
    std::printf("analyse_bucket: %d\n", rc);
    return rc;
}
