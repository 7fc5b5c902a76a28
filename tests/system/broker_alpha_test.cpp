// The broker with the real alpha: a whole host started by lambda, one
// ready fax job in alpha's tables, and a line's request to theta.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "installation.h"
#include "proto/alpha.h"
#include "proto/theta.h"
#include "base/qxutil.h"
#include "send_env.h"
#include "server.h"
#include "stdenv/dbopen.h"

namespace {

// One fax job of hans to 0891234 in alpha's SEND table, due now.
bool seed_job(const std::string& dir) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !OpenDat()) _exit(2);
        a_s_rec_new r{};
        r.vers = 1;
        a_s_rec_v1& s = r.a_s_rec_new_u.v1;
        long now = jetzt();
        s.faxid = 5;
        strcpy(s.userid, "hans");
        s.prio = 100;
        s.seiten = 1;
        s.sollzeit = static_cast<int>(now - 60);
        s.nextzeit = s.sollzeit;
        s.sollrepc = 8;
        s.nettype = 1;
        s.timeout = static_cast<int>(now + 86400);
        strcpy(s.empfnr, "0891234");
        int rc = db_put_a_s_rec_new(&r);
        CloseDat();
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BrokerAlpha, OneReadyFaxCountOne) {
    sys_test::Installation in;
    sys_test::seed_omega(in, true, true, {{"L1", "localhost"}});
    ASSERT_TRUE(seed_job(in.path("alpha")));
    ASSERT_TRUE(in.start()) << in.lambda.err();
    CLIENT* theta = nullptr;
    ASSERT_TRUE(sim::wait_for(
        [&] {
            if (!theta) theta = qx_clnt_create("localhost", THETA_PROG_BASE, 1);
            return theta != nullptr;
        },
        60));
    a_get_sendjob_ll_i ask = sendtest::fax_request("L1");
    a_get_sendjob_ll_o got{};
    // alpha releases the job within its first passes; theta waits 10 s
    // after an answer without jobs.
    ASSERT_TRUE(sim::wait_for(
        [&] {
            a_get_sendjob_ll_o* o = t_get_sendjob_ll_1(&ask, theta);
            if (!o || o->count != 1) return false;
            got = *o;
            return true;
        },
        60))
        << sim::read_file(in.path("alpha/logbuch"));
    EXPECT_EQ(got.retcode, 0);
    ASSERT_NE(got.list, nullptr);
    EXPECT_EQ(got.list->job.a_sendjob_u.v0.s.faxid, 5);
    EXPECT_STREQ(got.list->job.a_sendjob_u.v0.s.empfnr, "A0891234");
    qx_clnt_destroy(theta);
    EXPECT_EQ(in.stop(), 0);
}

} // namespace
