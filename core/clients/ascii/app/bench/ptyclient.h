// textclient on a pseudo-terminal of 80 by 24 of its own, for the
// benchmarks that time it from the outside: started through the launcher
// as demo, its output read until a text came or until it was quiet.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace pty_bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Client {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;

    bool start(const std::string& root) {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 24;
        pid = forkpty(&fd, nullptr, nullptr, &ws);
        if (pid < 0) return false;
        if (pid == 0) {
            setenv("SETUSER", "demo", 1);
            setenv("TERM", "xterm", 1);
            std::string launcher = root + "/bin/textclient_start";
            execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }
    // Reads until the text has come (true) or the time is up.
    bool wait_for(const char* text, int ms = 10000) {
        auto start = Clock::now();
        while (seen.find(text) == std::string::npos) {
            int left = ms - static_cast<int>(ms_since(start));
            if (left <= 0 || !read_some(left)) return false;
        }
        return true;
    }
    bool read_some(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        return true;
    }
    // Reads until nothing came for `quiet` ms; the time of the last byte.
    double until_quiet(Clock::time_point from, int quiet = 60) {
        double last = 0;
        while (read_some(quiet))
            last = ms_since(from);
        return last;
    }
    void send(const std::string& s) {
        for (size_t at = 0; at < s.size();) {
            ssize_t n = write(fd, s.data() + at, s.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    void finish() {
        if (pid > 0) {
            for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
                while (read_some(20)) {
                }
            }
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        if (fd >= 0) close(fd);
    }
};

} // namespace pty_bench
