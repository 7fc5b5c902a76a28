// o_ctl_spec on one omega: its table, routes for gateway users, line
// groups from a file and the commands that only answer.
#include "octl_fixture.h"

namespace {

using namespace octl_test;

class Spec : public Octl {
  protected:
    sim::Proc nue;
    void TearDown() override {
        nue.stop();
        Octl::TearDown();
    }
    Result spec(const std::vector<std::string>& args, const std::string& input = "") {
        return run(args, input, cmdline("o_ctl_spec"));
    }
    void start_nue() {
        std::string dir = root + "/nue";
        mkdir(dir.c_str(), 0755);
        omega_test::write_file(dir + "/nue.dat", "0\n");
        // Installed as the system installs it: the program in its directory.
        ASSERT_EQ(symlink(QX_NUE, (dir + "/nue").c_str()), 0);
        nue = sim::start({dir + "/nue"}, env, dir, "nue");
        ASSERT_TRUE(sim::wait_for([&] { return sim::tcp_answers(base + 4); }, 10)) << nue.err();
    }
    std::string file(const std::string& name, const std::string& text) {
        std::string path = work + "/" + name;
        omega_test::write_file(path, text);
        return path;
    }
};

TEST_F(Spec, TableAndAnsweringCommands) {
    Result r = spec({"-?"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> names = listed(r.err);
    EXPECT_EQ(names.size(), 21u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    r = spec({"mir_tgroup"});
    EXPECT_EQ(r.status, 71);
    EXPECT_EQ(r.err, "mir_tgroup : Change Request CR24\n  This command does not work. \n");
    r = spec({"get_woso"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_lines(r.out, r.out.substr(0, r.out.size() - 1)), 1);
    EXPECT_EQ(spec({"get_woso", "x"}).status, 35);

    // The hosts are checked before any connection: "A" is no host here.
    r = spec({"mir_alpha", "A", "A"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "mir_alpha: source must not be equal to dest!\n");
    r = spec({"mir_user", "-q", "A", "B"});
    EXPECT_EQ(r.status, 35);
    EXPECT_TRUE(has(r.err, "  -x eXchange userid for source and dest\n")) << r.err;
    r = spec({"mir_faxl", "A"});
    EXPECT_EQ(r.status, 35);
    EXPECT_TRUE(has(r.err, "usage : mir_faxl [ <options> ] source dest\n\nMirror all faxl entries from omega host source\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "  -r keep 'home routing' alpha\n")) << r.err;
    r = spec({"mir_alpha", "-x", "A", "B"}); // -x is not alpha's
    EXPECT_EQ(r.status, 35);
    // A host without omega: 1 with the create error.
    r = spec({"mir_theta", "nosuch.invalid", "127.0.0.1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "nosuch.invalid")) << r.err;
}

TEST_F(Spec, LineGroupsFromAFile) {
    // The third line lacks a field: the first two stay written.
    Result r = spec({"put_faxg_fl", file("g1", "G1;one;1;4;1f;a0\nG2;two;2;8;0;0\nG3;three;1;4;0\n"), ";"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "\nERROR arg5: illegal file format of " + work + "/g1\n");
    EXPECT_EQ(run({"get_faxg", "G1", ";"}).out, pad("G1", 10) + ";" + pad("one", 30) + ";    1;    4;      1f;      a0\n");
    EXPECT_EQ(run({"get_faxg", "G2"}).status, 0);
    EXPECT_EQ(run({"get_faxg", "G3"}).status, 25);

    struct Case {
        std::string text;
        int field;
    };
    for (const Case& c : std::vector<Case>{{"G4;c;x;4;0;0\n", 3},
                                           {"G4;c;1;4x;0;0\n", 4},
                                           {"G4;c;1;4;0;zz\n", 6},
                                           {"G4;c;1;4;0;0;0\n", 6},
                                           {"G4;c;99999;4;0;0\n", 3},
                                           {"LONGER_THAN10;c;1;4;0;0\n", 1},
                                           {"G4;" + std::string(31, 'c') + ";1;4;0;0\n", 2}}) {
        SCOPED_TRACE(c.text);
        r = spec({"put_faxg_fl", file("bad", c.text), ";"});
        EXPECT_EQ(r.status, 35);
        EXPECT_EQ(r.err, "\nERROR arg" + std::to_string(c.field) + ": illegal file format of " + work + "/bad\n");
    }
    EXPECT_EQ(run({"get_faxg", "G4"}).status, 25);
    EXPECT_EQ(run({"get_faxg", "LONGER_THA"}).status, 25);

    r = spec({"put_faxg_fl", file("nodelim", "G5 five 1 4 0 0\n"), ";"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.out, "ERROR : No delimiter found in line 1 of input-file " + work + "/nodelim!\n");
    r = spec({"put_faxg_fl", work + "/none", ";"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "ERROR : cannot open file " + work + "/none\n");
    EXPECT_EQ(spec({"put_faxg_fl", "x"}).status, 35);

    // A delimiter of several characters, traced.
    r = spec({"put_faxg_fl", file("g6", "G6::six::3::5::ff::1\n"), "::", "-debug"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "line 1, args: \"G6\" \"six\" \"3\"=\"3\" \"5\"=\"5\" \"ff\"=ff \"1\"=1\n");
    EXPECT_EQ(run({"get_faxg", "G6", ";"}).out, pad("G6", 10) + ";" + pad("six", 30) + ";    3;    5;      ff;       1\n");
    // omega refusing: 4.
    start_filter({"-f", "7"});
    r = spec({"put_faxg_fl", file("g7", "G7;x;1;1;0;0\n"), ";"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "o_put_faxg_1 returned not ok\n");
}

TEST_F(Spec, GatewayUsersGetRoutes) {
    start_nue();
    if (HasFatalFailure()) return;
    for (const char* gwu : {"1\nSMTP\na@b.c\n4711\n", "1\nSMTP\nd@e.f\n4712\n", "1\nSMTP\ng@h.i\n4713\n",
                            "1\nSAP\nx@y.z\n5000\n"})
        ASSERT_EQ(run({"put_gwu"}, gwu).status, 0);
    auto route = [&](const char* id, const char* line, const char* host, const char* user) {
        std::string in = std::string("0\n") + id + "\nc\n" + line + "\n\n" + host + "\n" + user + "\n\n\n0\n";
        ASSERT_EQ(run({"put_ron"}, in).status, 0) << id;
    };
    route("R1", "4711", "al2", "gw");    // in use
    route("R2", "4712", "al2", "other"); // in use by another user: a collision
    route("R3", "9999", "al2", "gw");    // no gateway user needs it
    route("R4", "9998", "al2", "else");  // not the given user's
    Result r = spec({"gwu_to_route", "SMTP", "al2", "gw"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The new route is named for a number from nue, in hexadecimal.
    size_t at = r.err.find("Info: new route _");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string id = r.err.substr(at + 16, r.err.find(' ', at + 16) - at - 16);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << id;
    EXPECT_TRUE(has(r.err, "Info: new route " + id + " for 4713\n")) << r.err;
    EXPECT_TRUE(has(r.err, "Warning: gwu collision with route R2 4712 detected\n")) << r.err;
    EXPECT_TRUE(has(r.err, "Info: routeid R3 for 9999 deleted, not in use\n")) << r.err;
    EXPECT_FALSE(has(r.err, "R1")) << r.err;
    EXPECT_FALSE(has(r.err, "R4")) << r.err;
    EXPECT_FALSE(has(r.err, "5000")) << r.err;
    r = run({"get_ron", "-r", id, "-l", ";", "-s", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, pad(id, 10) + ";" + pad("o_gw_to_route", 30) + ";" + pad("4713", 10) + ";" +
                               pad("", 20) + ";" + pad("al2", 35) + ";" + pad("gw", 10) + ";"))
        << r.out;
    EXPECT_EQ(run({"get_ron", "-r", "R3"}).status, 25);
    EXPECT_EQ(run({"get_ron", "-r", "R4"}).status, 0);
    // Every gateway user has its route now: nothing new, nothing removed.
    r = spec({"gwu_to_route", "SMTP", "al2", "gw"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: gwu collision with route R2 4712 detected\n");

    EXPECT_EQ(spec({"gwu_to_route", "SMTP", "al2"}).status, 35);
    nue.stop();
    EXPECT_EQ(run({"put_gwu"}, "1\nSMTP\nn@o.p\n4714\n").status, 0);
    r = spec({"gwu_to_route", "SMTP", "al2", "gw"});
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.err, "nue error EC_20\n");
}

} // namespace
