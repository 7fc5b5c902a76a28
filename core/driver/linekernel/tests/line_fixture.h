// A line as lambda runs it: a fresh FAXROOT with a test lambda, a real
// theta and nue, an alpha double, linekernel with the loopback driver and
// libgenlib.so installed in driver/linekernel/bin, and the line's own
// directory theta/L1 holding faxl.sys.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "clients/faxl_text.h"
#include "proto/theta.h"
#include "sim/simproc.h"

namespace lktest {

namespace fs = std::filesystem;

inline o_faxl_new default_line() {
    o_faxl_new rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.vers = 1;
    auto& v = rec.o_faxl_new_u.v1;
    std::snprintf(v.lineid, sizeof(v.lineid), "L1");
    std::snprintf(v.alphaid, sizeof(v.alphaid), "127.0.0.1");
    std::snprintf(v.thetaid, sizeof(v.thetaid), "127.0.0.1");
    std::snprintf(v.typid, sizeof(v.typid), "loop");
    v.linenr = 1;
    std::snprintf(v.localtsi, sizeof(v.localtsi), "  +49 711 1234");
    std::snprintf(v.headline, sizeof(v.headline), "  Loop line");
    std::snprintf(v.device, sizeof(v.device), "loop0");
    std::snprintf(v.addinfo, sizeof(v.addinfo), "ecm=0 bs=h400");
    v.postconf = 0x0080; // trace level 2
    v.hwallow = 0x0083;  // fax, receives
    v.mindigits = 2;
    v.maxdigits = 8;
    v.delay = 3;
    return rec;
}

class Line : public ::testing::Test {
  protected:
    std::string root, dir, bin;
    int base = 0;
    std::vector<std::string> env;
    sim::Proc lambda, theta, nue, alpha, lk;
    CLIENT* clnt = nullptr;

    void SetUp() override {
        root = sim::make_temp_dir();
        ASSERT_FALSE(root.empty());
        dir = root + "/theta/L1";
        bin = root + "/driver/linekernel/bin";
        for (const char* d :
             {"etc", "logging", "theta", "theta/L1", "nue", "gamma", "gamma/s", "driver",
              "driver/linekernel",
              "driver/linekernel/bin", "driver/linekernel/data"})
            ASSERT_EQ(mkdir((root + "/" + d).c_str(), 0755), 0);
        FILE* f = std::fopen((root + "/etc/config").c_str(), "w");
        std::fprintf(f, "FAXROOT=%s\n", root.c_str());
        std::fclose(f);
        // Installed as the system installs a line: the program, the drivers
        // and the line library side by side.
        for (const char* file : {QX_LINEKERNEL, QX_GENLIB, QX_LOOPLINE})
            fs::copy_file(file, bin + "/" + fs::path(file).filename().string());
        fs::copy_file(fs::path(QX_LOOPLINE).parent_path() / "loopline-short.so",
                      bin + "/loopline-short.so");
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        env = {"FAXROOT=" + root,
               "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
               "QUORIXRPCPORT=" + std::to_string(base),
               "LOCALHOST=127.0.0.1",
               "LAMBDAHOST=127.0.0.1",
               "ALPHAHOST=127.0.0.1",
               "OMEGAHOST=127.0.0.1",
               "QUORIXLOG=ON",
               "QX_GD_DLL=loopline"};
        for (auto& e : env)
            putenv(strdup(e.c_str()));
        unsetenv("RPCTRANSPORT");
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
    }

    void TearDown() override {
        if (clnt) qx_clnt_destroy(clnt);
        for (auto* p : {&lk, &theta, &nue, &alpha, &lambda})
            p->stop();
        sim::remove_tree(root);
    }

    void StartAlpha(std::vector<std::string> settings = {}) {
        std::vector<std::string> argv = {QX_ALPHADOUBLE, "127.0.0.1", root + "/alpha.rec"};
        argv.insert(argv.end(), settings.begin(), settings.end());
        alpha = sim::start(argv, env, root, "alphadouble");
        ASSERT_TRUE(sim::wait_for_tcp(base + 0, 10)) << alpha.err();
    }
    void StartTheta() {
        fs::create_symlink(QX_THETA, root + "/theta/theta");
        theta = sim::start({root + "/theta/theta"}, env, root + "/theta", "theta");
        ASSERT_TRUE(sim::wait_for_tcp(base + 2, 10)) << theta.err();
        clnt = qx_clnt_create("127.0.0.1", THETA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }
    void StartNue() {
        fs::create_symlink(QX_NUE, root + "/nue/nue");
        FILE* f = std::fopen((root + "/nue/nue.dat").c_str(), "w");
        std::fputs("1\n", f);
        std::fclose(f);
        nue = sim::start({root + "/nue/nue"}, env, root + "/nue", "nue");
        ASSERT_TRUE(sim::wait_for_tcp(base + 4, 10)) << nue.err();
    }
    // The servers a line needs.
    void StartServers(std::vector<std::string> alpha_settings = {}) {
        StartAlpha(alpha_settings);
        StartNue();
        StartTheta();
    }

    void WriteLine(const o_faxl_new& rec) {
        FILE* f = std::fopen((dir + "/faxl.sys").c_str(), "w");
        fprint_o_faxl_new(f, &rec, "\n");
        std::fclose(f);
    }
    void WriteDriver(const std::string& cfg) {
        FILE* f = std::fopen((dir + "/loopline.cfg").c_str(), "w");
        std::fputs(cfg.c_str(), f);
        std::fclose(f);
    }
    // Started as linestart starts it: in the line's directory, its output
    // in nohup.out.  Fresh: without the traces and driver log of a run
    // before.
    void StartLine(std::vector<std::string> extra = {}, bool fresh = true) {
        if (fresh)
            for (const char* f : {"trace", "trace.old", "loopline.log"})
                fs::remove_all(dir + "/" + f);
        std::vector<std::string> e = env;
        e.insert(e.end(), extra.begin(), extra.end());
        lk = sim::start({bin + "/linekernel"}, e, dir, "nohup");
    }

    std::string Gd() { return sim::read_file(dir + "/trace/trace.gd"); }
    std::string LoopLog() { return sim::read_file(dir + "/loopline.log"); }
    std::string Records() { return sim::read_file(root + "/records"); }
    bool WaitGd(const std::string& text, double seconds = 20) {
        return sim::wait_for([&] { return Gd().find(text) != std::string::npos; }, seconds);
    }
    bool WaitUp() { return WaitGd("startup: t_put_trstat 80000000"); }
    unsigned long Status() {
        str10 id = "L1";
        t_status* s = t_get_trstat_1(id, clnt);
        return s ? *s : 0xdeadUL;
    }
    // Runs the line to its end; its exit status (-1: still running).
    int RunToEnd(double seconds = 30) { return lk.wait_exit(seconds); }
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace lktest
