#include "stdenv/storemode.h"

#include <grp.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

mode_t store_umask() {
    const char* name = std::getenv("QX_ADMIN_GROUP");
    if (name == nullptr || *name == '\0') return 077;
    return getgrnam(name) != nullptr ? 027 : 077;
}

void set_store_umask() {
    umask(store_umask());
}

mode_t current_umask() {
    // The kernel shows it; reading it through umask() would change it for
    // a moment under the other threads.
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    mode_t mask = umask(077);
    umask(mask);
    return mask;
}
