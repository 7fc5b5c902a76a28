// Client programs' side of alpha: the start with its handles and user name,
// and the client library against a real alpha and against an older alpha
// standing in (without the 30-character configuration procedures).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "proto/alpha_clnt.h"
#include "proto/initapp.h"
#include "server.h"
#include "stdenv/mvk_crypt.h"

namespace {

using alphatest::count_of;

// Fixture with a whole installation per test: alpha runs beside its neighbour servers, and its
// user table holds hans. The library under test runs in the test process and finds alpha through
// the environment.
class WithAlpha : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    sim::Proc alpha;

    void SetUp() override {
        // A write to a connection whose peer has gone would otherwise kill the test process. With
        // the signal ignored the write fails and the caller gets an error to report.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(inst.start_all(true));
        // The row for hans is in the table before alpha starts, so no test can meet a server that
        // does not know him.
        ASSERT_EQ(alphatest::with_tables(inst.root + "/alpha",
                                         [] {
                                             a_user_rec r{};
                                             strcpy(r.userid, "hans");
                                             mvk_cryptpw("hans", "alphahost", "pw", r.password);
                                             return db_put_a_user_rec(&r) == 0;
                                         }),
                  0);
        alpha = sim::start({inst.root + "/alpha/alpha"}, inst.env, inst.root + "/alpha", "alpha");
        // The process exists before it can answer calls. Waiting for its registration line keeps
        // the first call of a test from finding nobody there; on a timeout the server's output is
        // shown.
        ASSERT_TRUE(sim::wait_for(
            [&] { return logbuch().find("registered at lambda") != std::string::npos; },
            alphatest::kStartSeconds))
            << alpha.err() << logbuch();
    }
    void TearDown() override {
        // The tests' own handles belong to the library, so the fixture opens one of its own to ask
        // alpha to end. If that fails, or alpha outlasts the 20 seconds, stop() still follows, and
        // the installation goes last.
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        if (c) {
            a_exit_1(nullptr, c);
            alpha.wait_exit(20);
            qx_clnt_destroy(c);
        }
        alpha.stop();
        inst.teardown();
    }
    std::string logbuch() const { return sim::read_file(inst.root + "/alpha/logbuch"); }
};

