// linestart: run by procwatch for a line, in the line's working directory.
// It starts the line program as its child with the standard environment,
// tells lambda the child's process id, waits for the child and ends with the
// child's exit status.  The older build first prepares the working
// directory for the older fax-modem line program and starts that instead.
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/lambdaclient.h"
#include "stdenv/envfile.h"

namespace {

void report_error(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

// Starts path with argv [path] and the standard environment, reports the
// child to lambda and ends with the child's status (128 + signal when a
// signal ended it), or 1 when it could not be started.
[[noreturn]] void DrvExecV(const char* path) {
    const char* id = std::getenv("QX_LAMBDA_ID");
    if (id == nullptr) {
        std::fprintf(stderr, "no QX_LAMBDA_ID.\n");
        std::exit(1);
    }
    int slot = std::atoi(id);
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid = -1;
    int err = posix_spawn(&pid, path, nullptr, nullptr, argv, GetStdEnv());
    if (err != 0) {
        errno = err;
        report_error(path);
        pid = -1;
    }
    int rc = l_set_stat_lib(nullptr, slot, pid, -1);
    if (rc != 0) std::fprintf(stderr, "l_set_stat_lib returned %d, not ok\n", rc);
    if (pid < 0) std::exit(1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            report_error("waitpid()");
            std::exit(1);
        }
    }
    if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) std::exit(128 + WTERMSIG(status));
    std::exit(1);
}

#ifdef QX_OLD_LINESTART
// Leftovers of an earlier run of the fax-modem line program.
void CleanWorkingDirectory() {
    static const char* const patterns[] = {".mok", ".inf", "*.log", "*.FAX", "*.FXF", ".*a",
                                           ".*b",  ".*i",  ".*h",   "last.*", "*.*.e"};
    for (const char* pattern : patterns) {
        glob_t found{};
        if (glob(pattern, GLOB_NOSORT, nullptr, &found) == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i) unlink(found.gl_pathv[i]);
        globfree(&found);
    }
}

// The line's parameter file: copied from the etc directory only when no
// writable one is here.  A failed copy is left to the line program to
// report.
void ProvideParameterFile(const char* root) {
    const char* name = std::getenv("QX_FM_NAME");
    // The name becomes a path: one that leaves the directory is not used.
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
        std::strcmp(name, "..") == 0)
        return;
    std::string par = std::string(name) + ".par";
    if (access(par.c_str(), W_OK) == 0) return;
    std::string source = std::string(root) + "/driver/faxmodem/etc/" + par;
    FILE* in = std::fopen(source.c_str(), "rb");
    if (in == nullptr) return;
    FILE* out = std::fopen(par.c_str(), "wb");
    if (out != nullptr) {
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0) std::fwrite(buf, 1, n, out);
        std::fclose(out);
    }
    std::fclose(in);
}
#endif

} // namespace

int main() {
    const char* root = std::getenv("FAXROOT");
    if (root == nullptr) root = "";
#ifdef QX_OLD_LINESTART
    CleanWorkingDirectory();
    ProvideParameterFile(root);
    std::string path = std::string(root) + "/driver/faxmodem/bin/oldfaxline";
#else
    std::string path = std::string(root) + "/driver/linekernel/bin/linekernel";
#endif
    DrvExecV(path.c_str());
}
