// The end of a job in this process on alpha's own tables, against a real
// omega and nue: the finishing actions of a send job, the receive actions,
// the automatic copies, the mail notices through the mail program's
// stand-in and the message-waiting commands for the devad line.
#include <gtest/gtest.h>

#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "completion.h"
#include "datlib/dat_file.h"
#include "procs.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/pagelist.h"

namespace {

std::string failures;
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) failures += std::to_string(__LINE__) + ": " #cond "\n";                       \
    } while (0)

// The procedure log of the body's run (whole lines, unlike the ring).
bool logged(const std::string& what) {
    return sim::read_file("logbuch").find(what) != std::string::npos;
}

std::vector<std::string> files(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; i++)
            out.push_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// One labelled line of a notice.
std::string lab(const char* label, const std::string& value) {
    char line[256];
    snprintf(line, sizeof line, "%18s : %s\n", label, value.c_str());
    return line;
}

// A document of pages each holding a fax image (content type 0).
void make_pages(int topf, long faxid, int pages, const char* user = "hans") {
    std::vector<uint32_t> words(pages, 1u);
    char path[256];
    int ok = 0;
    write_inf(make_topf_inf_name(topf, faxid, user, path), words.data(), pages, &ok);
    for (int p = 1; p <= pages; p++)
        alphatest::write_file(make_topf_page_name(topf, faxid, user, p, 0, path),
                              "page " + std::to_string(p));
}

void put_user(const char* user, long actions, const char* mailadr = "", const char* voicenst = "") {
    a_user_rec u{};
    my_strncpy(u.userid, user, 10);
    my_strncpy(u.printid, "P1", 10);
    u.actions = static_cast<int>(actions);
    my_strncpy(u.mailadr, mailadr, 80);
    my_strncpy(u.voicenst, voicenst, 20);
    mvk_cryptpw(user, localhostname(), "pw", u.password);
    db_put_a_user_rec(&u);
}

a_s_rec_new put_job(long faxid, int pages = 2, const char* user = "hans") {
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& s = r.a_s_rec_new_u.v1;
    s.faxid = static_cast<int>(faxid);
    my_strncpy(s.userid, user, 10);
    s.seiten = static_cast<short>(pages);
    s.seitenok = 1;
    s.sollrepc = 3;
    s.nettype = 1;
    s.errstat = 2;
    s.timeout = static_cast<int>(jetzt() + 86400);
    my_strncpy(s.empfnr, "0891234", 30);
    my_strncpy(s.empftsi, "+49 89 1234", 20);
    my_strncpy(s.comment, "offer", 30);
    db_put_a_s_rec_new(&r);
    make_pages(0, faxid, pages, user);
    return r;
}

a_s_rec_v1 row(long faxid) {
    a_s_rec_new r{};
    char msg[256] = "";
    db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg);
    return r.a_s_rec_new_u.v1;
}

bool send_row_exists(long faxid) {
    s_long(SendFd, "FAXID", 1, faxid);
    return ReadKey(SendFd, 1, 0) == DAT_OK;
}

