// textclient on a pseudo-terminal of 80 by 24 of its own, for the
// benchmarks that time it from the outside: started through its launcher as
// the user demo, fed keys, and read until a text has come or the screen is
// quiet.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tc_bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Client {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;
    // Called for every chunk that comes from the terminal.
    std::function<void()> on_read;
    // Extra environment of the client (NAME=value), set before the start.
    std::vector<std::string> env;

    bool start(const std::string& root) {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 24;
        pid = forkpty(&fd, nullptr, nullptr, &ws);
        if (pid < 0) return false;
        if (pid == 0) {
            setenv("SETUSER", "demo", 1);
            setenv("TERM", "xterm", 1);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::string launcher = root + "/bin/textclient_start";
            execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }
    bool wait_for(const char* text, int ms = 20000) {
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
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        std::string chunk(buf, static_cast<size_t>(n));
        if (on_read) on_read();
        seen += chunk;
        return true;
    }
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
    // The text has come and the burst that brought it has ended: the time
    // of its last byte.
    double drawn(Clock::time_point from, const char* text, int ms) {
        if (!wait_for(text, ms)) return -1;
        double found = ms_since(from);
        return std::max(found, until_quiet(from, 100));
    }
    void settle() {
        until_quiet(Clock::now(), 150);
        seen.clear();
    }
    void finish() {
        if (pid > 0) {
            for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
                while (read_some(20)) {
                }
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        if (fd >= 0) close(fd);
    }
};

// Median and worst of a series of times.
struct Series {
    std::vector<double> v;
    std::string show(double scale = 1, const char* unit = "") {
        if (v.empty()) return "    -";
        std::sort(v.begin(), v.end());
        char t[64];
        snprintf(t, sizeof t, "%6.1f / %6.1f%s%s", v[v.size() / 2] / scale, v.back() / scale,
                 unit[0] ? " " : "", unit);
        return t;
    }
};

} // namespace tc_bench
