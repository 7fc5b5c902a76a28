// The administration tools against a real installation: lambda in a fresh
// FAXROOT starting omega (and, where a test needs it, alpha), the tools
// run as processes with the installation's environment, o_ctl installed in
// cmdline to look at what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "clients/omega_client.h"
#include "installation.h"
#include "proto/lambda.h"
#include "proto/omega.h"
#include "sim/simproc.h"

namespace admin_test {

// Runs the administration tools as child processes and checks their effects through a second path,
// the omega client handle the fixture holds itself. start() brings the servers up, opens that
// handle and fills env and work; a test that needs no server sets env and work on its own. tool()
// and o_ctl() depend on env and work, config(), line() and the put_ helpers on the handle.
// start_filters() comes after start() and reroutes only the child processes, since the handle was
// opened before it.
class Admin : public ::testing::Test {
  protected:
    sys_test::Installation in;
    CLIENT* o = nullptr;
    std::vector<std::string> env;
    std::string work;

    // omega alone through lambda, or (all) the host's servers with alpha.
    void start(bool all = false) {
        // A fatal assertion returns only from the function it stands in, so a test has to look at
        // HasFatalFailure() after start(); otherwise it would go on with a null handle.
        ASSERT_GT(in.base, 0);
        if (all) {
            sys_test::seed_omega(in, true, false, {});
            ASSERT_TRUE(in.start()) << in.lambda.err();
            ASSERT_TRUE(sim::wait_for([&] { return sim::tcp_answers(in.base); }, 60))
                << sim::read_file(in.path("lambda/nohup.out"));
        } else {
            ASSERT_TRUE(in.start({"LAMBDANOSTART=1"})) << in.lambda.err();
            LambdaCmdId omega = "omega";
            // The call returns null when the RPC itself failed and otherwise points to lambda's
            // answer, so both have to be tested.
            bool_t* ok = l_startserver_1(omega, in.clnt);
            ASSERT_TRUE(ok != nullptr && *ok);
        }
        o = qx_clnt_create("localhost", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
        auto [rc, text] = sim::run({QX_INSTALL_TOOLS, in.root, QX_O_CTL});
        ASSERT_EQ(rc, 0) << text;
        // Replaces env as a whole: whatever a test put there before start() is gone.
        env = {"FAXROOT=" + in.root, "OMEGAHOST=localhost", "ALPHAHOST=localhost"};
        work = in.path("work");
        // The result is not looked at, because a test may have made the directory already before
        // calling start().
        mkdir(work.c_str(), 0755);
    }
    // rpcfilter doubles in front of alpha and omega on a port block of
    // their own, which the tools then use; options apply to the one before
    // the server at port offset filtered.
    std::vector<sim::Proc> filters;
    void start_filters(int filtered, const std::vector<std::string>& options) {
        int fbase = sim::free_port_base();
        ASSERT_GT(fbase, 0);
        // Offset 0 is alpha, 5 is omega. With fbase 9000 and in.base 8000 the second filter
        // listens on 9005 and passes calls on to 8005.
        for (int at : {0, 5}) {
            std::vector<std::string> argv = {
                "/usr/bin/python3", QX_RPCFILTER, std::to_string(fbase + at),
                std::to_string(in.base + at), in.path("filter" + std::to_string(at) + ".rec")};
            if (at == filtered) argv.insert(argv.end(), options.begin(), options.end());
            filters.push_back(sim::start(argv, env, in.root, "rpcfilter"));
            // Without this wait a tool could connect before the filter listens.
            ASSERT_TRUE(sim::wait_for([&] { return sim::tcp_answers(fbase + at); }, 10));
        }
        // Has to stay the last element while the filters are in use: tests go back to the direct
        // ports with env.pop_back().
        env.push_back("QUORIXRPCPORT=" + std::to_string(fbase));
    }
    // Also runs after a start() that broke off, so the handle may still be null and the list of
    // filters empty.
    void TearDown() override {
        for (sim::Proc& f : filters)
            f.stop();
        if (o) qx_clnt_destroy(o);
        o_close_client_lib(nullptr);
    }

    // A tool of the installation's etc directory, under the name given.
    sim::Ran tool(const std::string& name, const std::vector<std::string>& args = {},
                  const std::string& input = "", const std::string& program = "") {
        // The link is made at the first call for a name; later calls find it and ignore program.
        std::string path = in.path("etc/" + name);
        if (access(path.c_str(), F_OK) != 0)
            EXPECT_EQ(
                symlink(
                    (std::string(QX_ADMIN_DIR) + "/" + (program.empty() ? name : program)).c_str(),
                    path.c_str()),
                0);
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run_in(work, argv, input, {&env}, 60);
    }
    sim::Ran o_ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {in.path("cmdline/o_ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::run_in(work, argv, "", {&env}, 30);
    }
    std::string config(const std::string& key) {
        char value[81] = "";
        // A missing key and a failed call both give "(none)", which differs from the empty string
        // of a key that exists without a value.
        if (o_get_config_lib(o, key.c_str(), value) != OCL_OK) return "(none)";
        return value;
    }
    void put_config(const std::string& key, const std::string& value) {
        ASSERT_EQ(o_put_config_lib(o, key.c_str(), value.c_str()), OCL_OK) << key;
    }
    void put_group(const std::string& type) {
        // Zeroed first, so the fields not set below do not carry stack contents to omega.
        o_faxg g{};
        snprintf(g.typeid_, sizeof g.typeid_, "%s", type.c_str());
        snprintf(g.comment, sizeof g.comment, "group %s", type.c_str());
        g.linesmax = 4;
        ASSERT_EQ(o_put_faxg_lib(o, &g), OCL_OK) << type;
    }
    void put_line(const std::string& id, const std::string& box, const std::string& type, short nr,
                  const std::string& device) {
        o_faxl_new l{};
        // Selects the arm of the union that is sent and so has to match the v0 filled below.
        l.vers = 0;
        o_faxl_v0& v = l.o_faxl_new_u.v0;
        snprintf(v.lineid, sizeof v.lineid, "%s", id.c_str());
        snprintf(v.boxid, sizeof v.boxid, "%s", box.c_str());
        snprintf(v.typid, sizeof v.typid, "%s", type.c_str());
        snprintf(v.thetaid, sizeof v.thetaid, "localhost");
        snprintf(v.device, sizeof v.device, "%s", device.c_str());
        snprintf(v.comment, sizeof v.comment, "line %s", id.c_str());
        v.linenr = nr;
        ASSERT_EQ(o_put_faxl_new_lib(o, &l), OCL_OK) << id;
    }
    // Returns false on any error, not only for a missing line, and then leaves *out as it was.
    bool line(const std::string& id, o_faxl_v0* out) {
        o_faxl_new l{};
        if (o_get_faxl_new_lib(o, id.c_str(), &l) != OCL_OK) return false;
        *out = l.o_faxl_new_u.v0;
        return true;
    }
};

// stat() follows symbolic links, so a link whose target is gone counts as not existing.
inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace admin_test
