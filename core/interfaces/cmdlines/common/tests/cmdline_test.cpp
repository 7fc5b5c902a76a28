// The dispatcher's table search, the request readers and the transport
// block count of the listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmdsel.h"
#include "meta.h"
#include "rpccheck.h"
#include "o_readers.h"
#include "proto/alpha_cmdlib.h"

namespace {

void h1(int, char**) {}
void h2(int, char**) {}

TEST(Auswahl, FindsEveryRowOfASortedTableAndOnlyThose) {
    // Sizes around the powers of two, where an off-by-one of the bounds
    // would skip the first or the last row; the largest needs the full
    // 16-bit range.
    for (int count : {1, 2, 3, 7, 8, 9, 64, 133, 32767}) {
        std::vector<std::string> names;
        for (int i = 0; i < count; i++) {
            char n[16];
            snprintf(n, sizeof n, "c%06d", i * 2);
            names.push_back(n);
        }
        std::vector<utCmdEntry> rows;
        for (const std::string& n : names)
            rows.push_back({n.c_str(), h1});
        utCmdTable t{rows.data(), static_cast<int16_t>(count), nullptr, h2};
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(auswahl(&t, names[i].c_str()), h1) << count << " " << i;
            char between[16];
            snprintf(between, sizeof between, "c%06d", i * 2 + 1);
            ASSERT_EQ(auswahl(&t, between), h2) << count << " " << between;
        }
        EXPECT_EQ(auswahl(&t, "a"), h2);
        EXPECT_EQ(auswahl(&t, "z"), h2);
    }
}

void shows_args(int argc, char** argv) {
    fprintf(stderr, "ran with %d: %s\n", argc, argv[0]);
}

TEST(SelectCmd, ByProgramNameOrFirstWord) {
    const utCmdEntry rows[] = {{"a_exit", shows_args}, {"a_find_do", shows_args}};
    utCmdTable t{rows, 2, nullptr, nullptr};
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> v;
        for (std::string& a : args)
            v.push_back(a.data());
        v.push_back(nullptr);
        utSelectCmd(&t, static_cast<int>(args.size()), v.data());
    };
    // The first word after a "?_ctl" program, as typed.
    EXPECT_EXIT(run({"C:\\QX\\CMDLINE\\A_CTL_SPEC.EXE", "find_do", "x"}),
                ::testing::ExitedWithCode(0), "ran with 2: find_do\n");
    // The program's own name, lower-cased and cut at ".exe".
    EXPECT_EXIT(run({"/opt/qx/cmdline/A_EXIT.EXE"}), ::testing::ExitedWithCode(0),
                "ran with 1: /opt/qx/cmdline/a_exit\n");
    EXPECT_EXIT(run({"a_ctl_spec", "Find_do"}), ::testing::ExitedWithCode(1),
                "a_ctl_spec\n  version .*\n\nunknown command name : a_Find_do\n\n"
                "valid commands :\n     a_exit\n     a_find_do\n$");
    EXPECT_EXIT(run({"a_ctl_spec", "-?"}), ::testing::ExitedWithCode(1),
                "a_ctl_spec\n  version .*\n\nvalid commands :\n");
    EXPECT_EXIT(run({"a_ctl", std::string(300, 'x')}), ::testing::ExitedWithCode(1),
                "unknown command name");
    EXPECT_EXIT(utSelectCmdUsage("a_find_do", "[-v] <pattern>"), ::testing::ExitedWithCode(35),
                "a_find_do\n  version .*\n\nusage: a_find_do \\[-v\\] <pattern>\n");
}

TEST(Auswahl, ComparisonIsTheTablesAndCaseCounts) {
    const utCmdEntry rows[] = {{"a_find_do", h1}};
    utCmdTable t{rows, 1, nullptr, nullptr};
    EXPECT_EQ(auswahl(&t, "a_find_do"), h1);
    EXPECT_EQ(auswahl(&t, "a_Find_do"), nullptr);
    utCmdTable folded{rows, 1, strcasecmp, nullptr};
    EXPECT_EQ(auswahl(&folded, "A_FIND_DO"), h1);
}

FILE* text(const std::string& s) {
    FILE* f = tmpfile();
    fputs(s.c_str(), f);
    rewind(f);
    return f;
}

