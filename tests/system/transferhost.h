// One host of the transfer tests: a fresh FAXROOT with the real lambda and
// procwatch, which start nue, omega, alpha and gamma by l_startserver; the
// test's own calls to the host run in a child with the host's settings.
// A host may live in a network namespace (nethosts.h): then lambda is
// started there through "ip netns exec", which also gives it the
// namespace's /etc/hosts, and the child joins the namespace first.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/alpha.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "sim/simproc.h"

namespace sys_test {

struct TransferHost {
    std::string name;  // LOCALHOSTNAME and the host's name for the others
    std::string netns; // "" on the test's own network
    std::string root = sim::make_temp_dir();
    int base = 0;
    long offset = sim::private_offset();
    sim::Proc lambda;
    // The line of this host in omega (hosts sharing one omega need their own).
    std::string line = "L1";
    // Another host's omega: its name for the servers, its address for the
    // test's own calls; empty for an omega of this host's own.
    std::string omega_name, omega_addr;

    // base: the fixed port base (hosts in namespaces may share one).
    TransferHost(std::string host, int port_base, std::string ns = "",
                 const std::string& trusted = "", long program_offset = 0)
        : name(std::move(host)), netns(std::move(ns)), base(port_base) {
        if (program_offset != 0) offset = program_offset;
        for (const char* d : {"etc", "lambda", "logging", "nue", "omega", "alpha", "alpha/s",
                              "alpha/e", "alpha/p", "alpha/p/scratch", "alpha/p/signature",
                              "alpha/db", "gamma", "gamma/e", "gamma/s", "theta"})
            mkdir(path(d).c_str(), 0755);
        std::ofstream(path("etc/config")) << "FAXROOT=" << root << "\nLOCALHOSTNAME=" << name
                                          << "\nQX_TRUSTED_HOSTS=" << trusted << "\n";
        link(QX_LAMBDA, "lambda/lambda");
        link(QX_PROCWATCH, "lambda/procwatch");
        link(QX_DCHECK, "etc/dcheck");
        link(QX_NUE, "nue/nue");
        std::ofstream(path("nue/nue.dat")) << "0\n";
        link(QX_OMEGA, "omega/omega");
        copy_des(QX_OMEGA_DES, "omega");
        link(QX_ALPHA, "alpha/alpha");
        copy_des(QX_ALPHA_DES, "alpha");
        std::ofstream(path("alpha/DIRBUCKET.cfg"))
            << "0 send\n0 receive\n0 pool\n1 (sig+scratch)\n";
        link(QX_GAMMA_SERVER, "gamma/gamma_server");
        link(QX_GAMMA_CLIENT, "gamma/gamma_client");
        // File logging for every server: the tests read their logbuch.
        for (const char* d : {"alpha", "gamma/e", "omega"})
            std::ofstream(path(std::string(d) + "/logging.on"));
    }
    ~TransferHost() {
        stop();
        sim::remove_tree(root);
    }
    TransferHost(const TransferHost&) = delete;
    TransferHost& operator=(const TransferHost&) = delete;

    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void link(const char* target, const std::string& rel) const {
        symlink(target, path(rel).c_str());
    }
    void copy_des(const std::string& from, const std::string& to) const {
        for (const char* f :
             {"FILE.DES", "FILE1.DES", "FILE2.DES", "FILE3.DES", "PATHVER.DES", "FILEVER.DES"})
            if (access((from + "/" + f).c_str(), F_OK) == 0)
                std::ofstream(path(to + "/" + f)) << sim::read_file(from + "/" + f);
    }
    std::vector<std::string> env() const {
        return {"FAXROOT=" + root,
                "QUORIXRPCPORT=" + std::to_string(base),
                "QUORIXRPCOFFSET=" + std::to_string(offset),
                "LOCALHOSTNAME=" + name,
                "OMEGAHOST=" + (omega_name.empty() ? name : omega_name),
                "LAMBDANOSTART=1",
                "QUORIXLOG=ON"};
    }