class Completion : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    CLIENT* o = nullptr;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        failures.clear();
        ASSERT_TRUE(inst.start_all(true));
        o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
        o_printer pr{};
        strcpy(pr.printid, "P1");
        strcpy(pr.piid, "pihost");
        strcpy(pr.lpfilter, "lpr");
        pr.typ = 1;
        bool_t* ok = o_put_printer_1(&pr, o);
        ASSERT_TRUE(ok && *ok);
        alphatest::copy_file(QX_MAILSEND, mailsend());
        ASSERT_EQ(chmod(mailsend().c_str(), 0755), 0);
    }
    void TearDown() override {
        if (o) qx_clnt_destroy(o);
        inst.teardown();
    }
    std::string mailsend() const { return inst.root + "/etc/mailsend"; }
    std::string spool() const { return inst.root + "/gamma/s"; }
    // Run n of the mail program: its arguments and its body.
    std::string mail(int n, const char* part) const {
        return sim::read_file(inst.root + "/etc/mail.out/" + std::to_string(n) + "/" + part);
    }
    int mails() const { return static_cast<int>(files(inst.root + "/etc/mail.out/*").size()); }
    void clear_mails() const {
        sim::remove_tree(inst.root + "/etc/mail.out");
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
    }
    bool put_line(const char* id, const char* host) const {
        o_faxl_new line{};
        line.vers = 1;
        strcpy(line.o_faxl_new_u.v1.lineid, id);
        strcpy(line.o_faxl_new_u.v1.thetaid, host);
        strcpy(line.o_faxl_new_u.v1.alphaid, "alphahost");
        short* put = o_put_faxl_new_1(&line, o);
        return put && *put == 0;
    }

    // The body runs in a child inside alpha's directory with the tables
    // open and the counters read.
    void run(const std::function<void()>& body) {
        std::string report = inst.root + "/failures";
        int rc = alphatest::with_tables(inst.root + "/alpha", [&] {
            logon = 1;
            alpha_logfile = fopen("logbuch", "w");
            init_nextXnr();
            init_login_list();
            init_config_cache();
            init_devad();
            runlevel = 5;
            omega_version = 13;
            serialize = 0;
            put_user("FAXADM", 0);
            body();
            alphatest::write_file(report, failures);
            return true;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sim::read_file(report), "");
    }
};

TEST_F(Completion, FinishedJobsArePrintedAndNoticedAsTheOwnerAsked) {
    run([&] {
        struct Case {
            const char* what;
            long actions;
            const char* mailadr;
            int errstat;
            bool print;
            const char* recipient;
        } cases[] = {
            {"sent: print and notice", (1 << 0) | (1 << 3), "hans@example.org", 5, true,
             "hans@example.org"},
            {"failed: notice with the error", 1 << 4, "", 4, false, "hans"},
            {"sent: the failure bits do nothing", (1 << 1) | (1 << 4), "", 5, false, nullptr},
            {"failed: the success bits do nothing", (1 << 0) | (1 << 3), "", 4, false, nullptr},
            {"a shell text stays one argument", 1 << 3, "x$(touch pwned)@y", 5, false,
             "x$(touch pwned)@y"},
        };
        long faxid = 10;
        for (const Case& c : cases) {
            clear_mails();
            put_user("hans", c.actions, c.mailadr);
            a_s_rec_new rec = put_job(++faxid);
            char log[256] = "";
            CHECK(set_finished_parameters(&rec, c.errstat, true, log, sizeof log) == 0);
            a_s_rec_v1 s = row(faxid);
            CHECK(s.errstat == c.errstat);
            CHECK(s.nextzeit == NEVER);
            CHECK((s.status & (1 << 6)) != 0);
            // The new-item flag for a failure only (bit 4 of STATUS not set).
            CHECK(((s.status & (1 << 30)) != 0) == (c.errstat != 5));
            std::vector<std::string> koms = files(spool() + "/*.kom");
            CHECK(koms.size() == (c.print ? 1u : 0u));
            if (c.print && koms.size() == 1) {
                CHECK(has(sim::read_file(koms[0]), "pihost\npi\nP1\n"));
                CHECK(logged("sf_aktion(hans, print) "));
                CHECK(!logged("error in a_print_dok"));
            }
            if (!c.recipient) {
                CHECK(mails() == 0);
                continue;
            }
            CHECK(mails() == 1);
            CHECK(mail(1, "arg1") == "-s");
            CHECK(mail(1, "arg2") == (c.errstat == 5 ? "a_mail_send" : "a_mail_send_error"));
            CHECK(mail(1, "arg3") == c.recipient);
            CHECK(files(inst.root + "/etc/mail.out/1/arg4").empty());
            std::string body = mail(1, "body");
            CHECK(has(body, "a_mail_from_qx alphahost\n\n"));
            CHECK(has(body, lab("a_mail_doknr", std::to_string(faxid))));
            CHECK(has(body, lab("u", "hans@alphahost")));
            CHECK(has(body, lab("a_mail_receiver", "0891234")));
            CHECK(has(body, lab("a_mail_receiver_tsi", "+49 89 1234")));
            CHECK(has(body, lab("a_mail_pages", "2")));
            if (c.errstat == 5) {
                CHECK(has(body, "\na_mail_send_ok\n"));
                CHECK(!has(body, "a_mail_errorstat"));
                CHECK(!has(body, "a_mail_pages_ok"));
            } else {
                CHECK(has(body, "\na_mail_send_error_occured\n"));
                CHECK(has(body, lab("a_mail_pages_ok", "1")));
                CHECK(has(body, lab("a_mail_errorstat", "4")));
                CHECK(has(body, lab("a_mail_errormsg", "ES_4")));
            }
            char text[128];
            snprintf(text, sizeof text, "sf_aktion (hans, mail->%s) ", c.recipient);
            CHECK(logged(text));
            CHECK(!logged("error in open_pipe") && !logged("error in close_pipe"));
        }
        // Nothing ran the text of the address.
        CHECK(access("pwned", F_OK) != 0);
        CHECK(access((inst.root + "/etc/pwned").c_str(), F_OK) != 0);
        CHECK(access((inst.root + "/pwned").c_str(), F_OK) != 0);
    });
}

