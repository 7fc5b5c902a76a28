// What procwatch runs for each kind of process, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "shell.h"
#include "sim/simproc.h"

namespace {

// Runs the plan inside a fresh working directory holding the given files.
struct PlanDir {
    std::string dir = sim::make_temp_dir();
    std::string old;
    PlanDir() {
        char buf[4096];
        old = getcwd(buf, sizeof(buf)) != nullptr ? buf : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~PlanDir() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        sim::remove_tree(dir);
    }
    void file(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
    }
};

std::map<std::string, std::string> env_of(const WatchPlan& p) {
    return {p.env.begin(), p.env.end()};
}

// A line record in the text form of "faxl.sys" (version 1, 34 fields).
std::string faxl(const std::string& type) {
    std::string t = "1\nLINE7\nthetahost\nalphahost\n" + type +
                    "\n1\nbox\n+49 1\n0\next\nint\nff\ncomment\n/dev/ttyS1\n";
    // Fields 15 to 18, 20, 25 to 27, 32 and 33 are numbers.
    for (int i = 14; i <= 34; ++i) {
        bool number = (i >= 15 && i <= 18) || i == 20 || (i >= 25 && i <= 27) || i == 32 || i == 33;
        t += number ? std::to_string(i) + "\n" : "f" + std::to_string(i) + "\n";
    }
    return t;
}

} // namespace

TEST(ProcwatchPlan, ProgramByKindOfProcess) {
    PlanDir d;
    struct Case {
        const char* dir;
        const char* cmd;
        const char* program;
    } cases[] = {
        {"gamma/e", "../gamma_server", "/R/gamma/gamma_server"},
        {"gamma/s", "gamma_client", "/R/gamma/gamma_client"},
        {"nue", "nue", "/R/nue/nue"},
        {"gateway/smtp/smdm2", "smdm2", "/R/gateway/smtp/daemon"},
        {"gateway/smtp/smgw5", "smgw5", "/R/gateway/smtp/gateway"},
        {"daemons/d1", "mydaemon", "/R/daemons/d1/mydaemon"},
    };
    for (const auto& c : cases) {
        WatchPlan p = procwatch_plan("/R", 4, c.dir, c.cmd);
        EXPECT_EQ(p.program, c.program) << c.dir;
        EXPECT_FALSE(p.bad_faxl);
    }
    EXPECT_EQ(env_of(procwatch_plan("/R", 1, "gateway/smtp/smdm2", "smdm2"))["QX_SMINST"], "SMTP2");
    EXPECT_EQ(env_of(procwatch_plan("/R", 1, "gateway/smtp/smgw5", "smgw5"))["QX_SMINST"], "SMTP5");
    EXPECT_EQ(env_of(procwatch_plan("/R", 1, "gateway/smtp/x", "smdmx")).count("QX_SMINST"), 0u);
}

TEST(ProcwatchPlan, LineTypesAndTheirVariables) {
    struct Case {
        const char* type;
        const char* typid;
        const char* var;
        const char* value;
    } cases[] = {
        {"gd-capi", "linekernel", "QX_GD_DLL", "capi"}, // the type field holds 10 characters
        {"fm-zyxel", "faxmodem", "QX_FM_NAME", "zyxel"},
        {"faxmodem2", "faxmodem", "QX_FM_NAME", "faxmodem2"},
        {"isdn", "isdn", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        PlanDir d;
        d.file("faxl.sys", faxl(c.type));
        WatchPlan p = procwatch_plan("/R", 9, "theta/LINE7", "LINE7");
        EXPECT_EQ(p.program, std::string("/R/driver/") + c.typid + "/etc/linestart") << c.type;
        auto env = env_of(p);
        EXPECT_EQ(env["QX_DR_TYPID"], c.typid);
        if (c.var != nullptr) {
            EXPECT_EQ(env[c.var], c.value) << c.type;
        }
        EXPECT_EQ(env["THETAHOST"], "thetahost");
        EXPECT_EQ(env["QX_DR_LINEID"], "LINE7");
        EXPECT_EQ(env["QX_DR_HWALLOW"], "ff");
        EXPECT_EQ(env["QX_DR_DEVICE"], "/dev/ttyS1");
        EXPECT_EQ(env["QX_DR_NOHUP"], "y");
        EXPECT_EQ(env["FAXL"], "faxl.sys");
        EXPECT_EQ(env["DRIVERTYP"], "QX_DR_TYPID");
        EXPECT_EQ(env["QX_LAMBDA_ID"], "9");
        EXPECT_EQ(p.line_id, "LINE7");
    }
}

TEST(ProcwatchPlan, MissingOrBrokenFilesStartNothing) {
    {
        PlanDir d;
        WatchPlan p = procwatch_plan("/R", 1, "theta/L1", "L1");
        EXPECT_TRUE(p.program.empty());
        EXPECT_FALSE(p.bad_faxl);
    }
    {
        PlanDir d;
        d.file("faxl.sys", "1\nLINE7\nonly three fields\n");
        EXPECT_TRUE(procwatch_plan("/R", 1, "theta/L1", "L1").bad_faxl);
    }
    {
        PlanDir d;
        EXPECT_TRUE(procwatch_plan("/R", 1, "gateway/sapconnect", "DEST1").program.empty());
        d.file("CLNIDS", "DEST1\n");
        WatchPlan p = procwatch_plan("/R", 1, "gateway/sapconnect", "DEST1");
        EXPECT_EQ(p.program, "./sap_starter");
        EXPECT_EQ(env_of(p)["SAP_CON_DEST"], "DEST1");
    }
}

TEST(ProcwatchRun, UsageAndUnreachableLambda) {
    auto [rc, text] = sim::run({QX_PROCWATCH, "1", "nue"});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(text.find("usage: "), std::string::npos);
    EXPECT_NE(text.find("<slot> <dir> <cmd>"), std::string::npos);
    int port = sim::free_port_base(8);
    setenv("QUORIXRPCPORT", std::to_string(port).c_str(), 1);
    auto [rc2, text2] = sim::run({QX_PROCWATCH, "1", "nue", "nue"});
    EXPECT_EQ(rc2, 1);
    EXPECT_NE(text2.find("cannot contact lambda!"), std::string::npos) << text2;
}
