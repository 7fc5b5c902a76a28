#include "inilines.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "saprfc_ini.h"
#include "stdenv/envfile.h"

namespace saptools {

std::vector<std::string> lines(const std::string& path, bool* opened) {
    std::vector<std::string> out = saprfc::ini_lines(path, opened);
    for (std::string& l : out) {
        size_t end = l.find_last_not_of(" \t\r");
        l.erase(end == std::string::npos ? 0 : end + 1);
    }
    return out;
}

bool split(const std::string& line, std::string* key, std::string* value) {
    char k[1024], v[1024];
    if (std::sscanf(line.c_str(), " %1023[^ =] = %1023s", k, v) != 2) return false;
    *key = k;
    *value = v;
    return true;
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool load_config(const char* argv0) {
    const char* env = std::getenv("FAXROOT");
    std::string root = env != nullptr ? env : "";
    if (root.empty() && argv0 != nullptr) {
        char dir[1024];
        StdEnvProgramDir(argv0, dir, sizeof dir);
        std::string d = dir;
        for (int up = 0; up < 2 && d.rfind('/') != std::string::npos; ++up)
            d.erase(d.rfind('/'));
        root = d;
    }
    return !root.empty() && MergeEnvFile((root + "/etc/config").c_str()) == 1;
}

std::string backup_name(const std::string& path) {
    time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return path + "." + stamp;
}

namespace {

pid_t start_in(const std::string& dir, int in, int out, const char* const argv[]) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
}

bool ended_well(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool unpack_z(const std::string& archive, const std::string& dir) {
    int in = open(archive.c_str(), O_RDONLY);
    if (in < 0) return false;
    int fds[2];
    if (pipe(fds) != 0) {
        close(in);
        return false;
    }
    fflush(nullptr);
    const char* const un[] = {"uncompress", nullptr};
    const char* const tar[] = {"tar", "xf", "-", nullptr};
    pid_t a = start_in(dir, in, fds[1], un);
    close(in);
    close(fds[1]);
    pid_t b = start_in(dir, fds[0], -1, tar);
    close(fds[0]);
    bool ok_a = ended_well(a);
    bool ok_b = ended_well(b);
    return ok_a && ok_b;
}

} // namespace saptools
