// The consistency checks against references broken by deletions made with
// o_ctl itself; corrections with -c; refusals from rpcfilter answering false.
#include "octl_fixture.h"

namespace {

using namespace octl_test;

class Dbcheck : public Octl {
  protected:
    void ok(const std::vector<std::string>& args, const std::string& input = "") {
        Result r = run(args, input);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    // A line in the versioned record, stored as the line mask stores it.
    void line(const char* id, const char* theta, const char* alpha, const char* typ,
              const char* resh = "", const char* resu = "", int hwallow = 0) {
        o_faxl_new l{};
        l.vers = 1;
        o_faxl_v1& v = l.o_faxl_new_u.v1;
        snprintf(v.lineid, sizeof v.lineid, "%s", id);
        snprintf(v.thetaid, sizeof v.thetaid, "%s", theta);
        snprintf(v.alphaid, sizeof v.alphaid, "%s", alpha);
        snprintf(v.typid, sizeof v.typid, "%s", typ);
        snprintf(v.scan_reserveh, sizeof v.scan_reserveh, "%s", resh);
        snprintf(v.scan_reserveu, sizeof v.scan_reserveu, "%s", resu);
        snprintf(v.comment, sizeof v.comment, "line %s", id);
        v.hwallow = hwallow;
        short* rc = o_put_faxl_new_1(&l, clnt);
        ASSERT_TRUE(rc != nullptr && *rc == 0) << id;
    }
    std::string get_line(const char* id) { return run({"get_fxln", "-f", id}).out; }
    static std::string user(const char* host, const char* id, const char* vh = "", const char* vu = "") {
        return std::string(host) + "\n" + id + "\nname\n" + vh + "\n" + vu + "\nn\n\n0\n";
    }

    // Two servers of each kind, a line group, users and the lines, routes,
    // members and printers that point at them; then th1 and al1 deleted.
    void populate() {
        for (const char* t : {"th1", "th2"})
            ok({"put_theta", t});
        ok({"put_alpha"}, "al1\nrpc\nfirst\n");
        ok({"put_alpha"}, "al2\nRPC\nsecond\n");
        ok({"put_faxg"}, "G1\ngroup\n1\n4\n0\n0\n");
        ok({"put_user"}, user("al2", "u1"));
        ok({"put_user"}, user("al2", "u2"));
        ok({"put_user"}, user("al2", "u3", "al2", "u9"));
        ok({"put_user"}, user("al1", "u4"));
        line("L1", "th1", "al1", "G1");               // theta and alpha gone
        line("L2", "th2", "al2", "G1", "al2", "u9");  // reserved for a missing user
        line("L3", "th2", "al2", "G1", "al2", "u1");  // sound
        ok({"put_route"}, "R1\nsound\nL3\n\nal2\nu1\n\n");
        ok({"put_route"}, "R2\nno user\n\n0301\nal2\nu9\n\n");
        ok({"put_route"}, "R3\nno line\nL9\n\nal2\nu1\n\n");
        ok({"put_route"}, "R4\nno group\n\n0302\nal2\nu1\nnogrp\n");
        ok({"put_group", "grp1", "group one"});
        ok({"put_groupl"}, "grp1\nal2\nu1\n");
        ok({"put_groupl"}, "grp1\nal2\nu2\n");
        ok({"put_pi"}, "pi1\nrpc\n");
        // A fax device on th2 without the print permission, named for a pi
        // server that does not exist; and a sound printer.
        ok({"put_pr"}, "L3\nfax device\n1\nth2\n\n0\n0\n");
        ok({"put_pr"}, "P2\nlaser\n2\npi1\nlp\n0\n0\n");
        ok({"del_theta", "th1"});
        ok({"del_alpha", "al1"});
        ok({"del_user", "al2", "u2"});
    }
};

TEST_F(Dbcheck, EmptyTablesAndArguments) {
    for (const char* check : {"dbcheck_al", "dbcheck_faxl", "dbcheck_grl", "dbcheck_pi",
                              "dbcheck_pr", "dbcheck_ro", "dbcheck_user"}) {
        SCOPED_TRACE(check);
        Result r = run({check});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err + r.out, "");
        r = run({check, "-x"});
        EXPECT_EQ(r.status, 24);
        EXPECT_EQ(r.err, "illegal parameter : -x\n");
        EXPECT_EQ(run({check, "-c", "-c"}).status, 35);
    }
    Result r = run({"dbcheck_al", "-?"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "usage : dbcheck_al [ -c ]\n       -c : correct alpha database\n");
    r = run({"dbcheck_ro", "-?"});
    EXPECT_EQ(r.err, "usage : dbcheck_ro [ -c ]\n       -c : correct route database\noutput to stdout\n");
    r = run({"dbcheck_grl", "-?"}, "", cmdline("o_ctl_spec"));
    EXPECT_EQ(r.status, 35);
    EXPECT_TRUE(has(r.err, "       -c : correct groupl data base\n")) << r.err;
}

TEST_F(Dbcheck, ReportsWithoutChangingAndCorrectsWithC) {
    populate();
    if (HasFatalFailure()) return;
    std::string before_l1 = get_line("L1");
    ASSERT_TRUE(has(before_l1, "th1")) << before_l1;

    // Lines: L1 once, by its theta; L2 by its reservation; L3 not at all.
    Result r = run({"dbcheck_faxl"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(count_lines(r.err, "thetahost unknown :"), 1) << r.err;
    EXPECT_FALSE(has(r.err, "alphahost unknown :")) << r.err;
    EXPECT_TRUE(has(r.err, "User (reservation) (al2,u9) does not exist :\n")) << r.err;
    EXPECT_TRUE(has(r.err, pad("L1", 10) + ";" + pad("th1", 35) + ";")) << r.err;
    EXPECT_FALSE(has(r.err, pad("L3", 10) + ";")) << r.err;
    EXPECT_EQ(get_line("L1"), before_l1); // nothing changed without -c
    r = run({"dbcheck_faxl"}, "", cmdline("o_ctl_spec"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(count_lines(r.err, "unknown thetahost :"), 1) << r.err;
    EXPECT_TRUE(has(r.err, "user (reservation) (al2,u9) does not exist :\n")) << r.err;

    // Routes: R2 (unknown user, no group) and R3 (unknown line) to delete,
    // R4 (unknown group) to correct; R1 on the sound line L3 stays.
    r = run({"dbcheck_ro"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "USER unknown  (al2,u9):\nno recipient:\n")) << r.err;
    EXPECT_TRUE(has(r.err, "LINEID unknown :\n")) << r.err;
    EXPECT_TRUE(has(r.err, "GROUP unknown (nogrp):\n")) << r.err;
    EXPECT_FALSE(has(r.err, pad("R1", 10))) << r.err;

    // Members: u2 was deleted; printers: the fax device has both findings.
    r = run({"dbcheck_grl"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "USER unknown :\n" + pad("grp1", 10) + ";" + pad("al2", 35) + ";" + pad("u2", 10) + "\n");
    r = run({"dbcheck_pr"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "pihost unknown :\nfax device has no permission for printing !\n")) << r.err;
    EXPECT_FALSE(has(r.err, "P2")) << r.err;
    r = run({"dbcheck_user"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "alphahost unknown :\n" + pad("al1", 35) + ";" + pad("u4", 10))) << r.err;
    EXPECT_TRUE(has(r.err, "alias (al2,u9) does not exist :\n")) << r.err;
    r = run({"dbcheck_al"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "unknown nettype : RPC\n" + pad("al2", 35) + ";" + pad("RPC", 10) + ";" +
                         pad("second", 30) + "\n");

    // The same again with -c.
    r = run({"dbcheck_faxl", "-c"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "thetahost unknown :\nFAXL entry has been deleted :\n")) << r.err;
    EXPECT_TRUE(has(r.err, "static reservation has been deleted\n")) << r.err;
    EXPECT_EQ(run({"get_fxln", "-f", "L1"}).status, 25);
    std::string l2 = get_line("L2");
    EXPECT_FALSE(has(l2, "u9")) << l2;
    EXPECT_TRUE(has(l2, "line L2")) << l2;
    r = run({"dbcheck_ro", "-c"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(count_lines(r.err, "route entry has been deleted :"), 2) << r.err;
    EXPECT_EQ(count_lines(r.err, "route entry has been corrected :"), 1) << r.err;
    EXPECT_EQ(run({"get_route", "R2"}).status, 25);
    EXPECT_EQ(run({"get_route", "R3"}).status, 25);
    EXPECT_EQ(run({"get_route", "R4", ";"}).out,
              pad("R4", 10) + ";" + pad("no group", 30) + ";" + pad("", 10) + ";" + pad("0302", 20) + ";" +
                  pad("al2", 35) + ";" + pad("u1", 10) + ";" + pad("", 10) + "\n");
    EXPECT_EQ(run({"get_route", "R1"}).status, 0);
    r = run({"dbcheck_pr", "-c"});
    EXPECT_EQ(count_lines(r.err, "printer entry has been deleted :"), 1) << r.err;
    EXPECT_EQ(run({"get_pr", "L3"}).status, 25);
    EXPECT_EQ(run({"get_pr", "P2"}).status, 0);
    r = run({"dbcheck_al", "-c"});
    EXPECT_TRUE(has(r.err, "unknown nettype : RPC\nnettype set to : rpc\n" + pad("al2", 35) + ";" +
                               pad("rpc", 10)))
        << r.err;
    EXPECT_EQ(run({"get_alpha", "al2", ";"}).out, pad("al2", 35) + ";" + pad("rpc", 10) + ";" + pad("second", 30) + "\n");
    for (const char* check : {"dbcheck_grl", "dbcheck_user"})
        EXPECT_EQ(run({check, "-c"}).status, 3);
    EXPECT_EQ(run({"get_user", "al1", "u4"}).status, 25);
    EXPECT_FALSE(has(run({"get_user", "al2", "u3", ";"}).out, "u9"));
    // Everything mended: the checks find nothing.
    for (const char* check : {"dbcheck_al", "dbcheck_faxl", "dbcheck_grl", "dbcheck_pr",
                              "dbcheck_ro", "dbcheck_user"}) {
        r = run({check});
        EXPECT_EQ(r.status, 0) << check << ": " << r.err;
    }
}

// omega answering false to the corrections; a call without answer.
TEST_F(Dbcheck, RefusalsFromOmega) {
    ok({"put_alpha"}, "al2\nRPC\nsecond\n");
    ok({"put_route"}, "R2\nno user\n\n0301\nal2\nu9\n\n");
    start_filter({"-f", "19,41", "-u", "29"});
    if (HasFatalFailure()) return;
    Result r = run({"dbcheck_al", "-c"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "unknown nettype : RPC\nnettype cannot be set to : rpc\n")) << r.err;
    r = run({"dbcheck_ro", "-c"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has(r.err, "no recipient:\nerror deleting ROUTE entry :\n")) << r.err;
    r = run({"dbcheck_ro", "-c"}, "", cmdline("o_ctl_spec"));
    EXPECT_TRUE(has(r.err, "no recipient :\nerror deleting route entry :\n")) << r.err;
    std::vector<std::string> through_filter = extra;
    extra.clear(); // straight to omega: the route is still there
    EXPECT_EQ(run({"get_route", "R2"}).status, 0);
    extra = through_filter;
    // The list call fails: the check ends through the result check.
    r = run({"dbcheck_pi"});
    EXPECT_EQ(r.status, 76);
    EXPECT_TRUE(has(r.err, "(10)\n")) << r.err;
}

} // namespace
