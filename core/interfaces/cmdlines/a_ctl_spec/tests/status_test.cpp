// The polling, subscription and action commands against a real alpha.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "actl_spec_env.h"

namespace {

using actltest::Result;

// Runs the commands that poll for new documents, subscribe to changes, set action flags and empty
// a group's in-tray, and checks through clnt what they leave behind in alpha. Both fixtures store
// their rows in a.tables before spectest::Spec::SetUp starts alpha: Polling two new outgoing jobs,
// FaultyArrival one faulty received document. The recurring rule is that a document stays waiting
// until its processing has succeeded, so most polling tests first provoke a failure and look at
// the waiting flag. The constants number the two outgoing jobs.
constexpr long DONE_A = 810001, DONE_B = 810002;

class Polling : public spectest::Spec {
  protected:
    void SetUp() override {
        a.tables = [] {
            // Two finished send jobs alpha marks as new.
            for (long id : {DONE_A, DONE_B}) {
                a_s_rec r{};
                r.faxid = static_cast<int>(id);
                strcpy(r.userid, "root");
                r.seiten = 1;
                r.errstat = 5;
                // Bit 30 is the mark that makes a job new; without it a_auto_stat would have
                // nothing to report.
                r.status = 1 << 30;
                r.crezeit = 1000000000;
                strcpy(r.empfnr, "0815");
                if (db_put_a_s_rec(&r) != 0) return false;
            }
            return true;
        };
        spectest::Spec::SetUp();
    }
    // True only if the call succeeds and the flag is set, so a failed call also reads as not
    // waiting. Basket 0 is outgoing, 1 incoming.
    bool waiting(int basket) const {
        int flag = 0;
        return a_bif_lib(clnt, "root", basket, &flag) == 0 && flag;
    }
    // Looks at the new jobs through a_find_do -n, independently of the command under test. Listing
    // does not acknowledge them: they are still there for the next a_auto_stat.
    std::string listed_new() const {
        return actl_spec("a_find_do", {"-P", "pw", "-B", "o", "-s", "all", "-t", "all", "-n", "-j",
                                  "%f"})
            .out;
    }
};

TEST_F(Polling, AutoStatPrintsRunsAndAcknowledges) {
    std::string a = std::to_string(DONE_A), b = std::to_string(DONE_B);
    // Gives the first job a value of 12 to pass on; the second has no such journal line and must
    // be handed over with 0.
    ASSERT_EQ(a_put_log_lib(clnt, "root", 0, DONE_A, "$cdr_tics: : 12"), 0);
    ASSERT_TRUE(waiting(0));
    // A failing command leaves both jobs waiting and says so.
    Result r = actl_spec("a_auto_stat", {"-P", "pw", "-c", "false", "-j", "%f %E"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, a + " 0815\n" + b + " 0815\n");
    EXPECT_NE(r.err.find("the document stays waiting"), std::string::npos) << r.err;
    EXPECT_EQ(listed_new(), a + "\n" + b + "\n");
    // One pass: the line, the command with its four arguments, the flags
    // cleared.
    r = actl_spec("a_auto_stat", {"-P", "pw", "-t", "-c", "printf '%s,' >> c.out",
                             "-j", "%f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, a + "\n" + b + "\n");
    // The shell's printf repeats its format for every argument, so each value ends in a comma and
    // the two calls append eight values: number, root, 12 or 0, and 0.
    EXPECT_EQ(file("c.out"), a + ",root,12,0," + b + ",root,0,0,");
    EXPECT_EQ(listed_new(), "");
    EXPECT_FALSE(waiting(0));
    r = actl_spec("a_auto_stat", {"-P", "pw", "-j", "%f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "nothing new";
    r = actl_spec("a_auto_stat", {"-x"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("  -o           : restore original owner\n"), std::string::npos);
}

TEST_F(Polling, AutoExpExportsWhatArrives) {
    long pool = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &pool), 0);
    ASSERT_EQ(a_put_page_data_lib(clnt, "root", pool, 1, 4, "arrived", 7, 0), 0);
    // The forward is carried out in the background, so the test has to wait, up to ten seconds,
    // for the copy to reach root's in-tray.
    ASSERT_EQ(a_forward_lib(clnt, "root", 2, pool, "alphahost", "root", "", 1), 0);
    ASSERT_TRUE(sim::wait_for([&] { return waiting(1); }, 10));
    // The command fails: the document stays waiting.
    Result r = actl_spec("a_auto_exp", {"-P", "pw", "-t", "9", "-f", "in#.", "-c", "false"});
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("stays waiting"), std::string::npos) << r.err;
    EXPECT_TRUE(waiting(1));
    r = actl_spec("a_auto_exp", {"-P", "pw", "-t", "9", "-f", "in#.", "-o"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ok = alphatest::files(a.work + "/in*.ok");
    ASSERT_EQ(ok.size(), 1u);
    // Removes the two letters ok but keeps the dot, so a name such as in5.ok becomes in5. and,
    // with 1 added, in5.1, the file of page 1.
    std::string base = ok[0].substr(0, ok[0].size() - 2);
    EXPECT_EQ(actltest::read_all(base + "1"), "arrived");
    EXPECT_EQ(actltest::read_all(ok[0]), "1\n");
    EXPECT_FALSE(waiting(1));
}

TEST_F(Polling, SubscriptionSendsADatagram) {
    int login = a.login("root");
    ASSERT_NE(login, 0);
    int port = sim::free_port_base() + 7;
    std::string got = a.work + "/datagram";
    // exec replaces the shell by socat, so that stop() further down reaches the receiver itself
    // and not a shell around it.
    sim::Proc socat = sim::start({"/bin/sh", "-c",
                                  "exec socat -u UDP-RECV:" + std::to_string(port) +
                                      ",bind=127.0.0.1 OPEN:" + got + ",creat"},
                                 {}, a.work, "socat");
    // UDP does not tell the sender that nobody listens, so a datagram sent too early would simply
    // be lost. The test therefore waits until ss shows the port as bound.
    ASSERT_TRUE(sim::wait_for([&] {
        return sim::run({"/bin/sh", "-c", "ss -uln | grep -q 127.0.0.1:" + std::to_string(port)})
                   .first == 0;
    }, 10));
    Result r = actl_spec("a_subscribe", {std::to_string(login), "127.0.0.1", std::to_string(port), "1",
                                    "1", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ok\n");
    long doc = 0;
    // Creating a document is the change that triggers the message. The test asks only whether
    // something arrived, not what it contains.
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    EXPECT_TRUE(sim::wait_for([&] { return !actltest::read_all(got).empty(); }, 10));
    socat.stop();
    r = actl_spec("a_unsubscribe", {std::to_string(login), "0.0.0.0", "0", "y", "1", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Too few trigger parameters give 2 and a message naming the trigger, whereas leaving them out
    // altogether gives 35 and the usage text.
    r = actl_spec("a_subscribe", {"17", "10.0.0.1", "5000", "1", "2", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "missing parameter for doc change\n");
    r = actl_spec("a_subscribe", {"17", "10.0.0.1", "5000", "1"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("<trigger parameters>"), std::string::npos);
}

TEST_F(Polling, ActionFlagsReloadAndGroupInTray) {
    // Twelve lines in the pattern yes, no, no. An uneven pattern makes a shifted or inverted flag
    // visible when it is read back.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += i % 3 == 0 ? "yes\n" : "no\n";
    Result before = actl_spec("a_get_actions", {"yes", "no"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(alphatest::count_of(before.out, "\n"), 12u);
    // Eleven lines: read error, nothing written.
    Result r = actl_spec("a_put_actions", {"yes", "no"}, twelve.substr(0, twelve.rfind("no\n")));
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "a_put_actions : error reading stdin\n");
    EXPECT_EQ(actl_spec("a_get_actions", {"yes", "no"}).out, before.out);
    // The illegal word is reported although there are far fewer than twelve lines, so it is
    // recognised before the missing ones matter.
    r = actl_spec("a_put_actions", {"yes", "no"}, "yes\nmaybe\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_put_actions : illegal value -> maybe\n");
    // Three arguments name the user first, two leave the name out. The two words are the caller's
    // own spelling of set and not set.
    r = actl_spec("a_put_actions", {"root", "yes", "no"}, twelve);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(actl_spec("a_get_actions", {"root", "yes", "no"}).out, twelve);
    r = actl_spec("a_get_actions", {"nosuch", "J", "N"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "a_get_actions : User not found -> nosuch\n");
    r = actl_spec("a_get_actions", {"J"});
    EXPECT_EQ(r.status, 35);

    r = actl_spec("a_reload_dest", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(actl_spec("a_reload_dest", {"x"}).status, 35);

    // An empty in-tray: 25, and the login made for it is closed again.
    r = actl_spec("a_get_gr_doc", {"nobody", "pw"});
    EXPECT_EQ(r.status, 25) << r.err;
    // Every login in the whole log must have its logout, which includes the one made for the empty
    // in-tray.
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_mult_login"),
              alphatest::count_of(a.logbuch(), "a_logout"))
        << a.logbuch();
    EXPECT_EQ(actl_spec("a_get_gr_doc", {}).status, 35);
}

// A document waiting in the in-tray of the group user nobody moves to the
// caller's in-tray, waiting there as new; the group's copy is deleted and
// the login made for it closed again.
TEST_F(Polling, GroupInTrayHandsOverItsWaitingDocument) {
    long pool = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "nobody", &pool), 0);
    ASSERT_EQ(a_put_page_data_lib(clnt, "nobody", pool, 1, 4, "for the team", 12, 0), 0);
    ASSERT_EQ(a_forward_lib(clnt, "nobody", 2, pool, "alphahost", "nobody", "", 1), 0);
    auto waits_for = [&](const char* user) {
        int flag = 0;
        return a_bif_lib(clnt, user, 1, &flag) == 0 && flag;
    };
    ASSERT_TRUE(sim::wait_for([&] { return waits_for("nobody"); }, 10));
    ASSERT_FALSE(waits_for("root"));
    // The test logs in as nobody itself to learn the number of the group's copy, which differs
    // from that of the pool document it was forwarded from.
    int login = a.login("nobody");
    a_get_e_o list{};
    ASSERT_EQ(a_get_eb_lib(clnt, login, 0, 1, 10, &list), 0);
    ASSERT_NE(list.list, nullptr);
    // The number is copied out before a_get_eb_free releases the list that holds it.
    long group_copy = list.list->rec.faxid;
    a_get_eb_free(&list);
    a_logout_i out{};
    strcpy(out.userid, "nobody");
    out.loginid = login;
    a_logout_1(&out, clnt);
    // Counted after the test's own login and logout, so that the differences at the end cover just
    // the commands run from here on.
    size_t logins = alphatest::count_of(a.logbuch(), "a_mult_login");
    size_t logouts = alphatest::count_of(a.logbuch(), "a_logout");

    Result r = actl_spec("a_get_gr_doc", {"nobody", "pw"});
    ASSERT_EQ(r.status, 0) << r.err << a.logbuch();
    EXPECT_TRUE(waits_for("root"));
    EXPECT_FALSE(waits_for("nobody"));
    a_e_rec gone{};
    // The return value is left aside: gone starts zeroed, so a number of 0 afterwards means that
    // no record was delivered.
    a_get_e_rec_lib(clnt, "nobody", group_copy, &gone);
    EXPECT_EQ(gone.faxid, 0) << "the group's copy is deleted";
    // The copy in root's in-tray has a number of its own, which is read from this listing. It must
    // be the single new document there.
    r = actl_spec("a_find_do", {"-P", "pw", "-B", "i", "-s", "all", "-t", "all", "-n", "-j", "%f"});
    std::vector<std::string> mine = alphatest::lines_of(r.out);
    ASSERT_EQ(mine.size(), 1u) << r.out << r.err;
    r = actl_spec("a_exp_dok", {"-p", "1", "-t", "9", "-f", "got#.", mine[0]});
    ASSERT_EQ(r.status, 0) << r.err;
    // The # in the file name stands for the document number: document 5 exported with got#. gives
    // got5.1 for page 1.
    EXPECT_EQ(file("got" + mine[0] + ".1"), "for the team");
    // Nothing is left for the group.
    EXPECT_EQ(actl_spec("a_get_gr_doc", {"nobody", "pw"}).status, 25);
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_mult_login") - logins,
              alphatest::count_of(a.logbuch(), "a_logout") - logouts)
        << a.logbuch();
}

// With alpha stopped each command blocks in its first call; by then its
// password is no longer in the process list.
TEST_F(Polling, PasswordsLeaveTheProcessList) {
    // SIGSTOP leaves alpha's process in place but keeps it from answering, so a command waits in
    // its call long enough to be looked at.
    ASSERT_EQ(kill(a.alpha.pid, SIGSTOP), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"a_get_gr_doc", "nobody", "Secret4711"},
        {"a_find_do", "-P", "Secret4711", "-B", "d", "-s", "all", "-t", "all", "-j", "%f"},
        {"a_auto_stat", "-P", "Secret4711"},
        {"a_auto_exp", "-P", "Secret4711", "-f", "x#"}};
    int n = 0;
    for (std::vector<std::string> args : runs) {
        args[0] = a.cmdline(args[0]);
        sim::Proc p = sim::start(args, a.inst.env, a.work, "blocked" + std::to_string(n++));
        auto shown = [&] {
            // The kernel separates the arguments in this file by zero bytes; they are turned into
            // blanks so that the text can be searched and shown.
            std::string s = sim::read_file("/proc/" + std::to_string(p.pid) + "/cmdline");
            std::replace(s.begin(), s.end(), '\0', ' ');
            return s;
        };
        // Polls because the command needs a moment after its start before it overwrites the
        // password. The row of underscores shows that this has happened, so the next check does
        // not merely look too early.
        EXPECT_TRUE(sim::wait_for([&] { return shown().find("__________") != std::string::npos; },
                                  5))
            << shown();
        EXPECT_EQ(shown().find("Secret4711"), std::string::npos) << shown();
        // A command that had already ended would prove nothing, so it must still be blocked.
        // SIGKILL then ends it, as no answer will come.
        EXPECT_TRUE(p.running()) << args[0];
        kill(p.pid, SIGKILL);
        p.stop();
    }
    // Alpha has to run again before TearDown stops it. The checks in the loop are EXPECTs, which
    // do not leave the function; an ASSERT there could skip this line.
    kill(a.alpha.pid, SIGCONT);
}

// A faulty received document whose files are gone: its forward fails, and
// it must stay waiting, undeleted.
class FaultyArrival : public spectest::Spec {
  protected:
    // Only the database record is written and no page data, which is what makes the forward fail.
    void SetUp() override {
        a.tables = [] {
            a_e_rec_new e{};
            e.vers = 1;
            a_e_rec_v1& r = e.a_e_rec_new_u.v1;
            r.faxid = 720001;
            strcpy(r.userid, "root");
            r.errstat = 7;
            r.seiten = 1;
            r.status = 1 << 30;
            r.empfzeit = 1000000000;
            return db_put_a_e_rec(&e) == 0;
        };
        spectest::Spec::SetUp();
    }
};

TEST_F(FaultyArrival, AFailedForwardKeepsTheDocumentWaiting) {
    int flag = 0;
    ASSERT_EQ(a_bif_lib(clnt, "root", 1, &flag), 0);
    ASSERT_TRUE(flag);
    // -d asks for the document to be deleted after handling, so the run would lose it if the
    // failed forward did not stop the steps that follow.
    Result r = actl_spec("a_auto_exp", {"-P", "pw", "-e", "nobody@alphahost", "-f", "in#.", "-d"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("forward failed for 720001, the document stays waiting"),
              std::string::npos)
        << r.err;
    // Reset, so that the 1 from the first query cannot pass for a fresh answer.
    flag = 0;
    ASSERT_EQ(a_bif_lib(clnt, "root", 1, &flag), 0);
    EXPECT_TRUE(flag) << "still waiting";
    a_e_rec rec{};
    EXPECT_EQ(a_get_e_rec_lib(clnt, "root", 720001, &rec), 0) << "not deleted";
    EXPECT_EQ(rec.faxid, 720001);
    EXPECT_NE(actl_spec("a_find_do", {"-P", "pw", "-B", "i", "-s", "all", "-t", "all", "-n", "-j", "%f"})
                  .out.find("720001"),
              std::string::npos);
}

} // namespace
