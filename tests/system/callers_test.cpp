// An ordinary account of the host against a whole installation: the tools
// and hand-made RPC records it sends are refused wherever they would steer a
// server or act for another user, and what it may do as itself still works.
// The account is nobody; the installation lies in a FAXROOT it may read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "road.h"

using namespace road;

namespace {

const std::vector<std::string> kNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};

class Callers : public ::testing::Test {
  protected:
    std::unique_ptr<Road> r;
    std::string work;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "[  SKIPPED ] another account needs root to make";
        r = test_road(QX_SOURCE_DIR, QX_BINARY_DIR);
        ASSERT_TRUE(bring_up(*r));
        // The tools of the installation, for an account that is not root.
        chmod(r->opt_.root.c_str(), 0755);
        work = r->opt_.root + "/work";
        mkdir(work.c_str(), 0777);
        chmod(work.c_str(), 0777);
    }
    void TearDown() override { end_test_road(r, HasFailure()); }

    // A program of the installation run as nobody in the work folder.
    sim::Ran as_nobody(const std::vector<std::string>& argv, const std::string& input = "",
                       const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = kNobody;
        all.push_back("env");
        all.insert(all.end(), env.begin(), env.end());
        all.insert(all.end(), argv.begin(), argv.end());
        return sim::run_in(work, all, input, {&r->env_}, 120);
    }
    std::string tool(const std::string& name) const { return r->path("cmdline/" + name); }

    bool alpha_answers() { return r->actl({"get_compat"}).first == 0; }
    bool omega_answers() { return sim::run({tool("o_ctl"), "get_al_ll"}).first == 0; }
    std::string central_log() { return sim::read_file(r->path("lambda/logbuch")); }
    // A send job of the user, as alpha has it.
    bool job_of(const char* user, long faxid, a_s_rec_v1* out) {
        a_get_s_rec_new_i in{};
        in.vers = 1;
        std::snprintf(in.a_get_s_rec_new_i_u.v1.userid, sizeof(str10), "%s", user);
        in.a_get_s_rec_new_i_u.v1.faxid = static_cast<int>(faxid);
        a_get_s_rec_new_o* got = a_get_s_rec_new_1(&in, r->alpha_);
        if (got == nullptr || got->retcode != 0 || got->rec.vers != 1) return false;
        *out = got->rec.a_s_rec_new_u.v1;
        return true;
    }
    // An alpha user of the account's own name, and a one-page document
    // it submits as itself through conv_ps: the send job's number.
    void submit_own(long* mine) {
        sim::Ran o = sim::run_in(work, {tool("o_ctl"), "put_user"},
                                 "localhost\nnobody\nNobody\n\n\nn\n\n50\n", {&r->env_}, 30);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        a_user_rec own{};
        std::snprintf(own.userid, sizeof own.userid, "nobody");
        own.prio = 50;
        ASSERT_TRUE(*a_put_user_1(&own, r->alpha_));
        std::string ps = work + "/own.ps";
        std::ofstream(ps) << "%!PS\n/Helvetica 48 selectfont 100 700 moveto (Mine) show showpage\n";
        chmod(ps.c_str(), 0644);
        sim::Ran conv = as_nobody({r->path("bin/conv_ps"), "-infile", ps, "-phone", "5550000",
                                   "-logfile", work + "/own.log"});
        std::string conv_log = sim::read_file(work + "/own.log") + conv.out + conv.err;
        *mine = Road::find_number(conv_log, "SENDID ");
        ASSERT_EQ(conv.status, 0) << conv_log;
        ASSERT_GT(*mine, 0) << conv_log;
    }
    // Records of the central log with the text.
    size_t records_with(const std::string& text) {
        std::string log = central_log();
        size_t n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size())
            ++n;
        return n;
    }
};