TEST_F(Completion, MailFailuresAreLoggedAndTheJobStaysFinished) {
    run([&] {
        // An address that the mail program would take for an option.
        put_user("hans", 1 << 3, "-oQ/tmp/x");
        a_s_rec_new rec = put_job(20);
        char log[256] = "";
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        CHECK(mails() == 0);
        CHECK(logged("open_mail_pipe : illegal recipient \"-oQ/tmp/x\", not ok"));
        CHECK(logged("sf_aktion (hans, mail->-oQ/tmp/x) error in open_pipe"));
        CHECK(row(20).errstat == 5);

        // The mail program fails.
        alphatest::write_file(inst.root + "/etc/mailsend.status", "3\n");
        put_user("hans", 1 << 3, "hans@example.org");
        rec = put_job(21);
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        CHECK(mails() == 1);
        CHECK(logged("error in close_pipe : " + inst.root +
                     "/etc/mailsend -s \"a_mail_send\" \"hans@example.org\""));
        CHECK(row(21).errstat == 5);
        unlink((inst.root + "/etc/mailsend.status").c_str());

        // No mail program at all.
        clear_mails();
        unlink(mailsend().c_str());
        rec = put_job(22);
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        CHECK(logged("sf_aktion (hans, mail->hans@example.org) error in open_pipe"));
        CHECK(row(22).errstat == 5);
    });
}

