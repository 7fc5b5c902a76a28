// The supervisor with the servers it starts: lambda in the foreground on a
// private FAXROOT starts nue and omega through procwatch; omega answers,
// registers at the real lambda and stops when asked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/rpcsettings.h"
#include "clients/omega_client.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "sim/simproc.h"

namespace {

struct Installation {
    std::string root = sim::make_temp_dir();
    int base = sim::free_port_base(8);
    sim::Proc lambda;
    CLIENT* clnt = nullptr;

    Installation() {
        for (const char* d : {"etc", "lambda", "logging", "nue", "omega"})
            mkdir((root + "/" + d).c_str(), 0755);
        std::ofstream(root + "/etc/config") << "FAXROOT=" << root << "\nLOCALHOSTNAME=localhost\n";
        EXPECT_EQ(symlink(QX_LAMBDA, (root + "/lambda/lambda").c_str()), 0);
        EXPECT_EQ(symlink(QX_PROCWATCH, (root + "/lambda/procwatch").c_str()), 0);
        EXPECT_EQ(symlink(QX_NUE, (root + "/nue/nue").c_str()), 0);
        std::ofstream(root + "/nue/nue.dat") << "0\n";
        EXPECT_EQ(symlink(QX_OMEGA, (root + "/omega/omega").c_str()), 0);
        for (const char* f : {"FILE.DES", "FILE1.DES", "FILE2.DES", "FILE3.DES", "PATHVER.DES",
                              "FILEVER.DES"})
            std::ofstream(root + "/omega/" + f)
                << sim::read_file(std::string(QX_OMEGA_DES) + "/" + f);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("LOCALHOSTNAME", "localhost", 1);
        unsetenv("RPCTRANSPORT");
        // Program numbers of its own: a running port mapper also holds the
        // fixed ports, and a nue of another installation under the same
        // number would count as "already running".
        setenv("QUORIXRPCOFFSET", std::to_string(sim::private_offset()).c_str(), 1);
    }
    ~Installation() {
        if (clnt) qx_clnt_destroy(clnt);
        lambda.stop();
        sim::remove_tree(root);
    }
    bool start() {
        lambda = sim::start({root + "/lambda/lambda", "-debug"}, {"LAMBDANOSTART=1"}, root, "lambda");
        if (!sim::wait_for_tcp(base + 3, 15)) return false;
        clnt = qx_clnt_create("localhost", LAMBDA_PROG_BASE, 1);
        return clnt != nullptr;
    }
    l_procentry ps(const char* dir) {
        l_procentry copy{};
        copy.slot = -99;
        l_ptable* t = l_ps_1(nullptr, clnt);
        for (u_int i = 0; t && i < t->l_ptable_len; ++i)
            if (strcmp(t->l_ptable_val[i].dir, dir) == 0) copy = t->l_ptable_val[i];
        if (t) xdr_free(reinterpret_cast<xdrproc_t>(xdr_l_ptable), reinterpret_cast<char*>(t));
        return copy;
    }
};

TEST(Supervisor, StartsNueAndOmegaThroughProcwatch) {
    Installation in;
    ASSERT_GT(in.base, 0);
    ASSERT_TRUE(in.start()) << in.lambda.err();
    for (const char* name : {"nue", "omega"}) {
        LambdaCmdId id;
        strcpy(id, name);
        bool_t* ok = l_startserver_1(id, in.clnt);
        ASSERT_NE(ok, nullptr) << name;
        EXPECT_TRUE(*ok) << name << ": " << sim::read_file(in.root + "/" + name + "/nohup.out");
    }
    l_procentry omega = in.ps("omega");
    ASSERT_GE(omega.slot, 0);
    EXPECT_GT(omega.pid, 0);
    EXPECT_NE(sim::read_file(in.root + "/omega/server.sta").find("running"), std::string::npos);

    // omega answers its clients and keeps a configuration entry.
    EXPECT_EQ(o_put_config_lib(nullptr, "LOGOID", "admin"), 0);
    char value[81];
    EXPECT_EQ(o_get_config_lib(nullptr, "LOGOID", value), 0);
    EXPECT_STREQ(value, "admin");
    long low = 0, high = 0;
    EXPECT_EQ(o_get_compat_lib(nullptr, &low, &high), 0);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 7);

    // Stopped by its exit procedure, omega ends cleanly and lambda sees it.
    CLIENT* o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o_exit_1(nullptr, o), nullptr);
    qx_clnt_destroy(o);
    EXPECT_TRUE(sim::wait_for([&] { return in.ps("omega").status == 0; }, 15))
        << in.ps("omega").status;
    EXPECT_NE(sim::read_file(in.root + "/omega/server.sta").find("stopped"), std::string::npos);
    std::string log = sim::read_file(in.root + "/omega/logbuch");
    EXPECT_NE(log.find("omega server started"), std::string::npos) << log;
    EXPECT_NE(log.find("server halted"), std::string::npos) << log;
    o_close_client_lib(nullptr);
}

} // namespace