TEST_F(Callers, AnOrdinaryAccountNeitherSteersNorActsForOthersButWorksAsItself) {
    long sendid = 0, poolid = 0;
    ASSERT_TRUE(
        r->step("demo's job", [&] { return r->submit_postscript("5550000", &sendid, &poolid); }));

    // The acceptance calls: refused, and alpha still answers.
    sim::Ran stop = as_nobody({tool("l_ctl"), "stopserver", "alpha"});
    EXPECT_NE(stop.status, 0) << stop.out << stop.err;
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return central_log().find(
                       "l_stopserver_1 refused: untrusted caller nobody@127.0.0.1") !=
                   std::string::npos;
        },
        10))
        << central_log();
    EXPECT_TRUE(alpha_answers());
    sim::Ran eb = as_nobody({tool("a_ctl"), "get_eb", "0", "0", "0", "0"}, "", {"SETUSER=demo"});
    EXPECT_NE(eb.status, 0) << eb.out;

    // The tools: each refused.
    sim::Ran pw = as_nobody({tool("a_ctl"), "cha_pw", "demo", kUserPassword, "taken"});
    EXPECT_NE(pw.status, 0) << pw.out << pw.err;
    EXPECT_TRUE(r->logged_in()) << "demo's password was changed";
    sim::Ran user =
        as_nobody({tool("o_ctl"), "put_user"}, "localhost\nintruder\nIntruder\n\n\nn\n\n50\n");
    EXPECT_NE(user.status, 0) << user.out << user.err;
    EXPECT_EQ(
        sim::run({tool("o_ctl"), "get_user", "localhost", "intruder"}).second.find("Intruder"),
        std::string::npos);
    sim::Ran adm = as_nobody({tool("o_ctl"), "cha_admpw", "guess", "taken"});
    EXPECT_NE(adm.status, 0);
    sim::Ran nr = as_nobody({tool("n_ctl")});
    EXPECT_NE(nr.status, 0) << nr.out << nr.err;
    sim::Ran t = as_nobody({tool("t_ctl"), "exit"});
    (void)t; // t_ctl reports the call, not its refusal: theta must still run
    EXPECT_TRUE(sim::wait_for_tcp(r->opt_.port + 2, 1));

    // Hand-made records over TCP and UDP: every steering call and every
    // call for demo refused; the plain question answered.  The probe runs
    // from the installation, which the other account may read (the
    // checkout may be its owner's only).
    std::string script = r->path("callers_probe.py");
    fs::copy_file(std::string(QX_SOURCE_DIR) + "/tests/system/callers_probe.py", script,
                  fs::copy_options::overwrite_existing);
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read);
    sim::Ran probe = as_nobody({"python3", script, std::to_string(r->opt_.port),
                                std::to_string(r->opt_.offset), std::to_string(sendid)});
    ASSERT_EQ(probe.status, 0) << probe.err;
    for (const char* proto : {"tcp", "udp"}) {
        std::string p = std::string(" ") + proto + " ";
        for (const std::string& want :
             {"a_get_compat" + p + "result", "a_del_dok" + p + "result 0",
              "a_cha_pw" + p + "result 30", "a_cha_pw_faxadm" + p + "result 30",
              "l_stopserver" + p + "result 0", "n_get_nr" + p + "denied", "o_exit" + p + "void",
              "t_exit" + p + "void"})
            EXPECT_NE(probe.out.find(want), std::string::npos) << want << "\n" << probe.out;
    }
    for (const char* line : {"alpha: a_del_dok for demo refused to nobody@127.0.0.1",
                             "alpha: a_cha_pw for FAXADM refused to nobody@127.0.0.1",
                             "n_get_nr_1 refused: caller nobody@127.0.0.1 is not trusted",
                             "omega: o_exit refused to nobody@127.0.0.1",
                             "t_exit refused: caller nobody@127.0.0.1 is not trusted"})
        EXPECT_GE(records_with(line), 2u) << line;
    EXPECT_TRUE(alpha_answers());
    EXPECT_TRUE(omega_answers());
    EXPECT_TRUE(sim::wait_for_tcp(r->opt_.port + 2, 1)) << "theta ended";
    EXPECT_TRUE(r->logged_in()) << "demo's password was changed";
    a_s_rec_v1 job{};
    EXPECT_TRUE(job_of("demo", sendid, &job)) << "demo's job was deleted";

    // As itself, with an alpha user of its own name: a document submitted,
    // its job listed and deleted.
    long mine = 0;
    ASSERT_NO_FATAL_FAILURE(submit_own(&mine));
    // Its records of the central log carry its account.
    EXPECT_TRUE(sim::wait_for([&] { return records_with("$log_begin_log: [nobody]") > 0; }, 10))
        << central_log();
    sim::Ran listed = as_nobody({tool("a_ctl"), "get_s_rec", std::to_string(mine), ";"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("nobody"), std::string::npos) << listed.out;
    // Its own job cancelled (a job on its way is not deleted), then deleted.
    sim::Ran cancel = as_nobody({tool("a_ctl"), "cancel_s", std::to_string(mine)});
    EXPECT_EQ(cancel.status, 0) << cancel.out << cancel.err;
    EXPECT_TRUE(sim::wait_for(
        [&] {
            a_s_rec_v1 s{};
            return job_of("nobody", mine, &s) && s.errstat != 0 && s.errstat != 1 &&
                   s.errstat != 2 && s.errstat != 12 && s.errstat != 15;
        },
        60))
        << "the job did not end";
    sim::Ran del = as_nobody({tool("a_ctl"), "del_dok", "0", std::to_string(mine), "j"});
    EXPECT_EQ(del.status, 0) << del.out << del.err;
    a_s_rec_v1 gone{};
    EXPECT_FALSE(job_of("nobody", mine, &gone)) << "nobody's own job is still there";
}