TEST_F(Completion, ReceivedDocumentsGetTheirActionsAndCopies) {
    ASSERT_TRUE(inst.put_config("EMAILADD", "Questions: ext. 100"));
    ASSERT_TRUE(inst.put_config("REC_CP", "grete@alphahost"));
    run([&] {
        put_user("hans", (1 << 2) | (1 << 5));
        put_user("grete", 0);
        put_usrconf("FAXADM", "MAIL_SUBJE", "New fax");
        char subje[81] = "";
        CHECK(get_usrconf("FAXADM", "MAIL_SUBJE", subje) == 0 && strcmp(subje, "New fax") == 0);
        a_e_rec_new rec{};
        rec.vers = 1;
        a_e_rec_v1& e = rec.a_e_rec_new_u.v1;
        e.faxid = 7;
        strcpy(e.userid, "hans");
        e.seiten = 3;
        strcpy(e.absender, "+49301234");
        // A sender's text can hold anything a remote station sends.
        strcpy(e.abscomm, "Evil\nCorp\t$(id)");
        e.errstat = 5;
        db_put_a_e_rec(&rec);
        make_pages(1, 7, 3);
        a_user_rec u{};
        char msg[256] = "";
        CHECK(get_a_user("hans", &u, msg, sizeof msg));
        e_aktion(&rec, &u, "line L1");
        CHECK(mails() == 1);
        CHECK(mail(1, "arg1") == "-s");
        CHECK(mail(1, "arg2") == "New fax a_mail_sender : Evil Corp $(id), a_mail_pages : 3");
        CHECK(mail(1, "arg3") == "hans");
        std::string body = mail(1, "body");
        CHECK(has(body, "a_mail_from_qx alphahost\n\na_mail_received\n\nline L1\n\n"));
        CHECK(has(body, lab("a_mail_doknr", "7")));
        CHECK(has(body, lab("a_mail_sender", "Evil\nCorp\t$(id)")));
        CHECK(has(body, lab("a_mail_pages", "3") + "\nQuestions: ext. 100\n"));
        CHECK(logged("e_aktion (hans,mail->hans) "));
        CHECK(files(spool() + "/*.kom").size() == 1);
        CHECK(logged("e_aktion (hans,print) "));
        CHECK(!logged("error in a_print_dok"));

        // The automatic copy: a forward of a copy under a new number.
        CHECK(!forward_list_pending());
        CHECK(rec_cp(&rec, &u) == 1);
        CHECK(forward_list_pending());
        a_vert* job = forward_list_head();
        CHECK(job && job->topf == 1);
        if (job) {
            long nr = job->e.a_e_rec_new_u.v1.faxid;
            CHECK(nr != 7);
            CHECK((job->e.a_e_rec_new_u.v1.status & ((1 << 6) | (1 << 30))) ==
                  ((1 << 6) | (1 << 30)));
            char path[256];
            make_topf_log_name(1, nr, "hans", path);
            std::string copylog = sim::read_file(path);
            CHECK(has(copylog, "REC_CP : +49301234,Evil\nCorp\t$(id)\n"));
            CHECK(has(copylog, "  $a_copy_to:: grete@alphahost\n"));
            make_topf_inf_name(1, nr, "hans", path);
            CHECK(access(path, F_OK) == 0);
        }
    });
}

TEST_F(Completion, CopySettingsWithoutAnAtSignCopyNothing) {
    ASSERT_TRUE(inst.put_config("SEND_CP", "archive"));
    ASSERT_TRUE(inst.put_config("REC_CP", "archive"));
    run([&] {
        put_user("hans", 0);
        a_s_rec_new rec = put_job(30);
        long next = nextSnr;
        char log[256] = "";
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        CHECK(row(30).errstat == 5);
        CHECK(logged("syntax error in SEND_CP : archive"));
        CHECK(!forward_list_pending());
        CHECK(nextSnr == next);
        a_e_rec_new e{};
        e.vers = 1;
        e.a_e_rec_new_u.v1.faxid = 8;
        strcpy(e.a_e_rec_new_u.v1.userid, "hans");
        a_user_rec u{};
        CHECK(rec_cp(&e, &u) == 0);
        CHECK(logged("syntax error in REC_CP : archive"));
        CHECK(!forward_list_pending());
    });
}