// EXPECT_EXIT runs its block in a child process, so each case starts without what an earlier
// InitApp set up. The parent never calls InitApp here.
TEST_F(WithAlpha, StartImpliesWhatTheFlagsNeed) {
    ASSERT_TRUE(inst.put_config("LOGOSTRING", ""));
    // state is the exact iaState() expected, implied parts included. The two cases with a logo
    // carry 0x40 (0x71, 0x72) and the others do not (0x32, 0x31). The 0x08 requested in the last
    // case does not show up in 0x31.
    struct Case {
        int32_t flags;
        int32_t state;
        const char* logo; // nullptr: not set up
    } cases[] = {
        {IAR_CHANGELOGIN, 0x71, "Quorix"},
        {IAR_USERNAME | IAR_OMEGACLNT, 0x32, nullptr},
        {IAR_LOGO | IAR_OMEGACLNT, 0x72, "Quorix"},
        {IAR_ALPHACLNT | 0x08, 0x31, nullptr},
    };
    for (const Case& c : cases) {
        // The child can only answer by its exit status, so each step has its own: 10 and up for
        // errors of InitApp, 100 and up for a wrong state, 2 for the logo, 3 for the user name, 4
        // for the version range, 1 for the second call. A state of 0x72 instead of 0x32 would end
        // as 214.
        EXPECT_EXIT(
            {
                int32_t errors = InitApp(c.flags, IA_REPORT, 0);
                if (errors != 0) exit(10 + errors);
                if (iaState() != c.state) exit(100 + iaState());
                bool ok = true;
                if (c.logo)
                    ok = ok && strcmp(iaLogoString(), c.logo) == 0 &&
                         strcmp(iaLogoId(), "quorix") == 0;
                if (!ok) exit(2);
                if (c.flags & (IAR_USERNAME | IAR_CHANGELOGIN))
                    ok = ok && strcmp(iaUserName(), username()) == 0;
                if (!(c.flags & (IAR_USERNAME | IAR_CHANGELOGIN))) ok = ok && iaUserName()[0] == 0;
                if (!ok) exit(3);
                if (c.state & IAR_ALPHACLNT) ok = ok && iaCompatLow() == 1 && iaCompatHigh() == 13;
                if (!ok) exit(4);
                // A second call sets up nothing twice.
                CLIENT* before = (c.state & IAR_ALPHACLNT) ? iaAlphaClnt() : nullptr;
                ok = ok && InitApp(c.flags, IA_REPORT, 0) == 0;
                if (before) ok = ok && iaAlphaClnt() == before;
                exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.flags;
    }
}

TEST_F(WithAlpha, VersionOutsideTheRangeAndAccessorsNotSetUp) {
    // With IA_EXIT, InitApp itself ends the process with status 1. Version 14 is the first one
    // above the range.
    EXPECT_EXIT(InitApp(IAR_ALPHACLNT, IA_EXIT | IA_REPORT, 14), ::testing::ExitedWithCode(1),
                "version 14 not in range 1 \\.\\. 13");
    // Without IA_EXIT a version outside the range is reported on stderr, yet InitApp returns 0 and
    // the program goes on. 13, the upper bound, is still accepted. Status 7 shows that both calls
    // returned 0 and the child reached its own exit.
    EXPECT_EXIT(
        {
            int32_t errors = InitApp(IAR_ALPHACLNT, IA_REPORT, 99);
            exit(errors == 0 && InitApp(IAR_ALPHACLNT, IA_REPORT, 13) == 0 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "version 99 not in range 1 \\.\\. 13");
    EXPECT_DEATH(iaUserName(), "IAR_USERNAME not initialized!");
    // Requesting a part is not enough to use its accessor: after this combination iaLambdaClnt
    // still ends the process.
    EXPECT_DEATH(
        {
            InitApp(IAR_ALPHACLNT | IAR_LAMBDACLNT | 0x08, IA_REPORT, 0);
            iaLambdaClnt();
        },
        "IAR_LAMBDACLNT not initialized!");
    EXPECT_DEATH(
        {
            InitApp(IAR_USERNAME | IAR_OMEGACLNT, IA_REPORT, 0);
            iaAlphaClnt();
        },
        "IAR_ALPHACLNT not initialized!");
    // Without alpha the start reports the part that failed.
    EXPECT_EXIT(
        {
            setenv("ALPHAHOST", "127.0.0.1", 1);
            setenv("QUORIXRPCPORT", std::to_string(sim::free_port_base()).c_str(), 1);
            exit(InitApp(IAR_ALPHACLNT, IA_REPORT, 0) == IAR_ALPHACLNT && !(iaState() & 1) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "127.0.0.1");
}

// The children give up their rights for account 65534, which only the super-user can do. Each
// child switches for itself, so the parent stays able to change the configuration between them.
TEST_F(WithAlpha, OnlyTheSuperUserOrTheLogoAccountMayActForOthers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to switch accounts";
    ASSERT_TRUE(inst.put_config("LOGOID", "nobody"));
    // The super-user: SETUSER is honoured and the right is held.
    EXPECT_EXIT(
        {
            setenv("SETUSER", "hans", 1);
            InitApp(IAR_CHANGELOGIN, IA_REPORT, 0);
            bool ok = strcmp(iaUserName(), "hans") == 0 && iaChangeLogin() == 1;
            // Acting as a user alpha does not know changes nothing.
            ok = ok && iaSetUserName("ghost") == 0 && strcmp(iaUserName(), "hans") == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Another account: SETUSER is ignored, no right, no change of user.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) exit(2);
            setenv("SETUSER", "hans", 1);
            bool ok = strcmp(username(), "nobody") == 0;
            setenv("BackupLogoId", "NOBODY", 1); // the whole name, any case
            ok = ok && strcmp(username(), "hans") == 0;
            setenv("BackupLogoId", "nob", 1);
            ok = ok && strcmp(username(), "nobody") == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The group is changed before the user, because after setuid the process may no longer change
    // its group. Status 2 means the switch failed, not the check.
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) exit(2);
            InitApp(IAR_CHANGELOGIN, IA_REPORT, 0);
            // The logo id names this account: it holds the right.
            bool ok = iaChangeLogin() == 1 && iaSetUserName("hans") == 1 &&
                      strcmp(iaUserName(), "hans") == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The same account as before, but the logo id no longer names it. Only this setting differs
    // from the block above, so the lost right comes from it.
    ASSERT_TRUE(inst.put_config("LOGOID", "quorix"));
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) exit(2);
            InitApp(IAR_CHANGELOGIN, IA_REPORT, 0);
            bool ok = iaChangeLogin() == 0 && iaSetUserName("hans") == 0;
            ok = ok && iaSetUserName(iaUserName()) == 0; // not a user of alpha
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A null handle makes the library use one shared handle, which it opens when needed and keeps
// between calls.
TEST_F(WithAlpha, LibraryCallsBlocksAndLogLines) {
    long faxid = 0;
    ASSERT_EQ(a_mk_dok_lib(nullptr, "hans", &faxid), 0);
    ASSERT_GT(faxid, 0);
    // 2976 is exactly twice the block size of 1488, the case in which a closing empty block is
    // sent.
    std::string data(2976, 'd');
    // The pattern repeats every 256 bytes, and 1488 is not a multiple of that, so swapped blocks
    // or a wrong start would show in the comparison.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(a_put_page_data_lib(nullptr, "hans", faxid, 1, 0, data.data(), 2976, 0), 0);
    std::string log = logbuch();
    // The temporary buffer lives until the end of this statement, long enough for the string to
    // copy the name.
    std::string doc = long2fn(faxid, std::vector<char>(16).data());
    for (const char* at : {",1,0,0,1488) : ", ",1,0,1488,1488) : ", ",1,0,2976,0) : "})
        EXPECT_EQ(count_of(log, "a_put_pageb (P," + doc + at), 1u) << at << log;
    // The three positions above are each logged once; a total of 3 rules out any further block.
    EXPECT_EQ(count_of(log, "a_put_pageb (P,"), 3u);
    a_get_pageb_o block{};
    // 2000 bytes are asked for from position 1000, but the page ends at 2976, so 1976 come back
    // and the call still succeeds.
    ASSERT_EQ(a_get_pageb_lib(nullptr, "hans", 2, faxid, 1, 0, 1000, 2000, &block), 0);
    EXPECT_EQ(block.lng, 1976);
    EXPECT_EQ(std::string(block.data.page_dat_val, block.data.page_dat_len), data.substr(1000));
    // The block's data belongs to the caller until this call, so it is compared first.
    a_get_pageb_free(&block);
    EXPECT_EQ(a_get_pageb_lib(nullptr, "hans", 2, faxid, 7, 0, 0, 10, &block), 29);

    // A log line of 100 characters goes as its first 79; the handle stays.
    CLIENT* shared = nullptr;
    ASSERT_EQ(a_clnt(&shared), 0);
    EXPECT_EQ(a_a_log_lib(nullptr, std::string(100, 'x').c_str()), 0);
    CLIENT* again = nullptr;
    ASSERT_EQ(a_clnt(&again), 0);
    EXPECT_EQ(again, shared);
    EXPECT_EQ(count_of(logbuch(), std::string(79, 'x') + "\n"), 1u);
    // The search above would also match the tail of a longer run; this one rules that out.
    EXPECT_EQ(count_of(logbuch(), std::string(80, 'x')), 0u);

    a_user_rec u{};
    EXPECT_EQ(a_get_user_lib(nullptr, "ghost", &u), 6);
    EXPECT_EQ(a_get_user_lib(nullptr, "hans", &u), 0);
    EXPECT_STREQ(u.userid, "hans");
    char value[81];
    EXPECT_EQ(a_get_config_lib(nullptr, "NOSUCH", 2, value), 25);
    // This name has 19 characters, too long for the older procedures, so the round trip needs the
    // newer ones.
    EXPECT_EQ(a_put_usrconf_lib(nullptr, "hans", "A_LONGER_ENTRY_NAME", "v"), 0);
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "A_LONGER_ENTRY_NAME", value), 0);
    EXPECT_STREQ(value, "v");
    long low = 0, high = 0;
    EXPECT_EQ(a_get_compat_lib(nullptr, &low, &high), 0);
    EXPECT_EQ(high, 13);
    o_faxl line{};
    EXPECT_EQ(a_get_faxl_lib(nullptr, "L1", &line), 23); // a server of the newer generation
    testing::internal::CaptureStderr();
    EXPECT_EQ(a_put_page_lib(nullptr, "hans", faxid, 2, 0, "/nonexistent/page", 0), 13);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Error: cannot read file /nonexistent/page"),
        std::string::npos);
    EXPECT_EQ(a_get_s_rec_new_ll_lib(nullptr, 1, 2, 0, "", "", 0, 10, nullptr), 23);
    // A count of 0 asks for 30 entries.
    o_get_tgroupl_llb_o entries{};
    // The call itself fails with 25. The count is checked in omega's log, where the request
    // arrives with 30 in place of 0.
    EXPECT_EQ(a_get_tgroupl_llb_lib(nullptr, "", "hans", "TG", "", "", 0, &entries), 25);
    EXPECT_NE(sim::read_file(inst.root + "/omega/logbuch").find("o_get_tgroupl_llb (TG:, 30) : "),
              std::string::npos);
    EXPECT_EQ(a_close_client_lib(nullptr), 0);
    // The first call closed the shared handle, so there is none left to close.
    EXPECT_EQ(a_close_client_lib(nullptr), 2);
}

// ---- an older alpha ----------------------------------------------------------

class OlderAlpha : public ::testing::Test {
  protected:
    std::string dir;
    int base = 0;
    long offset = 0;
    sim::Proc standin;
    std::string record() const { return sim::read_file(dir + "/calls"); }

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        dir = sim::make_temp_dir();
        base = sim::free_port_base();
        offset = sim::private_offset();
        setenv("ALPHAHOST", "127.0.0.1", 1);
        setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
        setenv("QUORIXRPCOFFSET", std::to_string(offset).c_str(), 1);
        unsetenv("RPCTRANSPORT");
    }
    // Kept out of SetUp so that a test can call the library while nobody listens, and start the
    // server again on the same port after stopping it.
    void start() {
        standin = sim::start(
            {QX_STANDIN, "alpha", std::to_string(base), std::to_string(offset), dir + "/calls"}, {},
            dir, "standin");
        ASSERT_TRUE(sim::wait_for_tcp(base, 10));
    }
    void TearDown() override {
        standin.stop();
        sim::remove_tree(dir);
    }
};

TEST_F(OlderAlpha, NoServerFallbackAndANewHandleAfterAFailedCall) {
    // Filled beforehand so that the check below proves a failed call empties the caller's buffer.
    char value[81] = "old";
    // Nobody listens: 2, and nothing is remembered.
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "NAME", value), 2);
    EXPECT_STREQ(value, "");
    start();
    // 30-character names cannot go to the older procedure.
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "ABCDEFGHIJK", value), 24);
    // The 11-character name was tried with the newer procedure, 144, and then given up: no 105
    // follows, so the name was not cut to fit.
    EXPECT_EQ(record(), "144\n");
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "ABCDEFGHIJ", value), 0);
    EXPECT_STREQ(value, "older:ABCDEFGHIJ");
    // With 10 characters the name fits: 144 is tried again and refused, then 105 carries the
    // request.
    EXPECT_EQ(record(), "144\n144\n105 hans ABCDEFGHIJ\n");
    EXPECT_EQ(a_put_usrconf_lib(nullptr, "hans", "ABCDEFGHIJK", "v"), 24);
    EXPECT_EQ(a_del_usrconf_lib(nullptr, "hans", "ABCDEFGHIJK"), 24);
    // Selections the library does not take never reach the server.
    EXPECT_EQ(a_get_s_rec_new_ll_lib(nullptr, 1, 2, 0, "", "", 0, 10, nullptr), 23);
    EXPECT_EQ(a_get_e_rec_new_ll_lib(nullptr, 1, 0, 0, 0, 10, nullptr), 23);
    std::string seen = record();
    EXPECT_EQ(count_of(seen, "139"), 0u);
    // A procedure the older server lacks, without an older one: 76.
    a_get_e_rec_new_ll_o list{};
    // Unlike the call above, this selection passes the library's own check, so the answer comes
    // from the server.
    EXPECT_EQ(a_get_e_rec_new_ll_lib(nullptr, 1, 1, 0, 0, 10, &list), 76);
    EXPECT_EQ(a_cha_userid_lib(nullptr, 1, "hans"), 76);

    // The server goes away: 16, the handle is dropped; a new one is made
    // for the next call.
    CLIENT* first = nullptr;
    ASSERT_EQ(a_clnt(&first), 0);
    // The shared handle is still open here, so the next call fails on a dead connection instead of
    // failing to connect.
    standin.stop();
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "ABCDEFGHIJ", value), 16);
    start();
    EXPECT_EQ(a_get_usrconf_lib(nullptr, "hans", "ABCDEFGHIJ", value), 0);
    EXPECT_STREQ(value, "older:ABCDEFGHIJ");
    // A handle of the caller's own is never dropped.
    CLIENT* own = nullptr;
    // The caller closes a handle opened this way; the call through it in between leaves it usable
    // for that.
    ASSERT_EQ(a_open_client_lib(&own, "127.0.0.1"), 0);
    EXPECT_EQ(a_open_client_lib(nullptr, "127.0.0.1"), 24);
    EXPECT_EQ(a_get_usrconf_lib(own, "hans", "ABCDEFGHIJ", value), 0);
    EXPECT_EQ(a_close_client_lib(own), 0);
}

} // namespace
