// theta as lambda starts it: its own directory, fixed ports, a test lambda
// for its announcement and central-log records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "base/rpcsettings.h"
#include "proto/theta.h"
#include "stdenv/srvreg.h"
#include "sim/netns.h"
#include "sim/simproc.h"

namespace {

class Theta : public ::testing::Test {
  protected:
    std::string root, dir;
    int base = 0;
    std::vector<std::string> env;
    sim::Proc lambda, theta;
    CLIENT* clnt = nullptr;

    void SetUp() override {
        root = sim::make_temp_dir();
        dir = root + "/theta";
        mkdir(dir.c_str(), 0755);
        mkdir((root + "/logging").c_str(), 0755);
        mkdir((root + "/etc").c_str(), 0755);
        FILE* f = fopen((root + "/etc/config").c_str(), "w");
        fprintf(f, "FAXROOT=%s\n", root.c_str());
        fclose(f);
        base = sim::free_port_base();
        ASSERT_GT(base, 0);
        env = {"FAXROOT=" + root,
               "QUORIXRPCOFFSET=" + std::to_string(sim::private_offset()),
               "QUORIXRPCPORT=" + std::to_string(base),
               "LAMBDAHOST=127.0.0.1",
               "OMEGAHOST=127.0.0.1",
               "ALPHAHOST=127.0.0.1",
               "QUORIXLOG=ON"};
        for (auto& e : env)
            putenv(strdup(e.c_str()));
        lambda = sim::start({QX_TESTLAMBDA, root + "/records"}, env, root, "testlambda");
        ASSERT_TRUE(sim::wait_for_tcp(base + 3, 10)) << lambda.err();
        // Installed as the system installs it: the program in its directory.
        symlink(QX_THETA, (dir + "/theta").c_str());
        theta = sim::start({dir + "/theta"}, env, dir, "theta");
        ASSERT_TRUE(sim::wait_for_tcp(base + 2, 10)) << theta.err();
        clnt = qx_clnt_create("127.0.0.1", THETA_PROG_BASE, 1);
        ASSERT_NE(clnt, nullptr);
    }
    void TearDown() override {
        if (clnt) qx_clnt_destroy(clnt);
        theta.stop();
        lambda.stop();
        sim::remove_tree(root);
    }
    std::string logbuch() { return sim::read_file(dir + "/logbuch"); }
    void put(const char* line, unsigned status) {
        t_put_trstat_i in{};
        snprintf(in.lineid, sizeof in.lineid, "%s", line);
        in.status = status;
        bool_t* ok = t_put_trstat_1(&in, clnt);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(*ok);
    }
    unsigned long get(const char* line) {
        str10 id = {};
        snprintf(id, sizeof id, "%s", line);
        t_status* s = t_get_trstat_1(id, clnt);
        EXPECT_NE(s, nullptr);
        return s ? *s : 0xdead;
    }
};

// Every line that reported a non-zero status holds the shut-down until it
// reports 0; the report that leaves none ends theta.
TEST_F(Theta, ShutdownEndsAfterTheLastLineSignedOff) {
    EXPECT_EQ(get("L9"), 0u);
    put("L1", 5);
    put("L2", 0x700);
    EXPECT_EQ(get("L1"), 5u);
    EXPECT_EQ(get("L2"), 0x700u);
    ASSERT_NE(t_shutdown_1(nullptr, clnt), nullptr);
    EXPECT_EQ(get("L1"), 0u) << "a pending shut-down answers 0 for every line";
    put("L1", 0);
    EXPECT_TRUE(theta.running());
    EXPECT_NE(logbuch().find("check_shutdown : driver still active : L2"), std::string::npos);
    put("L2", 0);
    EXPECT_EQ(theta.wait_exit(10), 0) << theta.err();
    std::string text = logbuch();
    EXPECT_NE(text.find("t_put_trstat (L2,     700) :      700,     700"), std::string::npos);
    EXPECT_NE(text.find("all drivers signed off : exit"), std::string::npos);
    EXPECT_NE(text.find("server halted"), std::string::npos);
}

TEST_F(Theta, ShutdownWithoutLinesEndsAtOnce) {
    ASSERT_NE(t_shutdown_1(nullptr, clnt), nullptr);
    EXPECT_EQ(theta.wait_exit(10), 0) << theta.err();
    EXPECT_NE(logbuch().find("all drivers signed off : exit"), std::string::npos);
}

TEST_F(Theta, Flags) {
    auto put_flag = [&](long id, const char* text) {
        t_flag f{};
        snprintf(f.group, sizeof f.group, "G");
        f.id = static_cast<int>(id);
        snprintf(f.text, sizeof f.text, "%s", text);
        ASSERT_NE(t_put_flag_1(&f, clnt), nullptr);
    };
    put_flag(1, "first");
    put_flag(2, "second");
    put_flag(1, "again");
    str10 group = "G";
    t_get_flag_ll_o* all = t_get_flag_ll_1(group, clnt);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->count, 2);
    ASSERT_NE(all->list, nullptr);
    EXPECT_EQ(all->list->flag.id, 2) << "newest first";
    ASSERT_NE(all->list->next, nullptr);
    EXPECT_EQ(all->list->next->flag.id, 1);
    EXPECT_STREQ(all->list->next->flag.text, "again");
    EXPECT_GT(all->list->next->flag.time, 0) << "time 0 becomes the current time";
    EXPECT_EQ(all->list->next->next, nullptr);

