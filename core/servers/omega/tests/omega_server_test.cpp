// omega as a running program under the test lambda: start and stop, lines,
// servers, printers, the configuration table, the admin password, the
// start-up conversions and the client library.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/rpcsettings.h"
#include "clients/omega_client.h"
#include "datlib/dat_file.h"
#include "datlib/dat_start.h"
#include "datlib/dat_ver.h"
#include "omega.h"
#include "proto/omega.h"
#include "sim/simproc.h"
#include "omega_fixture.h"

namespace {

using namespace omega_test;

// Each procedure by the number the protocol assigns it: a swap of two
// procedures keeps the set of numbers but not these pairs.
TEST(OmegaTable, HoldsEachProcedureAtItsNumber) {
    // clang-format off
    const std::map<unsigned long, std::string> want{
        {1, "o_exit_1"}, {2, "o_get_kzg_1"}, {3, "o_put_user_1"}, {4, "o_get_user_1"},
        {5, "o_get_user_ll_1"}, {6, "o_del_user_1"}, {7, "o_put_faxg_1"}, {8, "o_get_faxg_1"},
        {9, "o_get_faxg_ll_1"}, {10, "o_del_faxg_1"}, {11, "o_put_faxl_1"}, {12, "o_get_faxl_1"},
        {13, "o_get_faxl_ll_1"}, {14, "o_del_faxl_1"}, {15, "o_put_printer_1"},
        {16, "o_get_printer_1"}, {17, "o_get_printer_ll_1"}, {18, "o_del_printer_1"},
        {19, "o_put_alpha_1"}, {20, "o_get_alpha_1"}, {21, "o_get_alpha_ll_1"},
        {22, "o_del_alpha_1"}, {23, "o_put_theta_1"}, {24, "o_get_theta_1"},
        {25, "o_get_theta_ll_1"}, {26, "o_del_theta_1"}, {27, "o_put_pi_1"}, {28, "o_get_pi_1"},
        {29, "o_get_pi_ll_1"}, {30, "o_del_pi_1"}, {31, "o_put_group_1"}, {32, "o_get_group_1"},
        {33, "o_get_group_ll_1"}, {34, "o_del_group_1"}, {35, "o_put_groupl_1"},
        {36, "o_get_groupl_ll_1"}, {37, "o_del_groupl_1"}, {38, "o_put_route_1"},
        {39, "o_get_route_1"}, {40, "o_get_route_ll_1"}, {41, "o_del_route_1"},
        {42, "o_apply_route_1"}, {43, "o_put_tele_1"}, {44, "o_get_tele_1"},
        {45, "o_get_tele_ll_1"}, {46, "o_del_tele_1"}, {47, "o_get_group_member_ll_1"},
        {48, "o_put_config_1"}, {49, "o_get_config_1"}, {50, "o_del_config_1"},
        {52, "o_check_v_cycle_1"}, {53, "o_make_verteiler_1"}, {54, "o_search_tsi_1"},
        {55, "o_hostcheck_1"}, {56, "o_search_bar_1"}, {58, "o_put_tgroup_1"},
        {59, "o_get_tgroup_1"}, {60, "o_get_tgroup_ll_1"}, {61, "o_del_tgroup_1"},
        {62, "o_put_tgroupl_1"}, {63, "o_get_tgroupl_ll_1"}, {64, "o_del_tgroupl_1"},
        {65, "o_cha_admpw_1"}, {66, "o_check_admpw_1"}, {67, "o_put_tebu_1"}, {68, "o_get_tebu_1"},
        {69, "o_get_tebu_ll_1"}, {70, "o_del_tebu_1"}, {71, "o_get_compat_1"},
        {72, "o_put_tebul_1"}, {73, "o_get_tebul_1"}, {74, "o_get_tebul_ll_1"},
        {75, "o_del_tebul_1"}, {76, "o_check_perm_1"}, {77, "o_check_groupl_1"},
        {78, "o_get_tgroupl_llb_1"}, {79, "o_get_muser_addr_1"}, {80, "o_get_muser_line_1"},
        {81, "o_put_muser_1"}, {82, "o_del_muser_1"}, {83, "o_get_muser_addr_ll_1"},
        {84, "o_get_muser_line_ll_1"}, {85, "o_get_user_llb_1"}, {86, "o_get_tebu_llb_1"},
        {87, "o_get_printer_llb_1"}, {88, "o_get_tgroup_llb_1"}, {89, "o_lookup_tsi_1"},
        {90, "o_get_reply_addr_1"}, {91, "o_put_route_new_1"}, {92, "o_get_route_new_1"},
        {93, "o_get_route_new_ll_1"}, {94, "o_apply_route_new_1"}, {97, "o_put_gwuser_1"},
        {98, "o_del_gwuser_1"}, {101, "o_write_log_1"}, {102, "o_put_faxl_new_1"},
        {103, "o_get_faxl_new_1"}, {104, "o_get_faxl_new_ll_1"}, {105, "o_del_faxl_new_1"},
        {106, "o_get_config_ll_1"}, {107, "o_put_reply_addr_1"}, {108, "o_del_reply_addr_1"},
        {109, "o_get_reply_addr_ll_1"}, {110, "o_del_route_new_1"}, {111, "o_get_gwuser_ll_1"},
        {112, "o_get_gwuser_1"},
    };
    // clang-format on
    size_t count = 0;
    // The table comes back as a pointer, with its length written through count. It is copied into
    // a map so that a missing, added or renamed procedure shows as a difference. The gaps in the
    // numbering (51, 57, 95, 96, 99, 100) are checked too: an entry there would be one pair too
    // many.
    const SrvProcEntry* table = omega::omega_proc_table(&count);
    std::map<unsigned long, std::string> got;
    // emplace keeps the first entry of a number and reports false for a second one. Without this
    // check a number listed twice would be dropped silently and the comparison below could still
    // succeed.
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(got.emplace(table[i].number, table[i].name).second)
            << "twice: " << table[i].number;
    EXPECT_EQ(got, want);
}

TEST_F(Omega, StartsRunsAndStopsUnderLambda) {
    // An ASSERT inside start_omega ends just that helper. The wrapper ends the test as well, which
    // would otherwise go on with a null clnt.
    ASSERT_NO_FATAL_FAILURE(start_omega());
    EXPECT_NE(status().find("running"), std::string::npos) << status();
    compat_o* c = o_get_compat_1(nullptr, clnt);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->low, 1);
    EXPECT_EQ(c->high, 7);
    // SetUp hands this file to testlambda as its argument, so the line shows that the registration
    // arrived at lambda and not merely that omega claims to have sent it.
    EXPECT_NE(sim::read_file(root + "/records").find("regserver|omega|1"), std::string::npos);

