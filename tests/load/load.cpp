// The load tool: starts lambda, nue, omega and alpha in a fresh FAXROOT on
// ports of their own and drives them with concurrent clients.
//
//   load [-t SECONDS] [-c N,N,...]   a mix of reads and writes of omega,
//                                    alpha and nue per client count
//   load -b [-t SECONDS] [-r ROUNDS] the benchmark: each cheap read beside
//                                    its server's null procedure, SECONDS
//                                    each (default 20), in ROUNDS
//                                    alternating rounds (default 40); then
//                                    the time the kernel takes to name the
//                                    account of a new connection
//
// Every client is a process of its own with its own handles (the generated
// stubs keep their results in static storage).  For each run the tool
// prints calls/s, the median and 99th-percentile latency, the errors, and
// each server's memory and open descriptors before and after; the
// benchmark adds the server's CPU time per call.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/nue.h"
#include "proto/omega.h"
#include "sim/simproc.h"
#include "stdenv/srvpeer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct System {
    std::string root;
    sim::Proc lambda;
    int base = -1;
};

void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

void install(const std::string& from, const std::string& to) {
    std::string cmd = "cp -f " + from + " " + to;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "load: cannot copy %s\n", from.c_str());
}

bool_t no_data(XDR*, void*) {
    return TRUE;
}

bool answers(long prog_base) {
    CLIENT* c = qx_clnt_create("127.0.0.1", prog_base, 1);
    if (c == nullptr) return false;
    timeval wait{2, 0};
    bool ok = clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(no_data), nullptr,
                        reinterpret_cast<xdrproc_t>(no_data), nullptr, wait) == RPC_SUCCESS;
    qx_clnt_destroy(c);
    return ok;
}

bool start_server(CLIENT* lambda, const char* name, long prog_base) {
    char id[11] = {};
    std::snprintf(id, sizeof(id), "%s", name);
    bool_t* ok = l_startserver_1(id, lambda);
    if (ok == nullptr || !*ok) {
        std::fprintf(stderr, "load: lambda did not start %s\n", name);
        return false;
    }
    if (sim::wait_for([&] { return answers(prog_base); }, 30)) return true;
    std::fprintf(stderr, "load: %s does not answer\n", name);
    return false;
}

bool start_system(System& s) {
    s.root = sim::make_temp_dir();
    for (const char* d : {"etc", "bin", "cmdline", "logging", "lambda", "nue", "omega", "alpha",
                          "alpha/s", "alpha/e", "alpha/p", "alpha/p/scratch", "alpha/p/signature"})
        mkdir((s.root + "/" + d).c_str(), 0755);
    write_text(s.root + "/etc/config", "FAXROOT=" + s.root + "\nLOCALHOSTNAME=localhost\n");
    write_text(s.root + "/nue/nue.dat", "0\n");
    write_text(s.root + "/alpha/DIRBUCKET.cfg", "0 send\n0 receive\n0 pool\n1 (sig+scratch)\n");
    install(QX_LAMBDA, s.root + "/lambda/");
    install(QX_PROCWATCH, s.root + "/lambda/");
    install(QX_NUE, s.root + "/nue/");
    install(QX_OMEGA, s.root + "/omega/");
    install(std::string(QX_OMEGA_DES) + "/*.DES", s.root + "/omega/");
    install(QX_ALPHA, s.root + "/alpha/");
    install(std::string(QX_ALPHA_DES) + "/*.DES", s.root + "/alpha/");
    s.base = sim::free_port_base(8);
    if (s.base < 0) return false;
    setenv("FAXROOT", s.root.c_str(), 1);
    setenv("QUORIXRPCPORT", std::to_string(s.base).c_str(), 1);
    setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    setenv("LOCALHOSTNAME", "localhost", 1);
    // The servers are local: lambda starts them itself.
    for (const char* h : {"LAMBDAHOST", "OMEGAHOST", "ALPHAHOST", "NUEHOST"})
        unsetenv(h);
    s.lambda =
        sim::start({s.root + "/lambda/lambda", "-debug"}, {"LAMBDANOSTART=1"}, s.root, "lambda");
    if (!sim::wait_for([&] { return answers(LAMBDA_PROG_BASE); }, 20)) {
        std::fprintf(stderr, "load: lambda does not answer\n");
        return false;
    }
    CLIENT* l = qx_clnt_create("127.0.0.1", LAMBDA_PROG_BASE, 1);
    if (l == nullptr) return false;
    bool ok = start_server(l, "nue", NUE_PROG_BASE) && start_server(l, "omega", OMEGA_PROG_BASE);
    if (ok) {
        CLIENT* o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        o_alpha entry{};
        std::snprintf(entry.alphaid, sizeof(entry.alphaid), "localhost");
        std::snprintf(entry.net, sizeof(entry.net), "rpc");
        ok = o != nullptr && o_put_alpha_1(&entry, o) != nullptr;
        o_config cfg{};
        std::snprintf(cfg.name, sizeof(cfg.name), "LOADTEST");
        std::snprintf(cfg.value, sizeof(cfg.value), "a value to read");
        ok = ok && o_put_config_1(&cfg, o) != nullptr;
        if (o) qx_clnt_destroy(o);
    }
    ok = ok && start_server(l, "alpha", ALPHA_PROG_BASE);
    qx_clnt_destroy(l);
    return ok;
}

