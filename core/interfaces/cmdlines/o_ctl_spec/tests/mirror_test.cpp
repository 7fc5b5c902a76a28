// o_ctl_spec's mirror between the omega servers of two hosts, each in a
// network namespace of its own; the tool runs on the source host, which
// the dest host trusts.
#include <gtest/gtest.h>

#include "system/nethosts.h"

namespace {

using sys_test::NetHosts;
using sys_test::TransferHost;

struct Result {
    int status = -1;
    std::string out, err;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string pad(const std::string& s, size_t n) {
    std::string r = s;
    r.resize(std::max(n, s.size()), ' ');
    return r;
}

// A program in the host's namespace (its host names, its settings); extra
// settings after the host's.
Result on(const TransferHost& h, const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "", const std::vector<std::string>& extra = {}) {
    std::string in = h.path("tool.in"), err = h.path("tool.err");
    std::ofstream(in) << input;
    std::vector<std::string> argv = {"ip", "netns", "exec", h.netns, "env"};
    for (const std::string& e : h.env())
        argv.push_back(e);
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" <" + in + " 2>" + err, program});
    argv.insert(argv.end(), args.begin(), args.end());
    auto [rc, out] = sim::run(argv);
    return {rc, out, sim::read_file(err)};
}

Result octl_spec(const TransferHost& h, const std::vector<std::string>& args) {
    return on(h, h.path("cmdline/o_ctl_spec"), args);
}

// o_ctl on the host's own omega, over the loopback.
Result octl(const TransferHost& h, const std::vector<std::string>& args, const std::string& input = "") {
    return on(h, h.path("cmdline/o_ctl"), args, input, {"OMEGAHOST=127.0.0.1"});
}

class Mirror : public ::testing::Test {
  protected:
    NetHosts two{{"hostA", "hostB"}};
    TransferHost& a = two[0];
    TransferHost& b = two[1];