    // The start-up lines from 0, at most the last 21.
    int first = 0;
    // The argument is the number of the first line wanted. In the reply, first is the number of
    // the first line delivered and end is one past the last.
    o_get_kzg_o* k = o_get_kzg_1(&first, clnt);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first, 0);
    int lines = 0;
    bool registered = false;
    for (text_ll* l = k->lines; l; l = l->next) {
        lines++;
        registered |= strstr(l->text, "registered at lambda") != nullptr;
    }
    // Equality with end holds because the start-up writes no more lines than the ring keeps. With
    // end at 25 the reply would start at 4 and carry 21 lines, and this check would fail.
    EXPECT_EQ(lines, k->end);
    EXPECT_TRUE(registered);
    // A start behind the end gives no lines and first set to the last line's number: with end at
    // 8, asking for 13 answers first 7.
    int beyond = k->end + 5;
    k = o_get_kzg_1(&beyond, clnt);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->lines, nullptr);
    EXPECT_EQ(k->first, k->end - 1);

    // stop_omega waits for the process to exit with code 0, so the status file and the log are
    // final when they are read below.
    stop_omega();
    EXPECT_NE(status().find("stopped"), std::string::npos) << status();
    std::string log = logbuch();
    EXPECT_NE(log.find("o_exit"), std::string::npos);
    EXPECT_NE(log.find("server halted"), std::string::npos);
}

TEST_F(Omega, SecondInstanceLeavesTheFirstAndItsFilesAlone) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    std::string log_before = logbuch();
    // The second process gets the same directory, environment and port as the first, so it
    // competes for the same files and has to notice the first before touching them.
    sim::Proc second = sim::start({dir + "/omega"}, env, dir, "second");
    EXPECT_EQ(second.wait_exit(20), 1);
    EXPECT_NE(second.err().find("omega server already running"), std::string::npos)
        << second.err();
    EXPECT_TRUE(omega.running());
    EXPECT_NE(status().find("running"), std::string::npos) << status();
    // A logbuch.old would mean that the second process had moved the log of the running server
    // aside.
    EXPECT_EQ(access((dir + "/logbuch.old").c_str(), F_OK), -1);
    // Only the beginning is compared, since the first omega may append lines while the second one
    // starts and gives up.
    EXPECT_EQ(logbuch().substr(0, log_before.size()), log_before);
    EXPECT_NE(o_get_compat_1(nullptr, clnt), nullptr);
}

TEST_F(Omega, TerminateSignalStopsCleanly) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // The signal has to lead to the same end as o_exit: exit code 0, "stopped" in the status file
    // and the closing line in the log.
    kill(omega.pid, SIGTERM);
    EXPECT_EQ(omega.wait_exit(10), 0) << omega.err();
    EXPECT_NE(status().find("stopped"), std::string::npos) << status();
    EXPECT_NE(logbuch().find("server halted"), std::string::npos);
}

TEST_F(Omega, RingKeepsTheLast21LinesCutTo100) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // Thirty lookups of a long line-group name make thirty log lines.
    for (int i = 0; i < 30; i++) {
        // Ten characters fill the name up to its terminator. No such group is stored, but a lookup
        // that finds nothing still answers with a record, so a null pointer here means a failed
        // call.
        char name[11] = "GROUPXXXXX";
        ASSERT_NE(o_get_faxg_1(name, clnt), nullptr);
    }
    int first = 0;
    o_get_kzg_o* k = o_get_kzg_1(&first, clnt);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first, k->end - 21);
    int n = 0;
    for (text_ll* l = k->lines; l; l = l->next) {
        n++;
        EXPECT_LE(strlen(l->text), 100u);
    }
    EXPECT_EQ(n, 21);
}