void stop_system(System& s) {
    CLIENT* l = qx_clnt_create("127.0.0.1", LAMBDA_PROG_BASE, 1);
    if (l != nullptr) {
        for (const char* name : {"alpha", "omega", "nue"}) {
            char id[11] = {};
            std::snprintf(id, sizeof(id), "%s", name);
            l_stopserver_1(id, l);
        }
        qx_clnt_destroy(l);
    }
    s.lambda.stop();
    if (!getenv("QX_LOAD_KEEP")) sim::remove_tree(s.root);
}

// ---------------------------------------------------------------- servers' state

struct Usage {
    long rss_kb = -1;
    int fds = -1;
};

pid_t pid_of(const std::string& exe) {
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        char target[4096];
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (exe == target) found = static_cast<pid_t>(std::atoi(e->d_name));
    }
    if (d) closedir(d);
    return found;
}

Usage usage_of(pid_t pid) {
    Usage u;
    if (pid <= 0) return u;
    std::string status = sim::read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    if (at != std::string::npos) u.rss_kb = std::atol(status.c_str() + at + 6);
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    u.fds = 0;
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++u.fds;
    if (d) closedir(d);
    return u;
}

// CPU time a process has used so far, in seconds (user and system, all its
// threads), or -1.
double cpu_of(pid_t pid) {
    if (pid <= 0) return -1;
    std::string stat = sim::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    // Fields after the name: state is the 3rd field, utime the 14th, stime the 15th.
    const char* p = stat.c_str() + at + 2;
    unsigned long long ticks[2] = {0, 0};
    for (int field = 3; field <= 15 && *p; ++field) {
        if (field == 14) ticks[0] = std::strtoull(p, nullptr, 10);
        if (field == 15) ticks[1] = std::strtoull(p, nullptr, 10);
        const char* space = std::strchr(p, ' ');
        if (!space) return -1;
        p = space + 1;
    }
    return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------- calls

struct Op {
    const char* name;
    long prog_base;
    std::function<bool(CLIENT*)> call;
};

bool null_call(CLIENT* c) {
    timeval wait{10, 0};
    return clnt_call(c, NULLPROC, reinterpret_cast<xdrproc_t>(no_data), nullptr,
                     reinterpret_cast<xdrproc_t>(no_data), nullptr, wait) == RPC_SUCCESS;
}

bool get_config(CLIENT* c) {
    char name[11] = "LOADTEST";
    return o_get_config_1(name, c) != nullptr;
}

bool put_config(CLIENT* c) {
    o_config cfg{};
    std::snprintf(cfg.name, sizeof(cfg.name), "LOAD%d", static_cast<int>(getpid() % 100000));
    std::snprintf(cfg.value, sizeof(cfg.value), "written by %d", static_cast<int>(getpid()));
    return o_put_config_1(&cfg, c) != nullptr;
}

bool get_time(CLIENT* c) {
    return a_get_jetzt_1(nullptr, c) != nullptr;
}

bool put_board(CLIENT* c) {
    a_put_board_i b{};
    std::snprintf(b.id, sizeof(b.id), "load");
    std::snprintf(b.msg, sizeof(b.msg), "message of %d", static_cast<int>(getpid()));
    return a_put_board_1(&b, c) != nullptr;
}

bool get_number(CLIENT* c) {
    return n_get_nr_1(nullptr, c) != nullptr;
}

bool get_compat(CLIENT* c) {
    return a_get_compat_1(nullptr, c) != nullptr;
}

// What the servers do for every connection they accept: the kernel asked
// for the account at the other end.  Connections to a listener of this
// process, `n` of them: the median and 99th percentile of the lookup alone,
// and the share that came out as this process's own account.
void account_lookup_bench(int n) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::printf("account lookup: no listener\n");
        close(listener);
        return;
    }
    std::vector<double> micro;
    int own = 0;
    for (int i = 0; i < n; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(c);
            continue;
        }
        int s = accept(listener, nullptr, nullptr);
        auto t0 = Clock::now();
        PeerAccount p = peer_account_stream(s);
        micro.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        own += p.kind == PeerKind::LOCAL && p.uid == geteuid();
        close(s);
        close(c);
    }
    close(listener);
    std::sort(micro.begin(), micro.end());
    if (micro.empty()) return;
    std::printf("account lookup of a new TCP connection  %5zu connections  median %6.1f us  p99 "
                "%6.1f us  own account %d\n",
                micro.size(), micro[micro.size() / 2], micro[micro.size() * 99 / 100], own);
}

