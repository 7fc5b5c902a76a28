// The record description parser ("*.DES").  A description it cannot take
// is a fatal library error that ends the program with its message; the
// harness turns that end back into a return, so that only faults of the
// parser itself (reads or writes out of bounds) count as findings.
#include <dirent.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datlib/dat_des.h"
#include "input_file.h"

namespace {

sigjmp_buf back;

void on_abort(int) {
    siglongjmp(back, 1);
}

// The refused description's file stays open behind the jump: close it.
void close_input(const std::string& path) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    std::vector<int> open_on_path;
    while (dirent* e = readdir(d)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (path == target) open_on_path.push_back(std::atoi(e->d_name));
    }
    closedir(d);
    for (int fd : open_on_path)
        close(fd);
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
    } else {
        close_input(path);
    }
    sigaction(SIGABRT, &old, nullptr);
    std::remove(path.c_str());
    return 0;
}