// Builds a version 1 line. The memset matters because the whole record is encoded for the call,
// including fields not set here. The receive prefix has 15 digits so that a read in version 0 can
// show the cut to 10.
o_faxl_new line_v1(const char* id, int hwallow) {
    o_faxl_new r;
    memset(&r, 0, sizeof r);
    r.vers = 1;
    strcpy(r.o_faxl_new_u.v1.lineid, id);
    strcpy(r.o_faxl_new_u.v1.thetaid, "thetahost");
    strcpy(r.o_faxl_new_u.v1.rcv_prefix, "123456789012345");
    strcpy(r.o_faxl_new_u.v1.csi_prefix, "+49 30 555");
    r.o_faxl_new_u.v1.hwallow = hwallow;
    r.o_faxl_new_u.v1.linenr = 4;
    return r;
}

// Asks for one line in the record version given by out. The request itself is version 1, and out
// goes through unchecked so that a test can also ask for a version omega does not know.
o_get_faxl_new_o* get_line(CLIENT* c, const char* id, int out) {
    o_get_faxl_new_i q;
    memset(&q, 0, sizeof q);
    q.vers = 1;
    strcpy(q.o_get_faxl_new_i_u.v1.lineid, id);
    q.o_get_faxl_new_i_u.v1.outversion = out;
    return o_get_faxl_new_1(&q, c);
}

// Returns the ids of the lines that pass the feature mask, in the order of the reply. The names
// are read from the v1 arm, which matches the outversion requested.
std::vector<std::string> line_ids(CLIENT* c, int mask) {
    o_get_faxl_new_ll_i q;
    memset(&q, 0, sizeof q);
    q.vers = 1;
    q.o_get_faxl_new_ll_i_u.v1.hwfeat = mask;
    q.o_get_faxl_new_ll_i_u.v1.outversion = 1;
    o_get_faxl_new_ll_o* r = o_get_faxl_new_ll_1(&q, c);
    std::vector<std::string> ids;
    // A failed call becomes a marker entry, so the comparison in the test fails with readable text
    // instead of following a null pointer.
    if (!r) return {"<no answer>"};
    for (o_faxl_new_ll* l = r->list; l; l = l->next)
        ids.push_back(l->rec.o_faxl_new_u.v1.lineid);
    return ids;
}

TEST_F(Omega, LinesInBothVersionsAndTheFeatureFilter) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // The three feature masks are chosen for the filter below: FAX1 has bits 0 and 1, FAX2 only
    // bit 0, FAX3 bits 0 to 2.
    o_faxl_new a = line_v1("FAX1", 0x3), b = line_v1("FAX2", 0x1), c = line_v1("FAX3", 0x7);
    for (auto* l : {&a, &b, &c}) {
        short* st = o_put_faxl_new_1(l, clnt);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(*st, 0);
    }
    // Version 1 read in version 0: receive prefix cut to 10, no CSI.
    o_get_faxl_new_o* r = get_line(clnt, "FAX1", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->retcode, 0);
    EXPECT_EQ(r->rec.vers, 0);
    EXPECT_STREQ(r->rec.o_faxl_new_u.v0.rcv_prefix, "1234567890");
    // A version-0 line stored and read in version 1 has an empty CSI.
    o_faxl_new old;
    memset(&old, 0, sizeof old);
    old.vers = 0;
    strcpy(old.o_faxl_new_u.v0.lineid, "FAX1");
    strcpy(old.o_faxl_new_u.v0.headline, "replaced");
    // The value 3 is repeated because this put replaces the whole record. With 0 here FAX1 would
    // drop out of the filtered list below.
    old.o_faxl_new_u.v0.hwallow = 3;
    ASSERT_EQ(*o_put_faxl_new_1(&old, clnt), 0);
    r = get_line(clnt, "FAX1", 1);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->rec.o_faxl_new_u.v1.csi_prefix, "");
    EXPECT_STREQ(r->rec.o_faxl_new_u.v1.headline, "replaced");
    EXPECT_STREQ(r->rec.o_faxl_new_u.v1.thetaid, ""); // the whole record replaced
    // The log names the record version and the id, and says "change" because a line FAX1 was
    // already stored.
    EXPECT_NE(logbuch().find("o_put_faxl_new (0,FAX1) : change, ok"), std::string::npos);

    EXPECT_EQ(line_ids(clnt, 0), (std::vector<std::string>{"FAX1", "FAX2", "FAX3"}));
    // A line passes when it has every bit of the mask: 3 & 3 and 7 & 3 both give 3, but FAX2 gives
    // 1 & 3 = 1 and is left out. Mask 0 asks for nothing and lets all lines through.
    EXPECT_EQ(line_ids(clnt, 3), (std::vector<std::string>{"FAX1", "FAX3"}));

    r = get_line(clnt, "NOSUCH", 1);
    ASSERT_NE(r, nullptr);
    // 25 is the code for a record that does not exist. The reply still carries a record in the
    // requested version, with an empty id.
    EXPECT_EQ(r->retcode, 25);
    EXPECT_STREQ(r->rec.o_faxl_new_u.v1.lineid, "");
    r = get_line(clnt, "FAX1", 7);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->retcode, 24);
    EXPECT_NE(logbuch().find("o_get_faxl_new (7) : illegal outputversion, not ok"),
              std::string::npos);

    // The first generation's procedures answer and change nothing.
    o_faxl first;
    // FAX2 exists, so a put or delete that still worked would be noticed: the list is counted
    // again after these calls and has to hold three lines.
    memset(&first, 0, sizeof first);
    strcpy(first.lineid, "FAX2");
    EXPECT_FALSE(*o_put_faxl_1(&first, clnt));
    char id[11] = "FAX2";
    EXPECT_FALSE(*o_del_faxl_1(id, clnt));
    o_faxl* f = o_get_faxl_1(id, clnt);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->lineid, "");
    EXPECT_STREQ(f->comment, "function no longer supported!");
    EXPECT_EQ(line_ids(clnt, 0).size(), 3u);

    o_del_faxl_new_i d;
    memset(&d, 0, sizeof d);
    // The memset leaves vers at 0, which selects the v0 arm filled here.
    strcpy(d.o_del_faxl_new_i_u.v0.lineid, "FAX2");
    EXPECT_EQ(*o_del_faxl_new_1(&d, clnt), 0);
    // The same request again finds nothing, which proves that the first one removed the line.
    EXPECT_EQ(*o_del_faxl_new_1(&d, clnt), 25);
    EXPECT_EQ(line_ids(clnt, 0), (std::vector<std::string>{"FAX1", "FAX3"}));
}

