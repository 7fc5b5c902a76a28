// The omega test fixture: testlambda and omega on fixed ports in a fresh
// temporary FAXROOT, with a client on the loopback.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "clients/omega_client.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/dat_ver.h"
#include "proto/omega.h"
#include "sim/simproc.h"

namespace omega_test {

inline void copy_file(const std::string& from, const std::string& to) {
    std::string text = sim::read_file(from);
    FILE* f = fopen(to.c_str(), "w");
    ASSERT_NE(f, nullptr) << to;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Runs body in a child process inside dir with the data library started on
// ./db/ and the descriptions of des_dir; the child ends through EndProg.
template <class F> int with_library(const std::string& dir, const std::string& des_dir, F body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(3);
        mkdir("db", 0755);
        snprintf(DatDataDir, sizeof DatDataDir, "%s", "./db/");
        StartProg2((des_dir + "/").c_str(), "Quorix", 0, 0, 0, 0);
        body();
        EndProg();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Omega : public ::testing::Test {
  protected:
    std::string root, dir;
    long offset = 0;
    int base = 0;
    std::vector<std::string> env;
    sim::Proc lambda, omega;
    CLIENT* clnt = nullptr;

    bool fixed = true;
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fixed = std::string(info->name()).find("Portmapper") == std::string::npos;
        root = sim::make_temp_dir();
        ASSERT_FALSE(root.empty());
        dir = root + "/omega";
        mkdir(dir.c_str(), 0755);
        mkdir((root + "/logging").c_str(), 0755);
        mkdir((root + "/etc").c_str(), 0755);
        write_file(root + "/etc/config", "FAXROOT=" + root + "\n");
        // Installed as the system installs it: the program in its directory.
        EXPECT_EQ(symlink(QX_OMEGA, (dir + "/omega").c_str()), 0);
        for (const char* f : {"FILE.DES", "FILE1.DES", "FILE2.DES", "FILE3.DES", "PATHVER.DES",
                              "FILEVER.DES"})
            copy_file(std::string(QX_OMEGA_DES) + "/" + f, dir + "/" + f);
        offset = sim::private_offset();
        base = fixed ? sim::free_port_base() : 0;
        if (fixed) {
            ASSERT_GT(base, 0);
        }
        unsetenv("QUORIXRPCPORT");
        env = {"FAXROOT=" + root, "QUORIXRPCOFFSET=" + std::to_string(offset),
               "LAMBDAHOST=127.0.0.1",
               "OMEGAHOST=127.0.0.1", "ALPHAHOST=127.0.0.1", "LOCALHOSTNAME=omegahost",
               "QUORIXLOG=ON"};
        if (fixed) env.push_back("QUORIXRPCPORT=" + std::to_string(base));
        for (auto& e : env)
            putenv(strdup(e.c_str()));
        unsetenv("RPCTRANSPORT");
        // A port mapper that outlives test runs may still hold entries of an
        // earlier process with this number; they would point at dead ports.
        if (!fixed) forget_programs();
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        ASSERT_TRUE(sim::wait_for([&] { return listening(LAMBDA_PROG_BASE, 3); }, 10))
            << lambda.err();
    }
    // A server is there: its fixed port answers, or, through the port
    // mapper, it answers the null call on both transports.  A listed program
    // is not enough: the entry may be stale, or only one transport entered.
    bool listening(long prog_base, int port_offset) {
        if (fixed) return sim::tcp_answers(base + port_offset);
        std::string prog = std::to_string(prog_base + offset);
        for (const char* t : {"tcp", "udp"})
            if (sim::run({"rpcinfo", "-T", t, "127.0.0.1", prog, "1"}).first != 0) return false;
        return true;
    }
    void forget_programs() {
        for (long prog : {OMEGA_PROG_BASE, LAMBDA_PROG_BASE})
            sim::run({"rpcinfo", "-d", std::to_string(prog + offset), "1"});
    }
    void TearDown() override {
        if (clnt) qx_clnt_destroy(clnt);
        o_close_client_lib(nullptr);
        omega.stop();
        lambda.stop();
        // Fixed ports are entered in a running port mapper too.
        forget_programs();
        sim::remove_tree(root);
    }
    void start_omega() {
        omega = sim::start({dir + "/omega"}, env, dir, "omega");
        // A start that converts tables first may take a while on a busy machine.
        ASSERT_TRUE(sim::wait_for([&] { return listening(OMEGA_PROG_BASE, 5); }, 60))
            << omega.err();
        if (!clnt) clnt = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }
    void stop_omega() {
        ASSERT_NE(clnt, nullptr);
        ASSERT_NE(o_exit_1(nullptr, clnt), nullptr);
        EXPECT_EQ(omega.wait_exit(10), 0) << omega.err();
    }
    std::string logbuch() { return sim::read_file(dir + "/logbuch"); }
    std::string status() { return sim::read_file(dir + "/server.sta"); }
};

} // namespace omega_test