TEST(Readers, FormsFieldsAndCuts) {
    o_get_faxl_new_i fx{};
    FILE* f = text("1\n201\n");
    ASSERT_EQ(frd_o_get_faxl_new_i(f, &fx), 1);
    EXPECT_EQ(fx.vers, 1);
    EXPECT_STREQ(fx.o_get_faxl_new_i_u.v1.lineid, "201");
    EXPECT_EQ(fx.o_get_faxl_new_i_u.v1.outversion, 1);
    fclose(f);

    o_apply_route_new_i ar{};
    f = text("2\n201\n0815\n");
    EXPECT_EQ(frd_o_apply_route_new_i(f, &ar), 0);
    fclose(f);
    f = text("1\n123456789012345678901234\n0815\n");
    ASSERT_EQ(frd_o_apply_route_new_i(f, &ar), 1);
    EXPECT_STREQ(ar.o_apply_route_new_i_u.v1.lineid, "12345678901234567890");
    EXPECT_STREQ(ar.o_apply_route_new_i_u.v1.tsi, "0815");
    fclose(f);

    // A long mail address is cut at its field; the next line is the next
    // field.
    o_get_gwuser_i gw{};
    f = text("3\nSMTP\n" + std::string(100, 'm') + "\nj\n");
    ASSERT_EQ(frd_o_get_gwuser_i(f, &gw), 1);
    EXPECT_EQ(std::string(gw.o_get_gwuser_i_u.v3.mailaddr), std::string(80, 'm'));
    EXPECT_EQ(gw.o_get_gwuser_i_u.v3.touch, 1);
    EXPECT_EQ(gw.o_get_gwuser_i_u.v3.outversion, 1);
    fclose(f);
    for (const char* touch : {"n\n", "x\n", "Y\n"}) {
        f = text(std::string("0\nSMTP\nhans@example.org\n") + touch);
        ASSERT_EQ(frd_o_get_gwuser_i(f, &gw), 1);
        EXPECT_EQ(gw.o_get_gwuser_i_u.v0.touch, touch[0] == 'Y' ? 1 : 0) << touch;
        fclose(f);
    }

    o_get_route_new_ll_i rl{};
    f = text("1\nroute1\n");
    EXPECT_EQ(frd_o_get_route_new_ll_i(f, &rl), 0);
    fclose(f);
    f = text("0\nroute1\n5\n");
    ASSERT_EQ(frd_o_get_route_new_ll_i(f, &rl), 1);
    EXPECT_EQ(rl.o_get_route_new_ll_i_u.v0.count, 5);
    fclose(f);
    o_put_reply_addr_i ra{};
    f = text("0\n1\n0815\nhans\nalphahost\nHans\n0815\nJ\n");
    ASSERT_EQ(frd_o_put_reply_addr_i(f, &ra), 1);
    EXPECT_EQ(ra.o_put_reply_addr_i_u.v0.barred, 1);
    fclose(f);
    f = text("x\n");
    EXPECT_EQ(frd_o_del_gwuser_i(f, reinterpret_cast<o_del_gwuser_i*>(&ra)), 0);
    fclose(f);
}

// 24 numbers: 96 bytes on the wire, 100 with the list link.
struct Rec96 {
    int v[24];
};
bool_t xdr_rec96(XDR* x, Rec96* r) {
    for (int& v : r->v)
        if (!xdr_int(x, &v)) return 0;
    return 1;
}

TEST(BlockCount, CutToOneTransportBlock) {
    unsetenv("RPCTRANSPORT");
    struct {
        long in, out;
    } cases[] = {{100, 81}, {50, 50}, {-100, -81}, {81, 81}, {82, 81}, {1, 1}};
    for (const auto& c : cases) {
        long n = c.in;
        // No handle: the size cannot be read, the TCP default holds.
        EXPECT_EQ(a_req_blk_anz(nullptr, xdr_rec96, &n), c.in == 100 ? 2 : 0) << c.in;
        EXPECT_EQ(n, c.out) << c.in;
    }
}

TEST(Checks, StatusAnswersAndUnknownServers) {
    short ok = 0, seven = 7;
    EXPECT_EQ(a_errcode("a_cha_s_rec_new", nullptr, &ok), 0);
    EXPECT_EXIT(a_errcode("a_cha_s_rec_new", nullptr, &seven), ::testing::ExitedWithCode(7),
                "^a_cha_s_rec_new: error code 7\n$");
    EXPECT_EXIT(a_ok(static_cast<int*>(nullptr)), ::testing::ExitedWithCode(16),
                "error in RPC call");
    char t[] = "apply_ron", o[] = "-t", v[] = "201";
    char* argv[] = {t, o, v, nullptr};
    EXPECT_EXIT(meta_apply_ron(3, argv, 'x', nullptr, nullptr), ::testing::ExitedWithCode(35),
                "meta_apply_ron: unknown server x");
    char m[] = "get_mu_addr", addr[] = "hans@example.org";
    char* argv2[] = {m, addr, nullptr};
    EXPECT_EXIT(meta_get_mu_addr(2, argv2, 'q', nullptr, nullptr), ::testing::ExitedWithCode(35),
                "meta_get_muaddr: unknown server q");
}

} // namespace