TEST_F(Omega, LineGroupsServersAndPrinterBlocks) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    o_faxg g;
    memset(&g, 0, sizeof g);
    strcpy(g.typeid_, "ISDN");
    g.hwfeat = 0x12;
    EXPECT_TRUE(*o_put_faxg_1(&g, clnt));
    char isdn[11] = "ISDN", none[11] = "NONE";
    EXPECT_EQ(o_get_faxg_1(isdn, clnt)->hwfeat, 0x12);
    // A group that is not found is answered with an empty record, so callers have to test the id
    // and not the pointer.
    EXPECT_STREQ(o_get_faxg_1(none, clnt)->typeid_, "");
    EXPECT_EQ(o_get_faxg_ll_1(nullptr, clnt)->count, 1);
    EXPECT_TRUE(*o_del_faxg_1(isdn, clnt));
    EXPECT_FALSE(*o_del_faxg_1(isdn, clnt));

    o_alpha a;
    memset(&a, 0, sizeof a);
    strcpy(a.alphaid, "docs1");
    strcpy(a.net, "rpc");
    EXPECT_TRUE(*o_put_alpha_1(&a, clnt));
    char docs1[36] = "docs1";
    EXPECT_STREQ(o_get_alpha_1(docs1, clnt)->net, "rpc");
    EXPECT_EQ(o_get_alpha_ll_1(nullptr, clnt)->count, 1);
    EXPECT_TRUE(*o_del_alpha_1(docs1, clnt));
    EXPECT_STREQ(o_get_alpha_1(docs1, clnt)->alphaid, "");

    // Five printers are stored but the list counts four: the name with a leading dot is left out.
    // The dot sorts before the letters, so that record comes first in the table.
    for (const char* id : {"A", "K", "L", "N", ".hidden"}) {
        o_printer p;
        memset(&p, 0, sizeof p);
        strcpy(p.printid, id);
        p.typ = 2;
        EXPECT_TRUE(*o_put_printer_1(&p, clnt));
    }
    EXPECT_EQ(o_get_printer_ll_1(nullptr, clnt)->count, 4);
    // The sign of count gives the direction from start. A negative count takes records before it,
    // still listed in ascending order, a positive one those after it, and 0 the single next one.
    // From "M", -2 gives K and L, while 2 gives just N because the table ends there. None of the
    // start names is itself stored.
    struct Case {
        const char* start;
        int count;
        std::vector<std::string> want;
    } cases[] = {
        {"M", -2, {"K", "L"}}, {"M", 2, {"N"}}, {"Z", -1, {"N"}}, {"B", 0, {"K"}}, {"", 0, {}}, // the hidden first one is examined, not counted
        {"", 10, {"A", "K", "L", "N"}}, // the hidden one is skipped
    };
    for (const auto& c : cases) {
        o_get_printer_llb_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.startpos, c.start);
        q.count = c.count;
        o_get_printer_llb_o* r = o_get_printer_llb_1(&q, clnt);
        ASSERT_NE(r, nullptr);
        std::vector<std::string> got;
        for (o_printer_ll* l = r->list; l; l = l->next)
            got.push_back(l->rec.printid);
        EXPECT_EQ(got, c.want) << c.start << " " << c.count;
        // The reply's count is the number of records delivered, which can be lower than the number
        // requested.
        EXPECT_EQ(r->count, (int)c.want.size());
    }
}

