// Helpers for tests that start real programs: free ports, a private
// FAXROOT, starting and stopping processes, waiting for a port to answer.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

inline bool port_free(int type, int port) {
    int s = socket(AF_INET, type, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return ok;
}

// A base port whose next `count` ports are free for TCP and UDP.  Tests run
// in parallel, so a free port is not enough: between one test's check and
// its server's bind another test may pick the same ports.  Bases are taken
// in blocks of 16, and each block is claimed with a lock file that this
// process holds until it ends, so no two tests share a block.
inline int free_port_base(int count = 8) {
    std::mt19937 rng(
        static_cast<unsigned>(getpid()) * 2654435761u ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Below the kernel's ephemeral range, so that no client socket or
    // port-mapper registration takes a port between the pick and the bind.
    constexpr int block = 16;
    std::uniform_int_distribution<int> pick(20000 / block, 32000 / block - 1);
    mkdir("/tmp/qxports", 01777);
    for (int attempt = 0; attempt < 400; ++attempt) {
        int base = pick(rng) * block;
        std::string lock = "/tmp/qxports/" + std::to_string(base);
        int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        bool all = count <= block;
        for (int i = 0; i < count && all; ++i)
            all = port_free(SOCK_STREAM, base + i) && port_free(SOCK_DGRAM, base + i);
        if (all) return base; // the lock stays held with fd until the process ends
        close(fd);
    }
    return -1;
}

// A program-number offset private to this test process.
inline long private_offset() {
    return 100000 + (getpid() % 800000) * 8;
}

inline void remove_tree(const std::string& dir) {
    if (dir.empty() || dir.rfind("/tmp/qxtest.", 0) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        execlp("rm", "rm", "-rf", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

// A test that sets the clock of the programs it starts (libfaketime) is no
// fair test under a clock set from outside (faketime around ctest, or a
// clock copy of the test): the two clocks would stack.  Such a test skips
// with kOwnClock as its reason.
inline bool clock_set_from_outside() {
    const char* fake = std::getenv("FAKETIME");
    const char* preload = std::getenv("LD_PRELOAD");
    return (fake && *fake) || (preload && std::strstr(preload, "faketime"));
}
constexpr const char* kOwnClock =
    "sets a clock of its own, which would stack on the clock set from outside (faketime)";

// A fresh directory under /tmp.  The directories a process made go when it
// ends normally (not when a child forked from it ends), whether or not the
// test removed them itself: a run leaves nothing behind in /tmp.
inline std::string make_temp_dir() {
    static std::mutex lock;
    static std::vector<std::string> made;
    static const pid_t maker = getpid();
    static const bool at_end = [] {
        return atexit([] {
            if (getpid() != maker) return;
            std::lock_guard<std::mutex> hold(lock);
            for (const std::string& d : made) remove_tree(d);
        }) == 0;
    }();
    (void)at_end;
    char tmpl[] = "/tmp/qxtest.XXXXXX";
    char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return "";
    std::lock_guard<std::mutex> hold(lock);
    made.push_back(dir);
    return dir;
}

// The names in a directory without the hidden ones, sorted; empty when
// it cannot be read.
inline std::vector<std::string> dir_entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A started program; its standard output and error go to files.
struct Proc {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;

    std::string out() const { return read_file(out_path); }
    std::string err() const { return read_file(err_path); }

    bool running() const {
        if (pid <= 0) return false;
        return waitpid(pid, nullptr, WNOHANG) == 0;
    }

    // Waits up to `seconds` for the end; answers the exit status, or -1
    // when it has not ended (or ended by a signal).
    int wait_exit(double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid > 0) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (wait_exit(5) == -1 && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// Starts argv[0] with the current environment plus `env` (NAME=value),
// in `dir`, its output into dir/<tag>.out and dir/<tag>.err.
inline Proc start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& dir, const std::string& tag) {
    Proc p;
    p.out_path = dir + "/" + tag + ".out";
    p.err_path = dir + "/" + tag + ".err";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test that dies must not leave its servers running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(125);
        for (const auto& e : env)
            putenv(strdup(e.c_str()));
        if (chdir(dir.c_str()) != 0) _exit(126);
        int o = open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    p.pid = pid;
    return p;
}

// Runs a command to its end; answers (exit status, standard output and error).
inline std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// What a program run to its end gave: its exit status (-1 when it did not
// exit, or was stopped at its time limit), standard output and error apart.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs argv[0] (searched on PATH) in the directory dir with input on its
// standard input, its output and error in dir's files "stdin", "stdout" and
// "stderr", each list of env entries added to its environment.  When shown
// is set, argument shown_at carries that text instead (the name a program
// sees).  A run longer than seconds (0: no limit) is killed.
inline Ran run_in(const std::string& dir, const std::vector<std::string>& argv,
                  const std::string& input,
                  const std::vector<const std::vector<std::string>*>& env = {},
                  double seconds = 0, size_t shown_at = 0, const std::string& shown = "") {
    std::string in_path = dir + "/stdin", out_path = dir + "/stdout", err_path = dir + "/stderr";
    std::ofstream(in_path, std::ios::binary) << input;
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto* list : env)
            for (const std::string& e : *list)
                putenv(strdup(e.c_str()));
        if (chdir(dir.c_str()) != 0) _exit(126);
        int i = open(in_path.c_str(), O_RDONLY);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> v;
        for (const std::string& a : argv)
            v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        if (!shown.empty() && shown_at < argv.size()) v[shown_at] = const_cast<char*>(shown.c_str());
        execvp(argv[0].c_str(), v.data());
        _exit(127);
    }
    int status = 0;
    if (seconds > 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            usleep(10000);
        }
    } else {
        waitpid(pid, &status, 0);
    }
    Ran r;
    r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(out_path, std::ios::binary), err(err_path, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(out), {});
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

// A connection to the port on the loopback, or -1.
inline int connect_loopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool tcp_answers(int port) {
    int s = connect_loopback(port);
    if (s < 0) return false;
    close(s);
    return true;
}

// Polls until `ready()` holds or `seconds` pass.
template <class F> bool wait_for(F ready, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return ready();
}

inline bool wait_for_tcp(int port, double seconds) {
    return wait_for([port] { return tcp_answers(port); }, seconds);
}

// The host's own IPv4 address that is not a loopback one, or "": calls
// through it reach a local server as a caller from outside would.
inline std::string outside_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof(text));
        found = text;
    }
    freeifaddrs(list);
    return found;
}

} // namespace sim