    // Runs body in a child with the host's settings (in its namespace);
    // answers what body answered.
    std::string in(const std::function<std::string()>& body) const {
        int fds[2];
        if (pipe(fds) != 0) return "<no pipe>";
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string out;
            int ns = netns.empty() ? -1 : open(("/run/netns/" + netns).c_str(), O_RDONLY);
            if (!netns.empty() && (ns < 0 || setns(ns, CLONE_NEWNET) != 0)) {
                out = "<no namespace>";
            } else {
                unsetenv("RPCTRANSPORT");
                for (const std::string& e : env())
                    putenv(strdup(e.c_str()));
                out = body();
            }
            for (size_t done = 0; done < out.size();) {
                ssize_t w = write(fds[1], out.data() + done, out.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return out;
    }

    // A call to one of the host's servers: "" when it answered as wanted,
    // else what went wrong.
    std::string call(long prog_base, const std::function<bool(CLIENT*)>& body) const {
        return in([&]() -> std::string {
            const char* host = prog_base == OMEGA_PROG_BASE && !omega_addr.empty()
                                   ? omega_addr.c_str()
                                   : "127.0.0.1";
            CLIENT* c = qx_clnt_create(host, prog_base, 1);
            if (c == nullptr) return "no connection";
            bool ok = body(c);
            qx_clnt_destroy(c);
            return ok ? "" : "refused";
        });
    }
    std::string lambda_server(bool start, const char* server) const {
        return call(LAMBDA_PROG_BASE, [&](CLIENT* c) {
            LambdaCmdId id = {};
            std::snprintf(id, sizeof id, "%s", server);
            bool_t* ok = start ? l_startserver_1(id, c) : l_stopserver_1(id, c);
            return ok != nullptr && *ok;
        });
    }

    // Runs once omega has its entries and before alpha starts: the test's
    // own omega settings ("" when done, else what failed).
    std::function<std::string()> before_alpha;

    // lambda with nothing started; then nue and omega with this host as a
    // document server, the line L1 on it; then alpha and gamma.  False with
    // the step that failed in `failure`.  In a namespace lambda also gets a
    // /run of its own, so that no server of the host registers in the
    // machine's port mapper.
    std::string failure;
    bool start() {
        std::vector<std::string> argv = {path("lambda/lambda"), "-debug"};
        if (!netns.empty())
            argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", netns, "unshare", "--mount",
                                       "--propagation", "private", "--", "/bin/sh", "-c",
                                       "mount -t tmpfs tmpfs /run && exec \"$0\" \"$@\""});
        lambda = sim::start(argv, env(), root, "lambda");
        bool up = sim::wait_for(
            [&] {
                return in([&]() -> std::string { return sim::tcp_answers(base + 3) ? "y" : ""; }) ==
                       "y";
            },
            15);
        if (!up) return failed("lambda not up");
        for (const char* server : {"nue", "omega"})
            if (std::string r = lambda_server(true, server); !r.empty())
                if (omega_name.empty() || std::string(server) != "omega")
                    return failed(std::string(server) + ": " + r);
        std::string seeded = call(OMEGA_PROG_BASE, [&](CLIENT* c) {
            o_alpha a{};
            std::snprintf(a.alphaid, sizeof a.alphaid, "%s", name.c_str());
            std::snprintf(a.net, sizeof a.net, "rpc");
            o_faxl_new l{};
            l.vers = 1;
            std::snprintf(l.o_faxl_new_u.v1.lineid, sizeof(str10), "%s", line.c_str());
            std::snprintf(l.o_faxl_new_u.v1.thetaid, sizeof(str35), "%s", name.c_str());
            std::snprintf(l.o_faxl_new_u.v1.typid, sizeof(str10), "capi");
            bool_t* ok = o_put_alpha_1(&a, c);
            short* line = o_put_faxl_new_1(&l, c);
            return ok != nullptr && *ok && line != nullptr && *line == 0;
        });
        if (!seeded.empty()) return failed("omega entries: " + seeded);
        if (before_alpha)
            if (std::string r = before_alpha(); !r.empty()) return failed("before alpha: " + r);
        for (const char* server : {"alpha", "gamma"})
            if (std::string r = lambda_server(true, server); !r.empty())
                return failed(std::string(server) + ": " + r);
        return true;
    }
    bool failed(const std::string& what) {
        failure = what + "\n" + lambda.err();
        for (const char* f : {"lambda/nohup.out", "omega/nohup.out", "alpha/nohup.out",
                              "gamma/e/nohup.out", "omega/logbuch", "lambda/logbuch"})
            failure += std::string("--- ") + f + "\n" + sim::read_file(path(f));
        return false;
    }
    void stop() {
        if (lambda.pid <= 0) return;
        kill(lambda.pid, SIGTERM);
        if (lambda.wait_exit(60) == -1) lambda.stop();
    }

    // omega: a user of a host (with a bar code), and a route of this host's line.
    std::string put_user(const std::string& host, const std::string& user,
                         const std::string& barcode = "") const {
        return call(OMEGA_PROG_BASE, [&](CLIENT* c) {
            o_user u{};
            std::snprintf(u.alphaid, sizeof u.alphaid, "%s", host.c_str());
            std::snprintf(u.userid, sizeof u.userid, "%s", user.c_str());
            std::snprintf(u.barcode, sizeof u.barcode, "%s", barcode.c_str());
            bool_t* ok = o_put_user_1(&u, c);
            return ok != nullptr && *ok;
        });
    }
    std::string put_config(const std::string& name, const std::string& value) const {
        return call(OMEGA_PROG_BASE, [&](CLIENT* c) {
            o_config cfg{};
            std::snprintf(cfg.name, sizeof cfg.name, "%s", name.c_str());
            std::snprintf(cfg.value, sizeof cfg.value, "%s", value.c_str());
            bool_t* ok = o_put_config_1(&cfg, c);
            return ok != nullptr && *ok;
        });
    }
    std::string put_route(const std::string& id, const std::string& host,
                          const std::string& user) const {
        return call(OMEGA_PROG_BASE, [&](CLIENT* c) {
            o_route_new r{};
            r.vers = 1;
            o_route_v1& v = r.o_route_new_u.v1;
            std::snprintf(v.routeid, sizeof v.routeid, "%s", id.c_str());
            std::snprintf(v.lineid, sizeof v.lineid, "%s", line.c_str());
            std::snprintf(v.alphaid, sizeof v.alphaid, "%s", host.c_str());
            std::snprintf(v.userid, sizeof v.userid, "%s", user.c_str());
            short* ok = o_put_route_new_1(&r, c);
            return ok != nullptr && *ok == 0;
        });
    }

    // Writes a set into gamma/s as a producer does: data files first, the
    // control file under a temporary name, renamed last.
    void commit(const std::string& id,
                const std::vector<std::pair<std::string, std::string>>& files,
                const std::string& kom) const {
        for (const auto& [ext, bytes] : files)
            std::ofstream(path("gamma/s/" + id + ext), std::ios::binary) << bytes;
        std::ofstream(path("gamma/s/" + id + ".___"), std::ios::binary) << kom;
        rename(path("gamma/s/" + id + ".___").c_str(), path("gamma/s/" + id + ".kom").c_str());
    }
    // The names in a directory of the host ("." and ".." left out).
    std::vector<std::string> names(const std::string& rel) const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path(rel).c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    std::string logbuch(const char* dir = "alpha") const {
        return sim::read_file(path(std::string(dir) + "/logbuch"));
    }
};

} // namespace sys_test