    t_get_flag_i which{"G", 1};
    t_flag* one = t_get_flag_1(&which, clnt);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->text, "again");

    t_flag del{};
    snprintf(del.group, sizeof del.group, "G");
    del.id = 1;
    EXPECT_TRUE(*t_del_flag_1(&del, clnt));
    EXPECT_FALSE(*t_del_flag_1(&del, clnt)) << "unknown flag";
    del.id = 2;
    EXPECT_TRUE(*t_del_flag_1(&del, clnt));
    which.id = 2;
    one = t_get_flag_1(&which, clnt);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->group, "") << "the group went with its last flag";
    all = t_get_flag_ll_1(group, clnt);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count, 0);
    std::string text = logbuch();
    EXPECT_NE(text.find("t_del_flag (G,1) : unknown flag"), std::string::npos);
    EXPECT_NE(text.find("t_del_flag (G,2) : group deleted"), std::string::npos);
    EXPECT_NE(text.find("t_get_flag (G,2) : unknown group"), std::string::npos);
}

TEST_F(Theta, RecentLogLines) {
    put("L1", 1);
    int from = 0;
    t_get_kzg_o* r = t_get_kzg_1(&from, clnt);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->next, 0);
    int n = 0;
    std::string last;
    for (text_ll* l = r->list; l; l = l->next, ++n)
        last = reinterpret_cast<char*>(l->text);
    EXPECT_EQ(n, r->next - r->first);
    EXPECT_NE(last.find("t_put_trstat (L1,"), std::string::npos) << last;
    int past = r->next + 5;
    r = t_get_kzg_1(&past, clnt);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->first, 4);
    EXPECT_EQ(r->list, nullptr);
    EXPECT_GT(r->next, 0);
}

TEST_F(Theta, UndecodableAndUnknownProcedures) {
    timeval tv{5, 0};
    EXPECT_EQ(clnt_call(clnt, 5, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, tv),
              RPC_CANTDECODEARGS);
    EXPECT_EQ(clnt_call(clnt, 99, reinterpret_cast<xdrproc_t>(xdr_empty), nullptr,
                        reinterpret_cast<xdrproc_t>(xdr_empty), nullptr, tv),
              RPC_PROCUNAVAIL);
    EXPECT_TRUE(theta.running());
}

// Calls from an address that is neither loopback nor listed neither stop
// theta, change a line nor reach a document server; reads stay open.
TEST_F(Theta, StoppingAndSteeringNeedATrustedCaller) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides the loopback";
    CLIENT* far = qx_clnt_create(outside.c_str(), THETA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);
    t_put_trstat_i in{};
    snprintf(in.lineid, sizeof in.lineid, "L1");
    in.status = 3;
    bool_t* ok = t_put_trstat_1(&in, far);
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(*ok);
    a_get_sendjob_ll_i rq{};
    rq.a_get_sendjob_ll_i_u.v0.nettype = 1;
    rq.a_get_sendjob_ll_i_u.v0.request = 1;
    a_get_sendjob_ll_o* jobs = t_get_sendjob_ll_1(&rq, far);
    ASSERT_NE(jobs, nullptr);
    EXPECT_EQ(jobs->retcode, 25);
    ASSERT_NE(t_shutdown_1(nullptr, far), nullptr);
    ASSERT_NE(t_exit_1(nullptr, far), nullptr);
    str10 id = "L1";
    EXPECT_NE(t_get_trstat_1(id, far), nullptr) << "reads stay open";
    qx_clnt_destroy(far);
    EXPECT_TRUE(theta.running());
    EXPECT_EQ(get("L1"), 0u) << "the refused report changed nothing";
    EXPECT_NE(sim::read_file(root + "/records").find("t_exit refused"), std::string::npos);
    ASSERT_NE(t_exit_1(nullptr, clnt), nullptr);
    EXPECT_EQ(theta.wait_exit(10), 0);
}