TEST_F(Completion, MessageWaitingCommandsWaitForTheDevadLine) {
    run([&] {
        // No line "devad" in omega: the commands are dropped.
        put_user("hans", (1 << 6) | (1 << 9), "", "4711");
        a_s_rec_new rec = put_job(40);
        char log[256] = "";
        set_finished_parameters(&rec, 5, true, log, sizeof log);
        CHECK(devad_queue_count() == 0);
        CHECK(logged("send_devad (11 4711 s) : devad not defined, not ok"));
        CHECK(logged("search_devad : not found"));
    });
    ASSERT_TRUE(put_line("devad", "alphahost"));
    run([&] {
        put_user("hans", (1 << 6) | (1 << 9) | (1 << 7), "", "4711");
        a_s_rec_new rec = put_job(41);
        char log[256] = "";
        set_finished_parameters(&rec, 5, true, log, sizeof log);
        CHECK(logged("search_devad : devad@alphahost"));
        CHECK(devad_queue_count() == 2);
        // The same command again right after is queued once.
        CHECK(send_devad("13 4711 s") == 1);
        CHECK(devad_queue_count() == 2);
        // An extension that is not a number queues nothing.
        put_user("grete", 1 << 7, "", "47;reboot");
        rec = put_job(42, 1, "grete");
        set_finished_parameters(&rec, 4, true, log, sizeof log);
        CHECK(devad_queue_count() == 2);
        CHECK(logged("devad_command (47;reboot,f) : illegal extension, not ok"));

        // The line fetches them with the command request (action bit 32).
        auto fetch = [] {
            a_get_sendjob_ll_i in{};
            in.vers = 0;
            a_get_sendjob_ll_i_v0& q = in.a_get_sendjob_ll_i_u.v0;
            q.count = 1;
            q.request = 1;
            q.action = 32;
            strcpy(q.lineid, "devad");
            auto* out =
                static_cast<a_get_sendjob_ll_o*>(alpha::a_get_sendjob_ll_1_svc(&in, nullptr));
            std::string got;
            if (out && out->retcode == 0 && out->list && out->list->job.vers == 1)
                got = out->list->job.a_sendjob_u.v1.command;
            return got;
        };
        CHECK(fetch() == "11 4711 s");
        CHECK(logged("devad command request : 11 4711 s"));
        CHECK(fetch() == "13 4711 s");
        CHECK(fetch().empty());
        CHECK(devad_queue_count() == 0);
    });
}

TEST_F(Completion, AJobRoutedInAnswersItsOriginAndLeaves) {
    run([&] {
        a_s_rec_new rec = put_job(60, 2, ".routing");
        char path[256];
        uint32_t words[2] = {1u | BIT_ROUTE, 1u};
        int ok = 0;
        write_inf(make_topf_inf_name(0, 60, "", path), words, 2, &ok);
        RouteInfo info;
        info.origin = "hostA";
        info.user = "hans";
        info.source = 5;
        info.timeout = jetzt() + 3600;
        info.middle = {"", "", "", ""};
        CHECK(write_route_info(route_info_name(0, 60, "", path), info));
        char log[256] = "";
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        std::vector<std::string> koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) {
            std::string kom = sim::read_file(koms[0]);
            CHECK(kom.rfind("hostA\nalpha\n\nreply_dest\n", 0) == 0);
            // One page left: the route information.
            std::string base = koms[0].substr(0, koms[0].size() - 4);
            int n = 0;
            uint32_t spooled[INF_MAX_PAGES];
            read_inf((base + ".inf").c_str(), spooled, &n);
            CHECK(n == 1 && spooled[0] == BIT_ROUTE);
        }
        CHECK(!send_row_exists(60));
        CHECK(access(make_topf_inf_name(0, 60, "", path), F_OK) != 0);
        CHECK(access(make_topf_page_name(0, 60, "", 1, 0, path), F_OK) != 0);

        // A job of this host's own users has no route to answer.
        put_user("hans", 0);
        rec = put_job(61);
        CHECK(set_finished_parameters(&rec, 4, true, log, sizeof log) == 0);
        CHECK(send_row_exists(61));
        CHECK(files(spool() + "/*.kom").size() == 1);
    });
}

TEST_F(Completion, AJournalThatCannotBeWrittenGoesToTheProcedureLog) {
    run([&] {
        char path[256];
        make_topf_log_name(0, 50, "hans", path);
        mkdir(path, 0755); // the log's name is taken by a directory
        Topf_Log("$time 1: $a_dispatch.internal_send:", 0, "hans", 50);
        CHECK(logged(std::string("error appending to ") + path +
                     ": $time 1: $a_dispatch.internal_send:"));
        rmdir(path);
    });
}

} // namespace