TEST_F(Omega, ConfigurationTableAndItsProtectedEntries) {
    // An installation's database comes with protected entries.
    ASSERT_EQ(with_library(dir, dir,
                           [] {
                               FileDes* fd = nullptr;
                               // The child reports trouble through its exit code, which
                               // with_library returns and the surrounding ASSERT_EQ compares with
                               // 0. A gtest check in here would fail in the child's copy of the
                               // test and go unnoticed in the parent.
                               if (Open("CONFIG", &fd, 0) != 0) _exit(4);
                               s_str(fd, "NAME", 1, "FIXED");
                               s_str(fd, "CONTENTS", 1, "installed");
                               // The mark is written straight into the table because a put through
                               // omega does not take over the caller's protect flag.
                               s_Char(fd, "PROTECT", 1, 'J');
                               WriteKey(fd);
                               ShutFile(fd);
                           }),
              0);
    // The child has ended by now, so the table is written and closed before omega opens it.
    ASSERT_NO_FATAL_FAILURE(start_omega());
    auto put = [&](const char* name, const char* value, bool protect) {
        o_config c;
        memset(&c, 0, sizeof c);
        strcpy(c.name, name);
        strcpy(c.value, value);
        c.protect = protect;
        return *o_put_config_1(&c, clnt);
    };
    // The buffer holds a name of ten characters and its terminator.
    auto get = [&](const char* name) {
        char n[11];
        strcpy(n, name);
        return std::string(o_get_config_1(n, clnt));
    };
    EXPECT_FALSE(put("FIXED", "changed", false));
    EXPECT_EQ(get("FIXED"), "installed");
    EXPECT_NE(logbuch().find("o_put_config (FIXED) : protected, not ok"), std::string::npos);
    char fixed[11] = "FIXED";
    EXPECT_TRUE(*o_del_config_1(fixed, clnt));
    EXPECT_EQ(get("FIXED"), ""); // emptied, still there and protected
    EXPECT_FALSE(put("FIXED", "again", false));

    // A leading "_" is read as "."; the caller's PROTECT is not taken.
    EXPECT_TRUE(put("_admpw", "guess", true));
    EXPECT_EQ(get(".admpw"), "guess");
    // This second put succeeds only because the protect flag of the first one was ignored. Had it
    // been stored, the entry would be refused like FIXED.
    EXPECT_TRUE(put(".admpw", "free", false));

    // TAR2 is left out on purpose, so that the numbered listing below meets a gap.
    for (const char* n : {"TAR0", "TAR1", "TAR3"})
        EXPECT_TRUE(put(n, "tariff", false));
    // A version 0 request builds names from a prefix and a running number, starting at pos, for at
    // most anz names. With the last argument false the list stops at the first missing name; with
    // true the missing names are listed as well.
    auto numbered = [&](const char* prefix, int pos, int anz, bool all) {
        o_get_config_ll_i q;
        memset(&q, 0, sizeof q);
        q.vers = 0;
        strcpy(q.o_get_config_ll_i_u.v0.basename, prefix);
        q.o_get_config_ll_i_u.v0.pos = (short)pos;
        q.o_get_config_ll_i_u.v0.anz = (short)anz;
        q.o_get_config_ll_i_u.v0.skipempty = all;
        std::vector<std::string> names;
        o_get_config_ll_o* r = o_get_config_ll_1(&q, clnt);
        for (o_config_ll* l = r->list; l; l = l->next)
            names.push_back(l->rec.name);
        return names;
    };
    // TAR3 is stored but not reached, because the list ends at the missing TAR2.
    EXPECT_EQ(numbered("TAR", 0, 10, false), (std::vector<std::string>{"TAR0", "TAR1"}));
    EXPECT_EQ(numbered("TAR", 0, 10, true).size(), 10u);
    // The numbers would run from 9 to 11, but a name has room for ten characters. ABCDEFGHI9 just
    // fits, ABCDEFGHI10 does not, so the list ends after one entry.
    EXPECT_EQ(numbered("ABCDEFGHI", 9, 3, true), (std::vector<std::string>{"ABCDEFGHI9"}));

    o_get_config_ll_i q;
    memset(&q, 0, sizeof q);
    q.vers = 1;
    // A version 1 request walks the stored entries instead of building names, so the gap at TAR2
    // does not end it. Its protect field selects which kind of entry is listed, and the limit of 5
    // leaves room for all four unprotected ones.
    q.o_get_config_ll_i_u.v1.anz = 5;
    q.o_get_config_ll_i_u.v1.protect = FALSE;
    o_get_config_ll_o* r = o_get_config_ll_1(&q, clnt);
    std::vector<std::string> names;
    for (o_config_ll* l = r->list; l; l = l->next)
        names.push_back(l->rec.name);
    EXPECT_EQ(names, (std::vector<std::string>{".admpw", "TAR0", "TAR1", "TAR3"}));
    EXPECT_EQ(r->retcode, 0);
    q.o_get_config_ll_i_u.v1.protect = TRUE;
    r = o_get_config_ll_1(&q, clnt);
    // FIXED is still found although it was deleted above, since deleting a protected entry just
    // clears its contents.
    ASSERT_EQ(r->count, 1);
    EXPECT_STREQ(r->list->rec.name, "FIXED");
}