// The installation's pages, page lists, journals and logs are its own on
// disk: the ordinary account opens none of them, not even those of its own
// job, and reads its job through alpha as before.
TEST_F(Callers, AnOrdinaryAccountOpensNoPagesJournalsOrLogsOnDisk) {
    long sendid = 0, poolid = 0;
    ASSERT_TRUE(
        r->step("demo's job", [&] { return r->submit_postscript("5550000", &sendid, &poolid); }));
    long mine = 0;
    ASSERT_NO_FATAL_FAILURE(submit_own(&mine));
    std::string job = std::to_string(mine);
    sim::Ran note = as_nobody({tool("a_ctl"), "put_log", "0", job, "a note of its own"});
    ASSERT_EQ(note.status, 0) << note.out << note.err;
    sim::Ran log = as_nobody({tool("a_ctl"), "get_log", "0", job});
    EXPECT_EQ(log.status, 0) << log.err;
    EXPECT_NE(log.out.find("a note of its own"), std::string::npos) << log.out;
    sim::Ran page = as_nobody({tool("a_ctl"), "get_page", "0", job, "1", "0"});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_FALSE(page.out.empty());

    // Every file of the store (pages, page lists, journals) and of the logs.
    std::vector<std::string> files;
    int pages = 0, lists = 0, journals = 0;
    for (const char* dir : {"alpha/s", "alpha/p", "alpha/e", "logging"})
        for (const auto& e : fs::recursive_directory_iterator(r->path(dir))) {
            if (!e.is_regular_file()) continue;
            std::string ext = e.path().extension().string();
            if (std::string(dir) != "logging")
                ++(ext == ".inf" ? lists : ext == ".log" ? journals : pages);
            files.push_back(e.path().string());
        }
    for (const char* log : {"lambda/logbuch", "lambda/nohup.out", "alpha/nohup.out"})
        if (fs::exists(r->path(log))) files.push_back(r->path(log));
    EXPECT_GE(pages, 3);
    EXPECT_GE(lists, 2);
    EXPECT_GE(journals, 1);
    ASSERT_TRUE(fs::exists(r->path("lambda/logbuch")));
    std::string script = "import sys\n"
                         "for p in sys.argv[1:]:\n"
                         "    try:\n"
                         "        open(p, 'rb').read(1)\n"
                         "        print('opened', p)\n"
                         "    except OSError as e:\n"
                         "        print('refused', e.errno, p)\n";
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), files.begin(), files.end());
    sim::Ran tried = as_nobody(argv);
    ASSERT_EQ(tried.status, 0) << tried.err;
    EXPECT_EQ(tried.out.find("opened"), std::string::npos) << tried.out;
    for (const std::string& f : files)
        EXPECT_NE(tried.out.find("refused 13 " + f + "\n"), std::string::npos) << f;
}

} // namespace