    void SetUp() override {
        if (!two.usable()) GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(two.start()) << a.failure << b.failure;
        // The tools as an installation has them, in its cmdline folder.
        for (TransferHost* h : {&a, &b}) {
            auto [rc, text] = sim::run({QX_INSTALL_TOOLS, h->root, QX_O_CTL_SPEC, QX_O_CTL});
            ASSERT_EQ(rc, 0) << text;
        }
    }
    void ok(const TransferHost& h, const std::vector<std::string>& args, const std::string& input = "") {
        Result r = octl(h, args, input);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    static std::string user(const char* host, const char* id, const char* vh = "", const char* vu = "") {
        return std::string(host) + "\n" + id + "\nname " + id + "\n" + vh + "\n" + vu + "\nn\n\n0\n";
    }
};

TEST_F(Mirror, AlphaEntriesListedCopiedAndRemoved) {
    // Each host has its own entry as "rpc"; A knows B as a remote one.
    ok(a, {"put_alpha"}, "hostB\nrrpc\nthe other\n");
    ok(a, {"put_alpha"}, "al3\nrpc\nthree\n");
    ok(b, {"put_alpha"}, "al3\nrpc\nold value\n");
    ok(b, {"put_alpha"}, "only_b\nrpc\nb alone\n");
    std::string before = octl(b, {"get_al_ll", ";"}).out;

    Result r = octl_spec(a, {"mir_alpha", "hostA", "hostA"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "mir_alpha: source must not be equal to dest!\n");

    // -t lists the differences and writes nothing, -d or not.
    r = octl_spec(a, {"mir_alpha", "-t", "-d", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hostA : new in source\nonly_b : not in source\n");
    EXPECT_EQ(octl(b, {"get_al_ll", ";"}).out, before);

    r = octl_spec(a, {"mir_alpha", "-v", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "source (hostA) : 3 alpha entries\ndestination (hostB) : 3 alpha entries\n")) << r.out;
    EXPECT_TRUE(has(r.out, "al3 : old \n")) << r.out;
    EXPECT_TRUE(has(r.out, "o_mir_alpha complete\n")) << r.out;
    // dest holds source's values; A is remote on B, B is B's own.
    auto entry = [](const char* id, const char* net, const char* comment) {
        return pad(id, 35) + ";" + pad(net, 10) + ";" + pad(comment, 30) + "\n";
    };
    EXPECT_EQ(octl(b, {"get_alpha", "al3", ";"}).out, entry("al3", "rpc", "three"));
    EXPECT_EQ(octl(b, {"get_alpha", "hostA", ";"}).out, entry("hostA", "rrpc", ""));
    EXPECT_EQ(octl(b, {"get_alpha", "hostB", ";"}).out, entry("hostB", "rpc", "the other"));
    EXPECT_EQ(octl(b, {"get_alpha", "only_b"}).status, 0); // without -d it stays
    // source is only read.
    EXPECT_EQ(octl(a, {"get_alpha", "hostA", ";"}).out, entry("hostA", "rpc", ""));

    r = octl_spec(a, {"mir_alpha", "-d", "-v", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "only_b : not in source\ndelete entry\n")) << r.out;
    EXPECT_EQ(octl(b, {"get_alpha", "only_b"}).status, 25);

    // Lines in their versioned record: each host has its line L1.
    r = octl_spec(a, {"mir_faxl", "-t", "-v", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "source (hostA) : 1 faxl entries\ndestination (hostB) : 1 faxl entries\nL1 : old \n"
                     "o_mir_faxl complete\n");
}

TEST_F(Mirror, UsersExchangedAndGroupsWithTheirMembers) {
    ok(a, {"put_user"}, user("hostA", "u1"));
    ok(a, {"put_user"}, user("hostA", "u2"));
    ok(a, {"put_user"}, user("hostA", "u5", "hostB", "u1"));
    ok(b, {"put_user"}, user("hostB", "u3"));
    ok(a, {"put_group", "g1", "group one"});
    ok(a, {"put_groupl"}, "g1\nhostA\nu1\n");
    ok(a, {"put_groupl"}, "g1\nhostA\nu2\n");
    ok(b, {"put_group", "g1", "old"});
    ok(b, {"put_groupl"}, "g1\nhostB\nu3\n");

    // -x: alphaid and vertreth trade source for dest.
    Result r = octl_spec(a, {"mir_user", "-x", "-v", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "exchange alphaid: source -> dest\n")) << r.out;
    EXPECT_TRUE(has(r.out, "exchange vertreth: dest -> source\n")) << r.out;
    EXPECT_EQ(octl(b, {"get_user", "hostB", "u5", ";"}).out.substr(0, 36 + 11 + 31 + 36 + 10),
              pad("hostB", 35) + ";" + pad("u5", 10) + ";" + pad("name u5", 30) + ";" + pad("hostA", 35) +
                  ";" + pad("u1", 10));
    EXPECT_EQ(octl(b, {"get_user", "hostA", "u5"}).status, 25);

    // Members are not touched with -t.
    r = octl_spec(a, {"mir_group", "-t", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = octl_spec(a, {"mir_group", "-x", "-d", "-v", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "source (hostA,g1) : 2 groupl entries\ndest (hostB,g1) : 1 groupl entries\n")) << r.out;
    EXPECT_TRUE(has(r.out, "g1,u3@hostB : not in source\ndelete groupl entry\n")) << r.out;
    EXPECT_TRUE(has(r.out, "g1,u1@hostA : new in source\n")) << r.out;
    EXPECT_EQ(octl(b, {"get_grl_ll", "g1"}).out, pad("g1", 10) + " " + pad("hostB", 35) + " " + pad("u1", 10) +
                                                     "\n" + pad("g1", 10) + " " + pad("hostB", 35) + " " +
                                                     pad("u2", 10) + "\n");
    EXPECT_EQ(octl(b, {"get_group", "g1", ";"}).out, pad("g1", 10) + ";" + pad("group one", 30) + "\n");

    // Routes and printers: -x moves what names source to dest.
    ok(a, {"put_route"}, "R1\nroute\nL1\n\nhostA\nu1\n\n");
    ok(a, {"put_pr"}, "P1\nprinter\n2\nhostA\nlp\n0\n0\n");
    r = octl_spec(a, {"mir_route", "-x", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(octl(b, {"get_route", "R1", ";"}).out,
              pad("R1", 10) + ";" + pad("route", 30) + ";" + pad("L1", 10) + ";" + pad("", 20) + ";" +
                  pad("hostB", 35) + ";" + pad("u1", 10) + ";" + pad("", 10) + "\n");
    r = octl_spec(a, {"mir_printer", "-x", "hostA", "hostB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(octl(b, {"get_pr", "P1", ";"}).out, ";" + pad("hostB", 35) + ";"));
}

} // namespace