TEST_F(Omega, AdminPasswordSetOnFirstCheckThenCompared) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // Returns 0 when the password is accepted and 8 when it is not; change below uses the same
    // codes.
    auto check = [&](const char* pw) {
        char p[21];
        strcpy(p, pw);
        return *o_check_admpw_1(p, clnt);
    };
    auto change = [&](const char* old_pw, const char* new_pw) {
        o_cha_admpw_i q;
        memset(&q, 0, sizeof q);
        strcpy(q.oldpw, old_pw);
        strcpy(q.newpw, new_pw);
        return *o_cha_admpw_1(&q, clnt);
    };
    // The order of these calls matters. On a new database the empty password is accepted first,
    // then "secret" is refused, and the empty one serves as the old password for the first change.
    EXPECT_EQ(check(""), 0);
    EXPECT_EQ(check("secret"), 8);
    EXPECT_EQ(change("wrong", "secret"), 8);
    EXPECT_EQ(change("", "secret"), 0);
    EXPECT_EQ(check("secret"), 0);
    EXPECT_EQ(check(""), 8);
    // Refused, because the empty password stopped counting with the change above. The next change,
    // made with "secret", shows that this attempt altered nothing.
    EXPECT_EQ(change("", "other"), 8);
    EXPECT_EQ(change("secret", "other"), 0);
    EXPECT_EQ(check("other"), 0);
    // The hash never leaves the server, and no password reaches the log.
    char name[11] = "_admpw";
    // The leading "_" is read as ".", so this asks for the entry .admpw itself.
    EXPECT_STREQ(o_get_config_1(name, clnt), "");
    std::string log = logbuch();
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find("other"), std::string::npos);
}

// Older structure level: PRINTER and MAILUSER as level 1 wrote them.
void write_level1(const std::string& dir) {
    // The old descriptions get a directory of their own, in which the level 1 file is named
    // FILE.DES. The current FILE.DES in dir has to stay untouched, because omega and the later
    // reading of the result use it.
    std::string old_des = dir + "/old";
    mkdir(old_des.c_str(), 0755);
    copy_file(dir + "/FILE1.DES", old_des + "/FILE.DES");
    write_file(old_des + "/PATHVER.DES", "PATH 0 1\nEND.\n");
    ASSERT_EQ(with_library(dir, old_des,
                           [] {
                               FileDes* p = nullptr;
                               if (Open("PRINTER", &p, 0) != 0) _exit(4);
                               // Each type here tests one row of the translation that the
                               // conversion makes; P0 to P4 take them in this order.
                               const int types[] = {0, 1, 2, 3, 5};
                               for (int i = 0; i < 5; i++) {
                                   char id[8];
                                   snprintf(id, sizeof id, "P%d", i);
                                   s_str(p, "PRINTID", 1, id);
                                   s_int(p, "TYP", 1, types[i]);
                                   WriteKey(p);
                               }
                               FileDes* m = nullptr;
                               if (Open("MAILUSER", &m, 0) != 0) _exit(5);
                               // Two of the addresses appear twice, differing only in upper and
                               // lower case. For one pair the later access has the line, for the
                               // other the later access has an empty line. The fifth address is
                               // single and has to come through unchanged.
                               struct {
                                   const char *addr, *line;
                                   long acc;
                               } rows[] = {{"Hans@Example.ORG", "11", 100},
                                           {"hans@example.org", "12", 200},
                                           {"Eva@example.org", "", 50},
                                           {"eva@EXAMPLE.org", "21", 40},
                                           {"solo@example.org", "30", 10}};
                               for (auto& r : rows) {
                                   PreVals(m);
                                   s_str(m, "MAILADDR", 1, r.addr);
                                   s_str(m, "LINEID", 1, r.line);
                                   s_time(m, "LASTACC", 1, r.acc);
                                   WriteKey(m);
                               }
                               ShutFile(p);
                               ShutFile(m);
                               // Records level 1 for the database, matching PATHVER.DES above.
                               // This is what makes the next omega start see an older level and
                               // convert.
                               SetPathVer(0, 1);
                           }),
              0);
}

TEST_F(Omega, OlderStructureLevelIsConvertedAtStart) {
    // The old tables have to be in place before omega starts, since it converts during the start.
    write_level1(dir);
    ASSERT_NO_FATAL_FAILURE(start_omega());
    std::vector<std::pair<std::string, int>> printers;
    for (int i = 0; i < 5; i++) {
        char id[11];
        snprintf(id, sizeof id, "P%d", i);
        printers.push_back({id, o_get_printer_1(id, clnt)->typ});
    }
    // Types 1, 2 and 3 become 2, 8 and 1, while 0 and 5 stay as they are.
    EXPECT_EQ(printers, (std::vector<std::pair<std::string, int>>{
                            {"P0", 0}, {"P1", 2}, {"P2", 8}, {"P3", 1}, {"P4", 5}}));
    // omega is stopped first, so that the child reads tables no running server is using.
    stop_omega();
    // The converted gateway users, read with the current descriptions.
    std::string dump = dir + "/mailusers.txt";
    ASSERT_EQ(with_library(dir, dir,
                           [&] {
                               FileDes* m = nullptr;
                               if (Open("MAILUSER", &m, 0) != 0) _exit(4);
                               // The child is a separate process and cannot hand variables back,
                               // so it writes what it reads to a file that the test compares
                               // afterwards.
                               FILE* out = fopen(dump.c_str(), "w");
                               char t[16], a[96], l[32];
                               // A return code of 0 means a record was read; any other code ends
                               // the loop. The dump follows the order of key 1.
                               for (int rc = ReadFirst(m, 1); rc == 0; rc = ReadNext(m, 1)) {
                                   l_str(m, "TYPEID", 1, t);
                                   l_str(m, "MAILADDR", 1, a);
                                   l_str(m, "LINEID", 1, l);
                                   fprintf(out, "%s %s [%s] %ld\n", t, a, l,
                                           l_time(m, "LASTACC", 1));
                               }
                               fclose(out);
                           }),
              0);
    EXPECT_EQ(sim::read_file(dump), "OMGW eva@example.org [21] 50\n"
                                    "OMGW hans@example.org [12] 200\n"
                                    "OMGW solo@example.org [30] 10\n");
    std::string report = sim::read_file(dir + "/mailconversion.txt");
    EXPECT_NE(report.find("duplicate mailaddr found OMGW:hans@example.org"), std::string::npos)
        << report;
    EXPECT_NE(report.find("lineid 11 dropped, lineid 12 kept"), std::string::npos) << report;
    // Five records went in and one of each pair was dropped, which leaves the three lines of the
    // dump.
    EXPECT_NE(report.find("5 entries converted, 2 entries dropped"), std::string::npos) << report;

    // A second start finds nothing to convert.
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // This relies on the log holding just the current run: the first start logged its conversion,
    // and those lines must be gone from it.
    EXPECT_EQ(logbuch().find("ConvertFile"), std::string::npos);
}

