// A whole installation in a fresh FAXROOT: lambda with procwatch, the
// servers that are built, their descriptions and stores, the ISAM check
// tool in etc, fixed ports and program numbers of its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "sim/simproc.h"

namespace sys_test {

inline void copy_des(const std::string& from, const std::string& to) {
    for (const char* f :
         {"FILE.DES", "FILE1.DES", "FILE2.DES", "FILE3.DES", "PATHVER.DES", "FILEVER.DES"})
        std::ofstream(to + "/" + f) << sim::read_file(from + "/" + f);
}

struct Installation {
    std::string root = sim::make_temp_dir();
    int base = sim::free_port_base(8);
    sim::Proc lambda;
    CLIENT* clnt = nullptr;

    explicit Installation(bool with_alpha = true) {
        for (const char* d :
             {"etc", "lambda", "logging", "nue", "omega", "alpha", "sigma", "theta", "cmdline",
              "alpha/s", "alpha/e", "alpha/p", "alpha/p/scratch", "alpha/p/signature"})
            mkdir((root + "/" + d).c_str(), 0755);
        std::ofstream(root + "/etc/config") << "FAXROOT=" << root << "\nLOCALHOSTNAME=localhost\n";
        link(QX_LAMBDA, "lambda/lambda");
        link(QX_PROCWATCH, "lambda/procwatch");
        link(QX_DCHECK, "etc/dcheck");
        link(QX_NUE, "nue/nue");
        std::ofstream(root + "/nue/nue.dat") << "0\n";
        link(QX_OMEGA, "omega/omega");
        copy_des(QX_OMEGA_DES, root + "/omega");
        if (with_alpha) {
            link(QX_ALPHA, "alpha/alpha");
            copy_des(QX_ALPHA_DES, root + "/alpha");
        }
        std::ofstream(root + "/alpha/DIRBUCKET.cfg")
            << "0 send\n0 receive\n0 pool\n1 (sig+scratch)\n";
        link(QX_SIGMA, "sigma/sigma");
        link(QX_THETA, "theta/theta");
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("LOCALHOSTNAME", "localhost", 1);
        unsetenv("RPCTRANSPORT");
        unsetenv("LAMBDANOSTART");
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    }
    ~Installation() {
        if (clnt) qx_clnt_destroy(clnt);
        lambda.stop();
        forget_programs();
        sim::remove_tree(root);
    }
    void link(const char* target, const std::string& rel) {
        symlink(target, (root + "/" + rel).c_str());
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    // A program that records its arguments and environment, then waits.
    void recording_stub(const std::string& rel) {
        std::string p = path(rel);
        for (size_t at = 0; (at = rel.find('/', at + 1)) != std::string::npos;)
            mkdir(path(rel.substr(0, at)).c_str(), 0755);
        // Whole or not at all: a reader never sees half a record.
        std::ofstream(p) << "#!/bin/sh\n{ echo \"argv: $0 $*\"; env; } > \"" << p
                         << ".tmp\" && mv \"" << p << ".tmp\" \"" << p
                         << ".record\"\nexec sleep 600\n";
        chmod(p.c_str(), 0755);
    }
    bool start(const std::vector<std::string>& env = {}) {
        lambda = sim::start({path("lambda/lambda"), "-debug"}, env, root, "lambda");
        if (!sim::wait_for_tcp(base + 3, 15)) return false;
        clnt = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        return clnt != nullptr;
    }
    int stop() {
        if (clnt) qx_clnt_destroy(clnt);
        clnt = nullptr;
        kill(lambda.pid, SIGTERM);
        return lambda.wait_exit(60);
    }
    // The programs of this installation that the port mapper lists.
    std::vector<std::string> listed() {
        std::istringstream lines(sim::run({"rpcinfo", "-p", "127.0.0.1"}).second);
        std::string programs = " ";
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string first;
            fields >> first;
            programs += first + " ";
        }
        std::vector<std::string> out;
        struct P {
            const char* name;
            long base;
        };
        for (P p :
             {P{"nue", NUE_PROG_BASE}, P{"omega", OMEGA_PROG_BASE}, P{"alpha", ALPHA_PROG_BASE},
              P{"sigma", SIGMA_PROG_BASE}, P{"theta", THETA_PROG_BASE}})
            if (programs.find(" " + std::to_string(rpc_prog_nr(p.base)) + " ") != std::string::npos)
                out.push_back(p.name);
        return out;
    }
    void forget_programs() {
        for (long b : {NUE_PROG_BASE, OMEGA_PROG_BASE, ALPHA_PROG_BASE, SIGMA_PROG_BASE,
                       THETA_PROG_BASE, LAMBDA_PROG_BASE})
            sim::run({"rpcinfo", "-d", std::to_string(rpc_prog_nr(b)), "1"});
    }
    // The texts of the central log in order.
    std::vector<std::string> central_log() {
        std::string d = sim::read_file(path("lambda/logbuch"));
        std::vector<std::string> out;
        for (size_t at = 0; at + 168 <= d.size(); at += 168)
            out.push_back(std::string(d.c_str() + at + 28));
        return out;
    }
    bool logged(const std::string& text) {
        for (const auto& t : central_log())
            if (t == text) return true;
        return false;
    }
};

// omega's entries for this host, written through a first run of lambda
// that starts omega alone.
inline void seed_omega(Installation& in, bool alpha_here, bool theta_here,
                       const std::vector<std::pair<std::string, std::string>>& lines,
                       const std::vector<std::pair<std::string, std::string>>& config = {}) {
    ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
    LambdaCmdId omega = "omega";
    bool_t* ok = l_startserver_1(omega, in.clnt);
    ASSERT_TRUE(ok != nullptr && *ok);
    CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    o_alpha a{};
    snprintf(a.alphaid, sizeof a.alphaid, "%s", alpha_here ? "localhost" : "otherhost");
    snprintf(a.net, sizeof a.net, "rpc");
    ASSERT_TRUE(*o_put_alpha_1(&a, o));
    if (theta_here) {
        o_theta t{};
        snprintf(t.thetaid, sizeof t.thetaid, "localhost");
        ASSERT_TRUE(*o_put_theta_1(&t, o));
    }
    for (const auto& [id, host] : lines) {
        o_faxl_new l{};
        l.vers = 1;
        snprintf(l.o_faxl_new_u.v1.lineid, sizeof(str10), "%s", id.c_str());
        snprintf(l.o_faxl_new_u.v1.thetaid, sizeof(str35), "%s", host.c_str());
        snprintf(l.o_faxl_new_u.v1.typid, sizeof(str10), "capi");
        short* r = o_put_faxl_new_1(&l, o);
        ASSERT_TRUE(r != nullptr && *r == 0) << id;
    }
    for (const auto& [key, value] : config) {
        o_config c{};
        snprintf(c.name, sizeof c.name, "%s", key.c_str());
        snprintf(c.value, sizeof c.value, "%s", value.c_str());
        ASSERT_TRUE(*o_put_config_1(&c, o)) << key;
    }
    qx_clnt_destroy(o);
    ASSERT_EQ(in.stop(), 0) << in.lambda.err();
    // The run under test starts a central log of its own.
    unlink(in.path("lambda/logbuch").c_str());
}

} // namespace sys_test
