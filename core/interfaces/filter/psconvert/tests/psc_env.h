// An installation for the conversion launchers: etc/config, the launchers
// in bin, psconvert in etc/postscript, and a way to run a launcher with
// an input, an environment and a working directory of its own.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/simproc.h"

namespace psctest {

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    }
    close(fd);
    chmod(path.c_str(), mode);
}

inline void mkdirs(const std::string& path) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Launchers and psconvert copied into root: a test that runs them as
// another account must not depend on whether that account may enter the
// build tree (a checkout in a directory only its owner may enter).
inline void install_programs(const std::string& root) {
    mkdirs(root + "/bin");
    mkdirs(root + "/etc/postscript");
    write_file(root + "/etc/config", "FAXROOT=" + root + "\n");
    for (const char* l : {"conv_auto", "conv_ps", "conv_text"})
        if (sim::run({"cp", std::string(CONV_DIR) + "/" + l, root + "/bin/" + l}).first != 0)
            return;
    sim::run({"cp", PSCONVERT, root + "/etc/postscript/psconvert"});
}

struct Result {
    int rc = -1;
    std::string err;
};

// Runs argv (argv[0] a launcher path) in dir with the input on standard
// input and env added to the environment.
inline Result run(const std::vector<std::string>& argv, const std::string& input,
                  const std::vector<std::string>& env, const std::string& dir) {
    std::string in_path = dir + "/.stdin", err_path = dir + "/.stderr";
    write_file(in_path, input);
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env)
            putenv(strdup(e.c_str()));
        if (chdir(dir.c_str()) != 0) _exit(126);
        int i = open(in_path.c_str(), O_RDONLY);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int o = open("/dev/null", O_WRONLY);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = sim::read_file(err_path);
    unlink(in_path.c_str());
    return r;
}

} // namespace psctest