struct Result {
    double rate = 0; // calls/s, the clients' own rates summed
    long calls = 0;
    long errors = 0;
    std::vector<double> latencies; // seconds
};

// One client process: makes its handles and one call of each operation
// (connections open, first answers in) and tells `fd` it is ready; starts
// when `go` is closed and calls the operations in turn for `seconds`; then
// writes its error count, its calls, its time (microseconds) and the calls'
// latencies (microseconds) to `fd`.
void client(const std::vector<Op>& ops, double seconds, int fd, int go) {
    std::vector<CLIENT*> handles;
    uint32_t errors = 0;
    for (const Op& op : ops) {
        handles.push_back(qx_clnt_create("127.0.0.1", op.prog_base, 1));
        if (handles.back() == nullptr || !op.call(handles.back())) ++errors;
    }
    char c = 0;
    if (write(fd, &c, 1) != 1) _exit(1);
    while (read(go, &c, 1) < 0 && errno == EINTR) {
    }
    std::vector<uint32_t> micro;
    micro.reserve(1 << 16);
    auto start = Clock::now();
    auto until = start + std::chrono::duration<double>(seconds);
    auto now = start;
    for (size_t i = 0; now < until; ++i) {
        size_t k = i % ops.size();
        bool ok = handles[k] != nullptr && ops[k].call(handles[k]);
        auto t1 = Clock::now();
        if (!ok) ++errors;
        micro.push_back(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(t1 - now).count()));
        now = t1;
    }
    uint32_t n = static_cast<uint32_t>(micro.size());
    uint64_t took = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
    bool ok = write(fd, &errors, 4) == 4 && write(fd, &n, 4) == 4 && write(fd, &took, 8) == 8;
    for (size_t at = 0; ok && at < micro.size();) {
        ssize_t w = write(fd, micro.data() + at, (micro.size() - at) * 4);
        if (w <= 0) break;
        at += static_cast<size_t>(w) / 4;
    }
    _exit(0);
}

