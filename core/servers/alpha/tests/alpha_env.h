// A FAXROOT in which alpha can start: its record descriptions, the bucket
// file and store areas, nue's counter file and omega's descriptions; and
// the running nue and omega that alpha connects to, under the test lambda.
#pragma once

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/omega.h"
#include "stdenv/dbopen.h"
#include "sim/simproc.h"

namespace alphatest {

// How long a test waits for a server it started to come up.  A first start
// in a fresh FAXROOT creates every database and syncs each write; with the
// disk shared by a loaded machine that alone takes tens of seconds.
constexpr double kStartSeconds = 60;

inline void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline void copy_file(const std::string& from, const std::string& to) {
    write_file(to, sim::read_file(from));
}

// Runs body in a child inside alpha's directory with alpha's tables open;
// the child's exit status is the body's answer (0 for true).
inline int with_tables(const std::string& dir, const std::function<bool()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(3);
        if (!OpenDat()) _exit(4);
        bool ok = body();
        CloseDat();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The paths matching a glob(3) pattern.
inline std::vector<std::string> files(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; i++)
            out.push_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

// The lines of a text without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

// The directories and files of a fresh installation.
inline void prepare_root(const std::string& root) {
    for (const char* d :
         {"alpha", "alpha/s", "alpha/e", "alpha/p", "alpha/p/scratch", "alpha/p/signature",
          "alpha/db", "gamma", "gamma/s", "gamma/e", "nue", "omega", "logging", "config", "etc"})
        mkdir((root + "/" + d).c_str(), 0755);
    for (const char* f : {"FILE.DES", "PATHVER.DES", "FILEVER.DES"})
        copy_file(std::string(QX_ALPHA_DES) + "/" + f, root + "/alpha/" + f);
    for (const char* f :
         {"FILE.DES", "FILE1.DES", "FILE2.DES", "FILE3.DES", "PATHVER.DES", "FILEVER.DES"})
        copy_file(std::string(QX_OMEGA_DES) + "/" + f, root + "/omega/" + f);
    write_file(root + "/alpha/DIRBUCKET.cfg", "0 send\n0 receive\n0 pool\n1 (sig+scratch)\n");
    write_file(root + "/nue/nue.dat", "1\n");
    // nue finds etc/config from where it is installed.
    write_file(root + "/etc/config", "FAXROOT=" + root + "\n");
    if (symlink(QX_NUE, (root + "/nue/nue").c_str()) != 0) return;
    if (symlink(QX_OMEGA, (root + "/omega/omega").c_str()) != 0) return;
    if (symlink(QX_ALPHA, (root + "/alpha/alpha").c_str()) != 0) return;
}

// A fresh installation in a new temporary root for work on alpha's tables
// in this process: no lambda, omega or nue, so reports and lookups fail at
// once.  Answers the root ("" when none could be made).
inline std::string tables_root() {
    std::string root = sim::make_temp_dir();
    if (root.empty()) return root;
    prepare_root(root);
    setenv("FAXROOT", root.c_str(), 1);
    setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    setenv("LAMBDAHOST", "127.0.0.1", 1);
    setenv("OMEGAHOST", "127.0.0.1", 1);
    unsetenv("QUORIXRPCPORT");
    return root;
}

// The test's own process talks to the servers with the same settings.
inline void put_env(const std::vector<std::string>& env) {
    for (const std::string& e : env)
        putenv(strdup(e.c_str()));
}

struct Installation {
    std::string root;
    long offset = 0;
    int base = 0; // fixed port base; 0 for the port mapper
    std::vector<std::string> env;
    sim::Proc lambda, nue, omega;

    bool listening(long prog_base, int port_offset) const {
        if (base > 0) return sim::tcp_answers(base + port_offset);
        auto [rc, text] = sim::run({"rpcinfo", "-p", "127.0.0.1"});
        return rc == 0 &&
               text.find(" " + std::to_string(prog_base + offset) + " ") != std::string::npos;
    }

    bool setup(bool fixed) {
        root = sim::make_temp_dir();
        if (root.empty()) return false;
        prepare_root(root);
        offset = sim::private_offset();
        base = fixed ? sim::free_port_base() : 0;
        unsetenv("QUORIXRPCPORT");
        unsetenv("RPCTRANSPORT");
        env = {"FAXROOT=" + root,         "QUORIXRPCOFFSET=" + std::to_string(offset),
               "LAMBDAHOST=127.0.0.1",    "OMEGAHOST=127.0.0.1",
               "ALPHAHOST=127.0.0.1",     "LOCALHOST=127.0.0.1",
               "LOCALHOSTNAME=alphahost", "QUORIXLOG=ON"};
        if (fixed) env.push_back("QUORIXRPCPORT=" + std::to_string(base));
        put_env(env);
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        return sim::wait_for([&] { return listening(LAMBDA_PROG_BASE, 3); }, kStartSeconds);
    }

    bool start_nue() {
        nue = sim::start({root + "/nue/nue"}, env, root + "/nue", "nue");
        return sim::wait_for([&] { return listening(NUE_PROG_BASE, 4); }, kStartSeconds);
    }

    bool start_omega() {
        omega = sim::start({root + "/omega/omega"}, env, root + "/omega", "omega");
        return sim::wait_for([&] { return listening(OMEGA_PROG_BASE, 5); }, kStartSeconds);
    }

    // One record stored in omega through its put procedure; false when
    // omega cannot be reached or refuses.
    template <class Rec> bool omega_put(Rec& rec, bool_t* (*put)(Rec*, CLIENT*)) const {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (!c) return false;
        bool_t* r = put(&rec, c);
        bool ok = r && *r;
        qx_clnt_destroy(c);
        return ok;
    }

    // omega lists this host as a local document server.
    bool list_alpha(const char* net = "rpc") const {
        o_alpha a;
        memset(&a, 0, sizeof a);
        strcpy(a.alphaid, "alphahost");
        snprintf(a.net, sizeof a.net, "%s", net);
        return omega_put(a, o_put_alpha_1);
    }

    // omega knows the user of this host with the priority scale.
    bool put_user(const char* user, int prio) const {
        return put_o_user("alphahost", user, static_cast<short>(prio));
    }

    bool put_config(const char* name, const char* value) const {
        o_config cfg;
        memset(&cfg, 0, sizeof cfg);
        snprintf(cfg.name, sizeof cfg.name, "%s", name);
        snprintf(cfg.value, sizeof cfg.value, "%s", value);
        return omega_put(cfg, o_put_config_1);
    }

    // omega's row of a printer of type 1 served by pi on a host.
    bool put_printer(const char* id, const char* pi_host, const char* filter) const {
        o_printer pr;
        memset(&pr, 0, sizeof pr);
        snprintf(pr.printid, sizeof pr.printid, "%s", id);
        snprintf(pr.piid, sizeof pr.piid, "%s", pi_host);
        snprintf(pr.lpfilter, sizeof pr.lpfilter, "%s", filter);
        pr.typ = 1;
        return omega_put(pr, o_put_printer_1);
    }

    // omega's rows of a user and of a group member.
    bool put_o_user(const char* host, const char* user, short prio = 0) const {
        o_user u;
        memset(&u, 0, sizeof u);
        snprintf(u.alphaid, sizeof u.alphaid, "%s", host);
        snprintf(u.userid, sizeof u.userid, "%s", user);
        u.prio = prio;
        return omega_put(u, o_put_user_1);
    }
    bool put_o_member(const char* group, const char* host, const char* user) const {
        o_groupl m;
        memset(&m, 0, sizeof m);
        snprintf(m.groupid, sizeof m.groupid, "%s", group);
        snprintf(m.alphaid, sizeof m.alphaid, "%s", host);
        snprintf(m.userid, sizeof m.userid, "%s", user);
        return omega_put(m, o_put_groupl_1);
    }

    // lambda, nue and omega with this host listed: what alpha needs.
    bool start_all(bool fixed) {
        return setup(fixed) && start_nue() && start_omega() && list_alpha();
    }

    // alpha as a process of its own in alpha/, ready once it has registered
    // at lambda; then a client of it in *clnt.  False when it does not come
    // up (its error output is in alpha.err()) or cannot be reached.
    bool start_alpha(sim::Proc& alpha, CLIENT** clnt) const {
        alpha = sim::start({root + "/alpha/alpha"}, env, root + "/alpha", "alpha");
        if (!sim::wait_for(
                [&] {
                    return sim::read_file(root + "/alpha/logbuch").find("registered at lambda") !=
                           std::string::npos;
                },
                kStartSeconds))
            return false;
        *clnt = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        return *clnt != nullptr;
    }
    // The end of such an alpha: its exit procedure, then the process.
    static void end_alpha(sim::Proc& alpha, CLIENT*& clnt) {
        if (clnt) {
            a_exit_1(nullptr, clnt);
            alpha.wait_exit(20);
            qx_clnt_destroy(clnt);
            clnt = nullptr;
        }
        alpha.stop();
    }

    void stop_omega() {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        if (c) {
            o_exit_1(nullptr, c);
            qx_clnt_destroy(c);
        }
        omega.wait_exit(10);
        omega.stop();
    }

    void teardown() {
        for (sim::Proc* p : {&omega, &nue, &lambda})
            p->stop();
        if (base == 0)
            for (long prog : {OMEGA_PROG_BASE, NUE_PROG_BASE, LAMBDA_PROG_BASE, ALPHA_PROG_BASE})
                sim::run({"rpcinfo", "-d", std::to_string(prog + offset), "1"});
        sim::remove_tree(root);
    }
};

// A subscription of the login to events sent to a fresh UDP socket on the
// loopback (its descriptor in fd, receives wait up to 15 s); the caller sets
// the trigger.
inline a_subscribe_i loopback_subscription(int loginid, int* fd) {
    *fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
    timeval wait{15, 0};
    setsockopt(*fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    a_subscribe_i s{};
    s.loginid = loginid;
    s.ipaddr = static_cast<int>(INADDR_LOOPBACK);
    s.port = static_cast<short>(ntohs(a.sin_port));
    s.notify = 1;
    return s;
}

} // namespace alphatest
