// The lambda test root: lambda -debug on a private FAXROOT with fixed
// ports, its central log decoded by hand, and small process helpers.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "lambda.h"
#include "proto/lambda.h"
#include "sim/simproc.h"

namespace lambda_test {

struct LogRec {
    std::string origin;
    int oclass, time, mclass, severity;
    std::string text;
};

// The records of a central log file, decoded by hand from the file form.
inline std::vector<LogRec> read_logbuch(const std::string& path) {
    std::string d = sim::read_file(path);
    std::vector<LogRec> out;
    auto be = [&](size_t at) {
        return static_cast<int>(
            (static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 24) |
            (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16) |
            (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8) |
            static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])));
    };
    for (size_t at = 0; at + 168 <= d.size(); at += 168)
        out.push_back({std::string(d.c_str() + at), be(at + 12), be(at + 16), be(at + 20),
                       be(at + 24), std::string(d.c_str() + at + 28)});
    return out;
}

inline bool log_has(const std::string& path, const std::string& text) {
    for (const auto& r : read_logbuch(path))
        if (r.text == text) return true;
    return false;
}

struct LambdaRoot {
    std::string root = sim::make_temp_dir();
    int port = -1;
    bool fixed = true;
    sim::Proc proc;
    CLIENT* clnt = nullptr;

    explicit LambdaRoot(bool fixed_port = true) : fixed(fixed_port) {
        for (const char* d : {"etc", "lambda", "logging", "bin", "cmdline"})
            mkdir((root + "/" + d).c_str(), 0755);
        config("FAXROOT=" + root);
        config("LOCALHOSTNAME=localhost");
        EXPECT_EQ(symlink(QX_LAMBDA, (root + "/lambda/lambda").c_str()), 0);
        EXPECT_EQ(symlink(QX_PROCWATCH, (root + "/lambda/procwatch").c_str()), 0);
        // A program number of its own also in fixed-port mode: the fixed
        // ports are entered in the port mapper too, and lambdas of tests
        // running beside this one must not remove this one's entries.
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
        if (fixed) {
            port = sim::free_port_base(8);
            setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
        } else {
            unsetenv("QUORIXRPCPORT");
        }
        setenv("LOCALHOSTNAME", "localhost", 1);
    }
    ~LambdaRoot() {
        if (clnt != nullptr) qx_clnt_destroy(clnt);
        proc.stop();
        sim::remove_tree(root);
    }
    void config(const std::string& line) {
        std::ofstream(root + "/etc/config", std::ios::app) << line << "\n";
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    std::string logbuch() const { return path("lambda/logbuch"); }
    // The test server under a server's directory and name.
    void install_server(const std::string& dir, const std::string& name) {
        mkdir(path(dir).c_str(), 0755);
        EXPECT_EQ(symlink(QX_TESTSRV, path(dir + "/" + name).c_str()), 0);
    }
    // Starts lambda -debug and waits until it answers.  Parallel tests pick
    // their ports at random: when another test's server holds one of ours,
    // this lambda ends at "bind" and starts again on other ports.
    bool start(const std::vector<std::string>& env = {"LAMBDANOSTART=1"}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            proc = sim::start({path("lambda/lambda"), "-debug"}, env, root, "lambda");
            bool up = sim::wait_for(
                [&] {
                    if (!proc.running()) return true;
                    CLIENT* c = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
                    if (c == nullptr) return false;
                    int* v = l_version_1(nullptr, c);
                    bool ok = v != nullptr && *v == 2;
                    qx_clnt_destroy(c);
                    // Only this lambda writes this root's log.
                    return ok && log_has(logbuch(), "*** starting lambda ***");
                },
                15);
            if (up && proc.running()) {
                clnt = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
                return clnt != nullptr;
            }
            proc.stop();
            if (!fixed || proc.err().find("bind") == std::string::npos) return false;
            port = sim::free_port_base(8);
            setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
        }
        return false;
    }
    void send(const char* origin, int oclass, int mclass, int severity, const std::string& text) {
        l_log_rec rec{};
        std::strncpy(rec.origin_id, origin, 10);
        rec.ogigin_class = oclass;
        rec.time_stamp = 1234567890;
        rec.message_class = mclass;
        rec.severity = severity;
        std::strncpy(rec.data, text.c_str(), 120);
        ASSERT_NE(l_log_1(&rec, clnt), nullptr);
    }
    const l_procentry* entry(const l_ptable* t, const char* dir) {
        for (u_int i = 0; t != nullptr && i < t->l_ptable_len; ++i)
            if (std::strcmp(t->l_ptable_val[i].dir, dir) == 0) return &t->l_ptable_val[i];
        return nullptr;
    }
    // The entry of the directory as l_ps answers it now.
    l_procentry ps(const char* dir) {
        l_ptable* t = l_ps_1(nullptr, clnt);
        const l_procentry* e = entry(t, dir);
        l_procentry copy{};
        if (e != nullptr)
            copy = *e;
        else
            copy.slot = -99;
        if (t != nullptr)
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_l_ptable), reinterpret_cast<char*>(t));
        return copy;
    }
};

inline bool alive(int pid) {
    return pid > 0 && kill(pid, 0) == 0 &&
           sim::read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") ==
               std::string::npos;
}

inline int read_pid(const std::string& file) {
    return std::atoi(sim::read_file(file).c_str());
}

} // namespace lambda_test
