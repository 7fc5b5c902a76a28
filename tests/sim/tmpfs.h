// A small tmpfs mounted over a directory for the length of a test, so
// that the test can fill the file system under a server; needs root.
#pragma once

#include <string>

#include "sim/simproc.h"

namespace sim {

struct Tmpfs {
    std::string at;
    bool ok = false;
    Tmpfs(const std::string& dir, const std::string& size) : at(dir) {
        ok = run({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir}).first == 0;
    }
    ~Tmpfs() {
        if (ok) run({"umount", "-l", at});
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    // Fills the file system but for about `room` bytes with the file `name`.
    void fill(const std::string& name, const std::string& room) const {
        run({"sh", "-c", "dd if=/dev/zero of=" + name + " bs=4k 2>/dev/null; true"});
        run({"truncate", "-s", "-" + room, name});
    }
};

} // namespace sim