std::string put_flag(CLIENT* c, const char* group, int id, const char* text) {
    t_flag f{};
    snprintf(f.group, sizeof f.group, "%s", group);
    f.id = id;
    snprintf(f.text, sizeof f.text, "%s", text);
    return t_put_flag_1(&f, c) != nullptr ? "" : "<no answer>";
}

// The flags of a group as "id:text,..." (newest first).
std::string flags_of(CLIENT* c, const char* group) {
    str10 g = {};
    snprintf(g, sizeof g, "%s", group);
    t_get_flag_ll_o* all = t_get_flag_ll_1(g, c);
    if (all == nullptr) return "<no answer>";
    std::string out;
    for (t_flag_ll* l = all->list; l; l = l->next)
        out += std::to_string(l->flag.id) + ":" + l->flag.text + ",";
    return out;
}

// A host in no trusted list neither stores nor deletes flags; it may read
// them.
TEST_F(Theta, FlagWritesNeedATrustedCaller) {
    sim::NetNs far(base, 0);
    if (!far.ok) GTEST_SKIP() << "no network namespace (needs root and ip netns)";
    put_flag(clnt, "G", 1, "ours");
    std::string host = far.host_ip;
    std::string seen = far.in([&] {
        CLIENT* c = qx_clnt_create(host.c_str(), THETA_PROG_BASE, 1);
        if (c == nullptr) return std::string("<no client>");
        std::string out;
        for (int i = 0; i < 50; ++i)
            out += put_flag(c, "FAR", i, "theirs");
        out += put_flag(c, "G", 1, "overwritten");
        t_flag del{};
        snprintf(del.group, sizeof del.group, "G");
        del.id = 1;
        bool_t* gone = t_del_flag_1(&del, c);
        out += gone == nullptr ? "<no answer>" : *gone ? "deleted" : "kept";
        out += " " + flags_of(c, "G");
        qx_clnt_destroy(c);
        return out;
    });
    EXPECT_EQ(seen, "kept 1:ours,");
    EXPECT_EQ(flags_of(clnt, "FAR"), "");
    EXPECT_EQ(flags_of(clnt, "G"), "1:ours,");
    EXPECT_TRUE(sim::wait_for(
        [&] {
            std::string rec = sim::read_file(root + "/records");
            return rec.find("t_put_flag refused: caller " + far.ns_ip + " is not trusted") !=
                       std::string::npos &&
                   rec.find("t_del_flag refused") != std::string::npos;
        },
        5))
        << sim::read_file(root + "/records");
}

// The store holds at most the set number of groups and of flags in a
// group; a flag already there may change, a deleted one makes room.
TEST_F(Theta, FlagStoreBounded) {
    theta.stop();
    std::vector<std::string> bounded = env;
    bounded.push_back("QX_THETA_FLAG_GROUPS=3");
    bounded.push_back("QX_THETA_GROUP_FLAGS=4");
    theta = sim::start({dir + "/theta"}, bounded, dir, "theta");
    ASSERT_TRUE(sim::wait_for_tcp(base + 2, 10)) << theta.err();
    qx_clnt_destroy(clnt);
    clnt = qx_clnt_create("127.0.0.1", THETA_PROG_BASE, 1);
    ASSERT_NE(clnt, nullptr);
    for (int i = 1; i <= 6; ++i)
        put_flag(clnt, "G", i, "f");
    EXPECT_EQ(flags_of(clnt, "G"), "4:f,3:f,2:f,1:f,");
    put_flag(clnt, "G", 2, "changed");
    EXPECT_EQ(flags_of(clnt, "G"), "4:f,3:f,2:changed,1:f,");
    for (const char* g : {"H", "I", "J", "K"})
        put_flag(clnt, g, 1, g);
    EXPECT_EQ(flags_of(clnt, "H") + flags_of(clnt, "I"), "1:H,1:I,");
    EXPECT_EQ(flags_of(clnt, "J") + flags_of(clnt, "K"), "") << "three groups at most";
    t_flag del{};
    snprintf(del.group, sizeof del.group, "G");
    del.id = 3;
    ASSERT_NE(t_del_flag_1(&del, clnt), nullptr);
    put_flag(clnt, "G", 9, "room");
    EXPECT_EQ(flags_of(clnt, "G"), "9:room,4:f,2:changed,1:f,");
    EXPECT_NE(logbuch().find("t_put_flag (G,5) : refused, 4 flags"), std::string::npos);
    EXPECT_NE(logbuch().find("t_put_flag (J,1) : refused, 3 groups"), std::string::npos);
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(root + "/records").find("t_put_flag refused: 3 flag groups") !=
                   std::string::npos;
        },
        5));
}

} // namespace
