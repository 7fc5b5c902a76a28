// The receive job against the real alpha and omega: the called number is
// routed by omega's routes through alpha's a_apply_route_new_1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "alpha_env.h"
#include "clients/faxl_text.h"
#include "mh/mh.h"
#include "proto/theta.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// When a test body begins, the servers are up but the line program is not: PutRoute stores the
// routes, StartLine launches the line, and Call then feeds it. Spool, Trace and LoopLog read the
// disk afresh on each call, so they can be polled.
class RealRoutes : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha, theta, lk;
    std::string dir;

    void SetUp() override {
        ASSERT_TRUE(inst.start_all(true));
        const std::string& root = inst.root;
        dir = root + "/theta/L1";
        std::string bin = root + "/driver/linekernel/bin";
        fs::create_directories(dir + "/calls");
        fs::create_directories(bin);
        fs::create_directories(root + "/driver/linekernel/data");
        for (const char* file : {QX_LINEKERNEL, QX_GENLIB, QX_LOOPLINE})
            fs::copy_file(file, bin + "/" + fs::path(file).filename().string());
        alpha = sim::start({root + "/alpha/alpha"}, inst.env, root + "/alpha", "alpha");
        // Each server must accept connections before the next step: alpha on the first port of the
        // block, then theta on base + 2.
        ASSERT_TRUE(sim::wait_for_tcp(inst.base + 0, 20)) << alpha.err();
        fs::create_symlink(QX_THETA, root + "/theta/theta");
        theta = sim::start({root + "/theta/theta"}, inst.env, root + "/theta", "theta");
        ASSERT_TRUE(sim::wait_for_tcp(inst.base + 2, 10)) << theta.err();
    }
    void TearDown() override {
        // Stops run in reverse order of starting. GoogleTest calls TearDown even after a fatal
        // failure in SetUp, so lk and theta may never have been started here.
        for (auto* p : {&lk, &theta, &alpha})
            p->stop();
        inst.teardown();
    }

    void PutRoute(const char* id, const char* called, const char* user) {
        CLIENT* c = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr);
        // The braces zero the record, so fields not set below stay empty; vers has to match the
        // union arm that is filled.
        o_route_new r{};
        r.vers = 1;
        auto& v = r.o_route_new_u.v1;
        std::snprintf(v.routeid, sizeof v.routeid, "%s", id);
        std::snprintf(v.lineid, sizeof v.lineid, "%s", called);
        std::snprintf(v.alphaid, sizeof v.alphaid, "alphahost");
        std::snprintf(v.userid, sizeof v.userid, "%s", user);
        short* rc = o_put_route_new_1(&r, c);
        // A null result means the call itself failed, so it is tested before the status is read. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(rc != nullptr && *rc == 0);
        qx_clnt_destroy(c);
    }
    void StartLine() {
        o_faxl_new rec{};
        rec.vers = 1;
        auto& v = rec.o_faxl_new_u.v1;
        std::snprintf(v.lineid, sizeof v.lineid, "L1");
        std::snprintf(v.alphaid, sizeof v.alphaid, "127.0.0.1");
        std::snprintf(v.thetaid, sizeof v.thetaid, "127.0.0.1");
        std::snprintf(v.typid, sizeof v.typid, "loop");
        v.linenr = 1;
        std::snprintf(v.localtsi, sizeof v.localtsi, "+49 711 1234");
        std::snprintf(v.device, sizeof v.device, "loop0");
        v.postconf = 0x0080;
        v.hwallow = 0x0083; // fax, receives
        v.mindigits = 2;
        v.maxdigits = 8;
        v.delay = 3;
        v.skipdigits = 2;
        std::snprintf(v.rcv_prefix, sizeof v.rcv_prefix, "089");
        // This prefix goes before the digits left after the skip: 12345 becomes 345 and the local
        // ID +4989345.
        std::snprintf(v.csi_prefix, sizeof v.csi_prefix, "+4989");
        FILE* f = std::fopen((dir + "/faxl.sys").c_str(), "w");
        fprint_o_faxl_new(f, &rec, "\n");
        // Closing flushes the record to disk before the line program starts in this directory.
        std::fclose(f);
        // Working on a copy keeps the driver choice out of the environment the servers share.
        std::vector<std::string> env = inst.env;
        env.push_back("QX_GD_DLL=loopline");
        lk = sim::start({inst.root + "/driver/linekernel/bin/linekernel"}, env, dir, "nohup");
    }
    void Call(const std::string& name, const std::string& number) {
        std::string page;
        unsigned char line[MH_MAX_LINE_CODE];
        std::vector<uint8_t> row(MH_ROW_BYTES, 0);
        for (int y = 0; y < 50; ++y) {
            row[y % MH_ROW_BYTES] = 0xF0;
            int n = mh_CodeLine(row.data(), 0, line);
            page.append(reinterpret_cast<char*>(line), n);
        }
        // The temporary stream closes at the end of the statement, so the page is complete before
        // the call that names it appears.
        std::ofstream(dir + "/calls/" + name + ".mh", std::ios::binary) << page;
        std::ofstream(dir + "/calls/" + name + ".tmp")
            << "number " << number << "\nevent 3\npage " << name << ".mh\n";
        // Renaming makes the finished description appear under its .call name in one step, so it
        // can't be picked up half written.
        fs::rename(dir + "/calls/" + name + ".tmp", dir + "/calls/" + name + ".call");
    }
    std::vector<std::string> Spool() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(inst.root + "/gamma/s"))
            names.push_back(e.path().filename().string());
        return names;
    }
    std::string Trace() { return sim::read_file(dir + "/trace/trace.00"); }
    std::string LoopLog() { return sim::read_file(dir + "/loopline.log"); }
};

} // namespace

TEST_F(RealRoutes, RoutedNumbersAreReceivedOthersRejected) {
    PutRoute("R1", "089345", "hans");
    StartLine();
    // 12345 loses two digits and gains the prefix: 089345, routed to hans.
    Call("a", "12345");
    ASSERT_TRUE(sim::wait_for(
        [&] {
            for (const auto& n : Spool())
                if (n.size() > 4 && n.substr(n.size() - 4) == ".kom") return true;
            return false;
        },
        30))
        << Trace() << LoopLog();
    EXPECT_TRUE(contains(LoopLog(), "ch0 SetLocalID \"+4989345\"")) << LoopLog();
    std::string kom;
    for (const auto& n : Spool())
        if (n.size() > 4 && n.substr(n.size() - 4) == ".kom")
            kom = sim::read_file(inst.root + "/gamma/s/" + n);
    // The newlines on both sides make this match a whole line, not part of a longer one.
    EXPECT_TRUE(contains(kom, "\nempfang\n")) << kom;
    EXPECT_TRUE(contains(kom, "\n089345\n")) << kom;
    // This count is also the baseline for the refused call below, which must add no file.
    size_t files = Spool().size();
    EXPECT_EQ(files, 4u); // .1a .inf .log .kom

    // No route for 4711 (nor a default route): refused, nothing left.
    Call("b", "4711");
    // 4711 loses 47 and gains 089, giving the 08911 named in the trace.
    EXPECT_TRUE(sim::wait_for(
        [&] { return contains(Trace(), "no mapping for 08911 - call rejected.\n"); }, 30))
        << Trace();
    // The spool is counted only after the driver has logged the rejection.
    EXPECT_TRUE(sim::wait_for([&] { return contains(LoopLog(), "ch0 RejectCall"); }, 10));
    EXPECT_EQ(Spool().size(), files);
}