bool read_all(int fd, void* p, size_t n) {
    auto* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = read(fd, c, n);
        if (r <= 0) return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The clients start together once every one has its connections, so that
// neither the forks nor the connects count in the rate.
Result run(const std::vector<Op>& ops, int clients, double seconds) {
    Result r;
    std::vector<std::pair<pid_t, int>> kids;
    int go[2];
    if (pipe(go) != 0) return r;
    for (int i = 0; i < clients; ++i) {
        int p[2];
        if (pipe(p) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            close(go[1]);
            client(ops, seconds, p[1], go[0]);
        }
        close(p[1]);
        kids.push_back({pid, p[0]});
    }
    close(go[0]);
    for (auto& kid : kids) {
        char c;
        if (!read_all(kid.second, &c, 1)) ++r.errors;
    }
    close(go[1]);
    for (auto& [pid, fd] : kids) {
        uint32_t errors = 0, n = 0;
        uint64_t took = 0;
        if (read_all(fd, &errors, 4) && read_all(fd, &n, 4) && read_all(fd, &took, 8)) {
            std::vector<uint32_t> micro(n);
            if (n == 0 || read_all(fd, micro.data(), n * 4ul))
                for (uint32_t m : micro)
                    r.latencies.push_back(m / 1e6);
            if (took > 0) r.rate += n / (static_cast<double>(took) / 1e6);
            r.errors += errors;
        } else {
            ++r.errors;
        }
        close(fd);
        waitpid(pid, nullptr, 0);
    }
    r.calls = static_cast<long>(r.latencies.size());
    std::sort(r.latencies.begin(), r.latencies.end());
    return r;
}

double quantile(const Result& r, double q) {
    if (r.latencies.empty()) return 0;
    size_t at = static_cast<size_t>(q * static_cast<double>(r.latencies.size() - 1));
    return r.latencies[at];
}

void print(const char* what, int clients, const Result& r) {
    std::printf("%-28s %3d clients %9.0f calls/s  median %7.1f us  p99 %8.1f us  errors %ld\n",
                what, clients, r.rate, quantile(r, 0.5) * 1e6, quantile(r, 0.99) * 1e6, r.errors);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Servers {
    std::vector<std::pair<const char*, pid_t>> list;
    std::vector<int> fds_before; // each server's descriptors before the runs
};

void print_usage(const char* when, const Servers& s) {
    std::printf("%s:", when);
    for (const auto& [name, pid] : s.list) {
        Usage u = usage_of(pid);
        std::printf("  %s %ld kB %d fds", name, u.rss_kb, u.fds);
    }
    std::printf("\n");
}

std::vector<int> counts_of(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p;) {
        out.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = -1; // the mix: 5 s; the benchmark: 20 s
    bool bench = false;
    // Many short rounds: the wall clock of a shared or virtual machine
    // swings over seconds, and the median of five one-second rounds swung
    // with it (1.0x to 1.35x between runs of the same code).
    int rounds = 40;
    std::vector<int> counts = {1, 16, 50};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-t" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "-c" && i + 1 < argc)
            counts = counts_of(argv[++i]);
        else if (a == "-b")
            bench = true;
        else if (a == "-r" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [-b [-r rounds]] [-t seconds] [-c clients,...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (seconds < 0) seconds = bench ? 20 : 5;
    System sys;
    if (!start_system(sys)) {
        std::fprintf(stderr, "load: the system did not start (%s)\n%s", sys.root.c_str(),
                     sys.lambda.err().c_str());
        stop_system(sys);
        return 1;
    }
    Servers servers;
    for (const char* name : {"omega", "alpha", "nue"})
        servers.list.push_back({name, pid_of(sys.root + "/" + name + "/" + name)});
    print_usage("before", servers);
    for (const auto& server : servers.list)
        servers.fds_before.push_back(usage_of(server.second).fds);

    int status = 0;
    if (bench) {
        const Op omega_null{"omega null", OMEGA_PROG_BASE, null_call};
        const Op omega_read{"omega o_get_config", OMEGA_PROG_BASE, get_config};
        const Op alpha_null{"alpha null", ALPHA_PROG_BASE, null_call};
        const Op alpha_read{"alpha a_get_jetzt", ALPHA_PROG_BASE, get_time};
        const Op alpha_compat{"alpha a_get_compat", ALPHA_PROG_BASE, get_compat};
        const Op nue_null{"nue null", NUE_PROG_BASE, null_call};
        const Op nue_read{"nue n_get_nr", NUE_PROG_BASE, get_number};
        const struct {
            Op base, read;
            pid_t server;
        } pairs[] = {{omega_null, omega_read, servers.list[0].second},
                     {alpha_null, alpha_read, servers.list[1].second},
                     {alpha_null, alpha_compat, servers.list[1].second},
                     {nue_null, nue_read, servers.list[2].second}};
        // Each pair runs in rounds, null and read one after the other, in
        // turn null first and read first, so that a change of the machine's
        // load falls on both; the wall-clock ratio is the median of the
        // rounds' ratios, the CPU per call that of all rounds together (the
        // clock ticks of /proc are too coarse for a short round).  The CPU
        // figure is steadier than the wall clock on a shared machine.
        struct Sum {
            std::vector<double> rates;
            Result all;
            double cpu = 0;
        };
        auto timed = [](const Op& op, int n, double secs, pid_t server, Sum* sum) {
            double before = cpu_of(server);
            Result r = run({op}, n, secs);
            double after = cpu_of(server);
            if (before >= 0 && after >= 0) sum->cpu += after - before;
            sum->rates.push_back(r.rate);
            sum->all.calls += r.calls;
            sum->all.errors += r.errors;
            sum->all.latencies.insert(sum->all.latencies.end(), r.latencies.begin(),
                                      r.latencies.end());
        };
        auto report = [](const Op& op, int n, Sum& sum) {
            std::sort(sum.all.latencies.begin(), sum.all.latencies.end());
            sum.all.rate = median(sum.rates);
            print(op.name, n, sum.all);
            double cpu = sum.all.calls > 0 ? sum.cpu / static_cast<double>(sum.all.calls) : 0;
            std::printf("%-28s %3d clients server CPU per call %.1f us\n", op.name, n, cpu * 1e6);
            return cpu;
        };
        for (const auto& p : pairs)
            for (int n : counts) {
                Sum a, b;
                std::vector<double> ratios;
                for (int k = 0; k < rounds; ++k) {
                    double secs = seconds / rounds;
                    if (k % 2 == 0) {
                        timed(p.base, n, secs, p.server, &a);
                        timed(p.read, n, secs, p.server, &b);
                    } else {
                        timed(p.read, n, secs, p.server, &b);
                        timed(p.base, n, secs, p.server, &a);
                    }
                    ratios.push_back(a.rates.back() / std::max(1e-9, b.rates.back()));
                }
                double a_cpu = report(p.base, n, a);
                double b_cpu = report(p.read, n, b);
                std::printf("%-28s %3d clients time per call %.2fx null (rounds %.2f-%.2f), "
                            "server CPU %.2fx null\n",
                            p.read.name, n, median(ratios),
                            *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()),
                            b_cpu / std::max(1e-12, a_cpu));
                if (a.all.errors || b.all.errors) status = 1;
            }
        account_lookup_bench(2000);
    } else {
        std::vector<Op> mix = {{"o_get_config", OMEGA_PROG_BASE, get_config},
                               {"o_put_config", OMEGA_PROG_BASE, put_config},
                               {"a_get_jetzt", ALPHA_PROG_BASE, get_time},
                               {"a_put_board", ALPHA_PROG_BASE, put_board},
                               {"n_get_nr", NUE_PROG_BASE, get_number}};
        for (int n : counts) {
            Result r = run(mix, n, seconds);
            print("mix of reads and writes", n, r);
            if (r.errors) status = 1;
        }
    }
    // The servers see the clients' connections end on their next round:
    // until each is back to the descriptors it had before (or a server
    // keeps some, which the line after shows).
    sim::wait_for(
        [&] {
            for (size_t i = 0; i < servers.list.size(); ++i)
                if (usage_of(servers.list[i].second).fds > servers.fds_before[i]) return false;
            return true;
        },
        10);
    print_usage("after", servers);
    stop_system(sys);
    return status;
}
