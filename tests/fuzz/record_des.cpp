// The record description parser ("*.DES").  A description it cannot take
// is a fatal library error that ends the program with its message; the
// harness turns that end back into a return, so that only faults of the
// parser itself (reads or writes out of bounds) count as findings.
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "datlib/dat_des.h"
#include "input_file.h"

namespace {

sigjmp_buf back;

void on_abort(int) {
    siglongjmp(back, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = input_file(data, size, ".DES");
    if (path.empty()) return 0;
    struct sigaction sa {}, old {};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, &old);
    if (sigsetjmp(back, 1) == 0) {
        NamedNode* tree = ParseFileDes(path.c_str());
        FreeFileTree(tree);
    }
    sigaction(SIGABRT, &old, nullptr);
    std::remove(path.c_str());
    return 0;
}
