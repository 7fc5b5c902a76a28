// textclient_start: the launcher of textclient.  It reads the
// installation's environment file, keeps the caller's directory in
// CURR_DIR, moves to FAXROOT/etc/app, runs ./textclient with its own
// arguments as they are, waits for it and ends with its exit status.
#include "stdenv/envfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    SetStdEnv(argc, argv);
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) setenv("CURR_DIR", here, 1);
    if (chdir(StrAddRoot("?/etc/app")) != 0) {
        perror(StrAddRoot("?/etc/app"));
        return 127;
    }
    // Ctrl-C and Ctrl-\ belong to the client while it runs.
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    argv[0] = const_cast<char*>("./textclient");
    pid_t pid = fork();
    if (pid < 0) {
        perror("./textclient");
        return 127;
    }
    if (pid == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        execv("./textclient", argv);
        perror("./textclient");
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            perror("waitpid");
            return 127;
        }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
