// Clocks of the mail side's benchmarks: wall time, this process's and its
// children's CPU, and the CPU of a running process.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

inline double cpu(int who) {
    rusage r{};
    getrusage(who, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// User and system seconds of a running process; with children, those of
// the children it waited for too.
inline double proc_cpu(pid_t pid, bool children = false) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = s.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> f;
    std::string w;
    for (size_t i = at + 2; i < s.size(); i++) {
        if (s[i] == ' ') {
            f.push_back(w);
            w.clear();
        } else {
            w += s[i];
        }
    }
    if (f.size() <= 14) return 0;
    double t = std::stod(f[11]) + std::stod(f[12]);
    if (children) t += std::stod(f[13]) + std::stod(f[14]);
    return t / sysconf(_SC_CLK_TCK);
}

} // namespace bench