TEST_F(Omega, ClientLibraryRecoversAfterOmegaWasDown) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    char value[81];
    EXPECT_EQ(o_put_config_lib(nullptr, "KEY", "value"), 0);
    EXPECT_EQ(o_get_config_lib(nullptr, "KEY", value), 0);
    EXPECT_STREQ(value, "value");
    // The library tells a missing entry apart with code 25, where the plain call returns an empty
    // string.
    EXPECT_EQ(o_get_config_lib(nullptr, "EMPTY", value), 25);
    o_faxl_new v1 = line_v1("FAX9", 1);
    // The same kind of record is accepted when it is sent directly with o_put_faxl_new_1, but this
    // library function answers version 1 with 24.
    EXPECT_EQ(o_put_faxl_new_lib(nullptr, &v1), 24);
    long low = 0, high = 0;
    EXPECT_EQ(o_get_compat_lib(nullptr, &low, &high), 0);
    EXPECT_EQ(high, 7);

    stop_omega();
    // The first call after the stop still uses the old connection and gets 22. That the next one
    // gets 1 shows the broken connection was given up, which lets the call after the restart
    // connect anew.
    EXPECT_EQ(o_get_config_lib(nullptr, "KEY", value), 22);
    EXPECT_EQ(o_get_config_lib(nullptr, "KEY", value), 1); // no omega to connect to
    // start_omega creates clnt just once, so clnt still belongs to the stopped omega after this
    // restart. The calls below go through the library's connections instead.
    ASSERT_NO_FATAL_FAILURE(start_omega());
    EXPECT_EQ(o_get_config_lib(nullptr, "KEY", value), 0);
    EXPECT_STREQ(value, "value");

    char host[36], user[11];
    EXPECT_EQ(o_put_config_lib(nullptr, "SMTP2", "mailhost"), 0);
    CLIENT* own = nullptr;
    ASSERT_EQ(o_open_client_lib(&own, "127.0.0.1"), 0);
    // The number picks the entry, here SMTP2. Its value has no "@", so the result is 0 and the
    // host stays empty, even though the value looks like a host name.
    EXPECT_EQ(smtp_o_config(own, 2, host, user), 0);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(o_put_config_lib(own, "SMTP1", "gateway@mailhost"), 0);
    // "gateway@mailhost" is split at the "@" into user and host, and the result is 1.
    EXPECT_EQ(smtp_o_config(own, 1, host, user), 1);
    EXPECT_STREQ(user, "gateway");
    EXPECT_STREQ(host, "mailhost");
    // TearDown closes clnt and the library's default connection, so a connection opened by the
    // test has to be closed here.
    o_close_client_lib(own);
}

// The word "Portmapper" in the test's name makes SetUp choose no fixed ports, so the servers are
// reached through the port mapper. Under a name without it, this test would run on fixed ports.
TEST_F(Omega, PortmapperRegistration) {
    ASSERT_NO_FATAL_FAILURE(start_omega());
    std::string prog = std::to_string(OMEGA_PROG_BASE + offset);
    for (const char* t : {"tcp", "udp"}) {
        // rpcinfo calls the null procedure of version 1, so the expected text proves that omega
        // answers on this transport and is not merely listed.
        auto [rc, text] = sim::run({"rpcinfo", "-T", t, "127.0.0.1", prog, "1"});
        EXPECT_EQ(text, "program " + prog + " version 1 ready and waiting\n") << t;
    }
    stop_omega();
    EXPECT_NE(status().find("stopped"), std::string::npos);
}

TEST_F(Omega, WritesOnlyFromTrustedCallers) {
    std::string outside = sim::outside_address();
    if (outside.empty()) GTEST_SKIP() << "no address besides loopback";
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // Connecting to the machine's own outside address makes omega see that address as the caller,
    // so one machine can play both the local client clnt and a foreign one.
    CLIENT* far = qx_clnt_create(outside.c_str(), OMEGA_PROG_BASE, 1);
    ASSERT_NE(far, nullptr);
    o_config c;
    memset(&c, 0, sizeof c);
    strcpy(c.name, "KEY");
    strcpy(c.value, "from outside");
    EXPECT_FALSE(*o_put_config_1(&c, far));
    o_printer p;
    memset(&p, 0, sizeof p);
    strcpy(p.printid, "LP");
    EXPECT_FALSE(*o_put_printer_1(&p, far));
    o_faxl_new l = line_v1("FAX1", 0);
    // The refusal takes the form of each procedure's result: FALSE for the older calls, code 30
    // here.
    EXPECT_EQ(*o_put_faxl_new_1(&l, far), 30);
    // A refused o_exit still sends an answer, so a result alone does not show that the server
    // stopped; the check that omega is running does.
    ASSERT_NE(o_exit_1(nullptr, far), nullptr);
    // Reading stays open, and nothing was written or stopped.
    char key[11] = "KEY";
    EXPECT_STREQ(o_get_config_1(key, far), "");
    EXPECT_EQ(o_get_printer_ll_1(nullptr, far)->count, 0);
    EXPECT_TRUE(omega.running());
    EXPECT_NE(logbuch().find("o_put_config : caller " + outside + " not allowed"),
              std::string::npos);
    // The refusal also has to reach lambda. It is polled for because testlambda writes its records
    // in a process of its own.
    EXPECT_TRUE(sim::wait_for(
        [&] { return sim::read_file(root + "/records").find("refused to " + outside) != std::string::npos; },
        5));
    // A document server that omega lists is trusted.
    o_alpha a;
    memset(&a, 0, sizeof a);
    strcpy(a.alphaid, outside.c_str());
    // Sent over the loopback, since far may not write yet. The id stored is the outside address
    // itself, and far is then accepted on its existing connection, without a restart.
    EXPECT_TRUE(*o_put_alpha_1(&a, clnt));
    EXPECT_TRUE(*o_put_config_1(&c, far));
    EXPECT_STREQ(o_get_config_1(key, far), "from outside");
    qx_clnt_destroy(far);
}

// A conversion killed half-way leaves the old table; the next start
// converts it whole.
TEST_F(Omega, KilledConversionLosesNothing) {
    std::string old_des = dir + "/old";
    mkdir(old_des.c_str(), 0755);
    copy_file(dir + "/FILE1.DES", old_des + "/FILE.DES");
    write_file(old_des + "/PATHVER.DES", "PATH 0 1\nEND.\n");
    // The large number keeps the conversion running long enough to be killed in the middle. As a
    // constant, count can be used in the lambda below without being captured.
    const int count = 20000;
    ASSERT_EQ(with_library(dir, old_des,
                           [] {
                               FileDes* m = nullptr;
                               if (Open("MAILUSER", &m, 0) != 0) _exit(5);
                               for (int i = 0; i < count; i++) {
                                   char addr[40];
                                   // The capital letters let the final count tell converted
                                   // addresses from unconverted ones.
                                   snprintf(addr, sizeof addr, "User%05d@Example.org", i);
                                   PreVals(m);
                                   s_str(m, "MAILADDR", 1, addr);
                                   s_str(m, "LINEID", 1, "1");
                                   s_time(m, "LASTACC", 1, i);
                                   WriteKey(m);
                               }
                               ShutFile(m);
                               SetPathVer(0, 1);
                           }),
              0);
    // Started directly because start_omega waits until omega answers on its port, and by then the
    // conversion would be over.
    omega = sim::start({dir + "/omega"}, env, dir, "omega");
    ASSERT_TRUE(sim::wait_for(
        [&] { return logbuch().find("ConvertFile (MAILUSER,1->2) : starting") != std::string::npos; },
        20))
        << omega.err();
    // SIGKILL cannot be caught, so omega gets no chance to tidy up. The exit code is not checked,
    // as a killed process has no regular one.
    kill(omega.pid, SIGKILL);
    omega.wait_exit(5);
    ASSERT_NO_FATAL_FAILURE(start_omega());
    // The killed run had not switched the table in: this start converts
    // from the first level again.
    EXPECT_NE(logbuch().find("ConvertFile (MAILUSER,1->2) : 20000 entries"), std::string::npos);
    stop_omega();
    std::string dump = dir + "/count.txt";
    ASSERT_EQ(with_library(dir, dir,
                           [&] {
                               FileDes* m = nullptr;
                               if (Open("MAILUSER", &m, 0) != 0) _exit(4);
                               long n = 0, lower = 0;
                               char a[96], t[16];
                               for (int rc = ReadFirst(m, 1); rc == 0; rc = ReadNext(m, 1)) {
                                   n++;
                                   l_str(m, "MAILADDR", 1, a);
                                   l_str(m, "TYPEID", 1, t);
                                   // Counts the records with both a lower-case address and the
                                   // type OMGW, neither of which the old table held.
                                   lower += strncmp(a, "user", 4) == 0 && strcmp(t, "OMGW") == 0;
                               }
                               FILE* out = fopen(dump.c_str(), "w");
                               fprintf(out, "%ld %ld", n, lower);
                               fclose(out);
                           }),
              0);
    // Both numbers have to be 20000: the first shows that no record was lost or doubled, the
    // second that none was left in its old form.
    EXPECT_EQ(sim::read_file(dump), std::to_string(count) + " " + std::to_string(count));
}

} // namespace
