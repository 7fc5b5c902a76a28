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
#include "numbers.h"
#include "procs.h"
#include "routeinfo.h"
#include "sendjob.h"
#include "sendqueue.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/pagelist.h"

namespace {

using alphatest::files;
using alphatest::lines_of;

// Failed checks are gathered as text because the bodies run in a child process, where a gtest
// failure would not reach the parent's result. CHECK records and goes on, so a later line that
// indexes a list or follows a pointer needs its own guard, such as if (koms.size() == 1).
std::string failures;
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) failures += std::to_string(__LINE__) + ": " #cond "\n";                       \
    } while (0)

// The procedure log of the body's run (whole lines, unlike the ring).
bool logged(const std::string& what) {
    // The path is relative, so this works only inside a body given to run(), where alpha's
    // directory is the current one. The search covers the whole run: a match may come from an
    // earlier step, and a negated check covers all steps so far.
    return sim::read_file("logbuch").find(what) != std::string::npos;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// One labelled line of a notice.
std::string lab(const char* label, const std::string& value) {
    // The width 18 is a minimum, not a limit: "a_mail_doknr" (12 characters) gets six blanks in
    // front, while "a_mail_receiver_tsi" (19) is printed in full and shifts its colon by one.
    char line[256];
    snprintf(line, sizeof line, "%18s : %s\n", label, value.c_str());
    return line;
}

// A document of pages each holding a fax image (content type 0).
void make_pages(int topf, long faxid, int pages, const char* user = "hans") {
    // The index gets one word per page, each with the value 1, and then each page file gets a text
    // such as "page 2". Page numbers start at 1, index words at 0. The name functions fill the
    // shared path buffer, so each name is used up before the next is made.
    std::vector<uint32_t> words(pages, 1u);
    char path[256];
    int ok = 0;
    write_inf(make_topf_inf_name(topf, faxid, user, path), words.data(), pages, &ok);
    for (int p = 1; p <= pages; p++)
        alphatest::write_file(make_topf_page_name(topf, faxid, user, p, 0, path),
                              "page " + std::to_string(p));
}

// Stores a user whose printer is P1, the one SetUp registers with omega. Tests call it again for
// the same user id to change the actions or the address, and rely on the new record replacing the
// old one. The actions are a bit mask; the cases below show which bits act on which outcome.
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

// Stores a send job in the middle of its life together with its pages, and returns a copy of the
// record. A caller that changes the copy must store it again with db_put_a_s_rec_new before the
// tables show the change.
a_s_rec_new put_job(long faxid, int pages = 2, const char* user = "hans") {
    a_s_rec_new r{};
    r.vers = 1;
    a_s_rec_v1& s = r.a_s_rec_new_u.v1;
    s.faxid = static_cast<int>(faxid);
    my_strncpy(s.userid, user, 10);
    s.seiten = static_cast<short>(pages);
    // One page of two is done, so that a failure notice can show different numbers for
    // a_mail_pages (2) and a_mail_pages_ok (1).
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

// Reads the job from the table instead of using the caller's record, so the checks see what was
// really stored. The access is made as FAXADM, a user that run() creates before each body.
a_s_rec_v1 row(long faxid) {
    a_s_rec_new r{};
    char msg[256] = "";
    db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg);
    return r.a_s_rec_new_u.v1;
}

// Looks the job up by key without attaching it, for jobs that should have been deleted. The key
// field must be set before ReadKey uses it.
bool send_row_exists(long faxid) {
    s_long(SendFd, "FAXID", 1, faxid);
    return ReadKey(SendFd, 1, 0) == DAT_OK;
}

// Fixture with running servers in a directory tree of its own. SetUp and the put_ helpers act in
// the parent on omega's data; run() then forks a child that works on alpha's tables. Settings a
// body depends on are therefore made before run(), and a test that needs two states of omega calls
// run() twice.
class Completion : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    CLIENT* o = nullptr;

    void SetUp() override {
        // Writing to a mail program that has already ended would otherwise kill the process with
        // SIGPIPE. Ignored, the write fails with an error that the code can log. The setting is
        // inherited by the child of run().
        signal(SIGPIPE, SIG_IGN);
        failures.clear();
        ASSERT_TRUE(inst.start_all(true));
        o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
        // The print checks depend on this entry: a user's printid P1 leads to the host "pihost",
        // which must appear as the first line of the print order's control file.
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
        // TearDown also runs when an ASSERT in SetUp failed, so the client may still be null here.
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
    // Removing the whole tree also restarts the numbering, which is why tests can ask for mail(1,
    // ...) after each call. The spool is emptied as well, so that a count of .kom files covers one
    // case only.
    void clear_mails() const {
        sim::remove_tree(inst.root + "/etc/mail.out");
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
    }
    // Success needs both an answer from omega and the code 0 in it; a call that failed gives a
    // null pointer and counts as not stored.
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
        // The path is absolute because the child works in alpha's directory. This file is how the
        // text in failures gets from the child to the parent.
        std::string report = inst.root + "/failures";
        int rc = alphatest::with_tables(inst.root + "/alpha", [&] {
            logon = 1;
            // Mode "w" empties the log, so in a test with two runs the second cannot match lines
            // left by the first.
            alpha_logfile = fopen("logbuch", "w");
            init_nextXnr();
            init_login_list();
            init_config_cache();
            init_devad();
            SetupNumberAssignment();
            init_job_list();
            init_nexttime();
            init_pagetime();
            // The dispatcher's global state is set by hand: active, with a limit of 50, at run
            // level 5 and with no change of level pending, which pendingtime = NEVER expresses.
            dispatch_active = 1;
            dispatch_limit = 50;
            pendingrunlevel = 0;
            pendingtime = NEVER;
            runlevel = 5;
            omega_version = 13;
            serialize = 0;
            // row() and make_due() attach jobs as FAXADM, so this user has to exist before the
            // body starts.
            put_user("FAXADM", 0);
            body();
            // The procedure log goes to stderr only after a failed check, while the child still
            // has it at hand.
            if (!failures.empty()) fprintf(stderr, "%s", sim::read_file("logbuch").c_str());
            alphatest::write_file(report, failures);
            return true;
        });
        // Both checks are needed. A body that crashes before writing its report leaves no failure
        // text, and only the exit code shows it; a body that ends normally with failed checks
        // shows them, with their line numbers, in the second comparison.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sim::read_file(report), "");
    }
};

TEST_F(Completion, FinishedJobsArePrintedAndNoticedAsTheOwnerAsked) {
    run([&] {
        struct Case {
            const char* what;
            // Bits 0 and 3 act on a sent job, bits 1 and 4 belong to a failed one. The last case
            // sets bit 3 alone and gets a mail without a print, so bit 0 is the print and bit 3
            // the mail.
            long actions;
            // An empty address means that the notice goes to the user id itself: the second case
            // expects "hans" as recipient.
            const char* mailadr;
            int errstat;
            bool print;
            // A null recipient means that no mail may be sent at all.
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
        // The number is raised before each use, so the five cases run as jobs 11 to 15 and each
        // reads a row of its own.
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
            // Bit 6 is set for sent and failed jobs alike, together with NEVER as next time: the
            // job is finished either way.
            CHECK((s.status & (1 << 6)) != 0);
            // The new-item flag for a failure only (bit 4 of STATUS not set).
            CHECK(((s.status & (1 << 30)) != 0) == (c.errstat != 5));
            std::vector<std::string> koms = files(spool() + "/*.kom");
            CHECK(koms.size() == (c.print ? 1u : 0u));
            if (c.print && koms.size() == 1) {
                // The first three lines of the control file name the target host, the service
                // there and the printer.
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
            // The address in the last case contains a blank. Had it been split there, "pwned)@y"
            // would have arrived as a fourth argument.
            CHECK(files(inst.root + "/etc/mail.out/1/arg4").empty());
            std::string body = mail(1, "body");
            CHECK(has(body, "a_mail_from_qx alphahost\n\n"));
            CHECK(has(body, lab("a_mail_doknr", std::to_string(faxid))));
            CHECK(has(body, lab("u", "hans@alphahost")));
            CHECK(has(body, lab("a_mail_receiver", "0891234")));
            CHECK(has(body, lab("a_mail_receiver_tsi", "+49 89 1234")));
            CHECK(has(body, lab("a_mail_pages", "2")));
            // A success notice leaves out the error lines and the count of pages done. A failure
            // notice has them, with status 4 shown both as a number and as the message ES_4.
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
        // The check before this one looks in alpha's working directory. These two cover the other
        // directories where a command might have run and left its file.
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
        // The recipient is refused before the program is started, so there is no run to count. The
        // job is finished all the same, as the return value 0 and the stored status 5 show.
        CHECK(mails() == 0);
        CHECK(logged("open_mail_pipe : illegal recipient \"-oQ/tmp/x\", not ok"));
        CHECK(logged("sf_aktion (hans, mail->-oQ/tmp/x) error in open_pipe"));
        CHECK(row(20).errstat == 5);

        // The mail program fails.
        alphatest::write_file(inst.root + "/etc/mailsend.status", "3\n");
        put_user("hans", 1 << 3, "hans@example.org");
        rec = put_job(21);
        CHECK(set_finished_parameters(&rec, 5, true, log, sizeof log) == 0);
        // Here the program does start and takes the mail; its failure becomes known only when the
        // pipe is closed. That is why one mail is counted and the log names close_pipe, unlike the
        // other two parts of this test.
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
    // Configuration is stored before run(), because the child sets up its config cache at the
    // start, ahead of the body.
    ASSERT_TRUE(inst.put_config("EMAILADD", "Questions: ext. 100"));
    ASSERT_TRUE(inst.put_config("REC_CP", "grete@alphahost"));
    run([&] {
        // For received documents bits 2 and 5 are used; together they give the one print order and
        // the one mail checked below.
        put_user("hans", (1 << 2) | (1 << 5));
        put_user("grete", 0);
        // The setting is kept under FAXADM but applies to the mail for hans: "New fax" becomes the
        // start of the subject.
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
        // Received documents are kept under topf 1, send jobs under topf 0. The page count must
        // match e.seiten.
        make_pages(1, 7, 3);
        a_user_rec u{};
        char msg[256] = "";
        CHECK(get_a_user("hans", &u, msg, sizeof msg));
        e_aktion(&rec, &u, "line L1");
        CHECK(mails() == 1);
        CHECK(mail(1, "arg1") == "-s");
        // In the subject the line break and the tab of the sender's text are replaced by blanks,
        // since a line break there could end the header line. The $(id) arrives unchanged as plain
        // text. The body, checked below, keeps the text exactly as received.
        CHECK(mail(1, "arg2") == "New fax a_mail_sender : Evil Corp $(id), a_mail_pages : 3");
        CHECK(mail(1, "arg3") == "hans");
        std::string body = mail(1, "body");
        CHECK(has(body, "a_mail_from_qx alphahost\n\na_mail_received\n\nline L1\n\n"));
        CHECK(has(body, lab("a_mail_doknr", "7")));
        CHECK(has(body, lab("a_mail_sender", "Evil\nCorp\t$(id)")));
        // The EMAILADD text closes the notice, set off from the last labelled line by a blank
        // line.
        CHECK(has(body, lab("a_mail_pages", "3") + "\nQuestions: ext. 100\n"));
        CHECK(logged("e_aktion (hans,mail->hans) "));
        CHECK(files(spool() + "/*.kom").size() == 1);
        CHECK(logged("e_aktion (hans,print) "));
        CHECK(!logged("error in a_print_dok"));

        // The automatic copy: a forward of a copy under a new number.
        CHECK(!forward_list_pending());
        // The return value 1 means that one copy was queued. Nothing has been delivered yet: the
        // copy waits at the head of the forward list, which lets the test examine it there.
        CHECK(rec_cp(&rec, &u) == 1);
        CHECK(forward_list_pending());
        a_vert* job = forward_list_head();
        CHECK(job && job->topf == 1);
        if (job) {
            long nr = job->e.a_e_rec_new_u.v1.faxid;
            // The copy has a number of its own, so delivering or deleting it cannot touch document
            // 7.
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
        // Remembered to show that a refused setting does not use up a job number.
        long next = nextSnr;
        char log[256] = "";
        // The bad setting must not stop the job from finishing; it is only logged. rec_cp below
        // likewise returns 0 and queues nothing.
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
        // Two commands were due (bits 6 and 9), but without a line to fetch them they would stay
        // in the queue, so neither is kept.
        CHECK(devad_queue_count() == 0);
        CHECK(logged("send_devad (11 4711 s) : devad not defined, not ok"));
        CHECK(logged("search_devad : not found"));
    });
    // Stored between the two runs, so that the second body finds the line in omega where the first
    // one did not.
    ASSERT_TRUE(put_line("devad", "alphahost"));
    run([&] {
        // Bit 7 belongs to failed jobs. On success it adds nothing, so three bits give two
        // commands, "11 4711 s" and "13 4711 s".
        put_user("hans", (1 << 6) | (1 << 9) | (1 << 7), "", "4711");
        a_s_rec_new rec = put_job(41);
        char log[256] = "";
        set_finished_parameters(&rec, 5, true, log, sizeof log);
        CHECK(logged("search_devad : devad@alphahost"));
        CHECK(devad_queue_count() == 2);
        // The same command again right after is queued once.
        CHECK(send_devad("13 4711 s") == 1);
        // The repeated command is reported as accepted (1) although the queue does not grow.
        CHECK(devad_queue_count() == 2);
        // An extension that is not a number queues nothing.
        put_user("grete", 1 << 7, "", "47;reboot");
        // Status 4 brings bit 7 into play, and the "f" in the log entry stands where the
        // successful job had "s". The extension "47;reboot" is refused as a whole; its leading
        // digits are not used.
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
            // The service function is called directly, without a network in between, and the null
            // argument takes the place of the request. An answer without a version 1 job makes
            // fetch() return an empty string.
            auto* out =
                static_cast<a_get_sendjob_ll_o*>(alpha::a_get_sendjob_ll_1_svc(&in, nullptr));
            std::string got;
            if (out && out->retcode == 0 && out->list && out->list->job.vers == 1)
                got = out->list->job.a_sendjob_u.v1.command;
            return got;
        };
        // Commands come out in the order they were queued, and each fetch removes one, so the
        // third finds nothing and the queue is empty.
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
        // The first page carries BIT_ROUTE besides its image, which marks the job as one that came
        // from another server. This index replaces the plain one written by put_job, so it has to
        // be written afterwards.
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
            // rfind with position 0 tests for a prefix: the control file must start with the
            // origin host, the service, an empty line and the reply_dest order.
            CHECK(kom.rfind("hostA\nalpha\n\nreply_dest\n", 0) == 0);
            // One page left: the route information.
            std::string base = koms[0].substr(0, koms[0].size() - 4);
            // The index lies beside the control file under the same base name, found by cutting
            // off the four characters of ".kom". The image bit is gone from the one word left, so
            // the fax itself does not travel back.
            int n = 0;
            uint32_t spooled[INF_MAX_PAGES];
            read_inf((base + ".inf").c_str(), spooled, &n);
            CHECK(n == 1 && spooled[0] == BIT_ROUTE);
        }
        // A routed job is only a guest here: once the answer is in the spool, its row, index and
        // pages are all removed.
        CHECK(!send_row_exists(60));
        CHECK(access(make_topf_inf_name(0, 60, "", path), F_OK) != 0);
        CHECK(access(make_topf_page_name(0, 60, "", 1, 0, path), F_OK) != 0);

        // A job of this host's own users has no route to answer.
        put_user("hans", 0);
        rec = put_job(61);
        CHECK(set_finished_parameters(&rec, 4, true, log, sizeof log) == 0);
        CHECK(send_row_exists(61));
        // Still one: the control file from job 60. Job 61 keeps its row and sends no answer.
        CHECK(files(spool() + "/*.kom").size() == 1);
    });
}

TEST_F(Completion, AJournalThatCannotBeWrittenGoesToTheProcedureLog) {
    run([&] {
        char path[256];
        make_topf_log_name(0, 50, "hans", path);
        mkdir(path, 0755); // the log's name is taken by a directory
        // A directory cannot be opened for appending, whatever rights the process has, so the
        // write fails even for root. The full text of the entry must then appear in the procedure
        // log together with the path.
        Topf_Log("$time 1: $a_dispatch.internal_send:", 0, "hans", 50);
        CHECK(logged(std::string("error appending to ") + path +
                     ": $time 1: $a_dispatch.internal_send:"));
        rmdir(path);
    });
}

// ---- routing, forwarding and internal delivery -------------------------------

// The destination numbers and routes of the routing tests: zone 7 with a
// first and a second route, zone 8 without any, internal numbers "V1...".
const std::pair<const char*, const char*> routing_config[] = {
    {"DEST0", "FAX:A07,7"}, {"DEST1", "FAX:A08,8"}, {"DEST2", "FAX:A0999,-3"},
    {"ROUTE7", "host2"},    {"ROUTE7A", "host3"},   {"SPECDIAL1", "A0999=V1"},
};

// Adds the routing tables to the running installation. Worked example: the dialled 0701234 becomes
// A0701234, matches A07 and lies in zone 7, so host2 is tried first and host3 next. 0999123
// becomes A0999123 in the refused zone -3, but SPECDIAL1 turns A0999 into V1, giving the internal
// number V1123.
class Routing : public Completion {
  protected:
    void SetUp() override {
        // The base class starts the servers, which must be up before settings and users can be
        // stored in them.
        Completion::SetUp();
        for (auto [name, value] : routing_config)
            ASSERT_TRUE(inst.put_config(name, value)) << name;
        // Jobs are routed to the user .routing of the other host, so both hosts get one.
        for (const char* host : {"host2", "host3"})
            ASSERT_TRUE(inst.put_o_user(host, ".routing"));
    }
    // Assigns an internal number to a user on a host. The number is given without the V, as in
    // "1123" for V1123.
    bool put_route(const char* id, const char* number, const char* host, const char* user) const {
        o_route r{};
        strcpy(r.routeid, id);
        strcpy(r.absender, number);
        strcpy(r.alphaid, host);
        strcpy(r.userid, user);
        bool_t* ok = o_put_route_1(&r, o);
        return ok && *ok;
    }
};

// A waiting job, due now.
a_s_rec_new due_job(long faxid, const char* number, const char* user = "hans", int status = 0,
                    int pages = 2) {
    // Builds on put_job and then resets it to a job not yet tried: no pages done, status 0 and an
    // empty empftsi, so that a value found there later must come from the delivery. The time 10
    // seconds back makes the next TriggerSendJobs pick it up.
    a_s_rec_new r = put_job(faxid, pages, user);
    a_s_rec_v1& s = r.a_s_rec_new_u.v1;
    s.errstat = 0;
    s.seitenok = 0;
    s.empftsi[0] = '\0';
    s.status = status;
    s.nextzeit = static_cast<int>(jetzt() - 10);
    my_strncpy(s.empfnr, number, 30);
    db_put_a_s_rec_new(&r);
    return r;
}

// Its NEXTZEIT has come.
void make_due(long faxid) {
    a_s_rec_new r{};
    char msg[256] = "";
    db_attach_s_rec(faxid, "FAXADM", &r, msg, sizeof msg);
    // Moving the time back replaces waiting for a timeout. The record is read first, so the status
    // reached by the routing so far is kept.
    r.a_s_rec_new_u.v1.nextzeit = static_cast<int>(jetzt() - 1);
    db_put_a_s_rec_new(&r);
}

std::string job_log(long faxid) {
    char path[256];
    return sim::read_file(make_topf_log_name(0, faxid, "", path));
}

// The code under test reads the clock a little later than the test does, so times may differ by up
// to 5 seconds.
bool about(long t, long expected) {
    return t >= expected - 5 && t <= expected + 5;
}

// Makes a job look as if another server had routed it here. Must follow due_job, which writes a
// plain index for the same job and would wipe out the BIT_ROUTE set here.
void route_info(long faxid, const char* origin, long timeout) {
    char path[256];
    uint32_t words[2] = {1u | BIT_ROUTE, 1u};
    int ok = 0;
    write_inf(make_topf_inf_name(0, faxid, "", path), words, 2, &ok);
    RouteInfo info;
    info.origin = origin;
    info.user = "hans";
    info.source = 5;
    info.timeout = timeout;
    info.middle = {"", "", "", ""};
    write_route_info(route_info_name(0, faxid, "", path), info);
}

TEST_F(Routing, AZoneWithRoutesGoesToTheOtherServersAndThenToTheLines) {
    run([&] {
        put_user("hans", 0);
        due_job(70, "0701234");
        long now = jetzt();
        TriggerSendJobs(now);
        a_s_rec_v1 s = row(70);
        // The status shows the stage: 12 after the first route, 15 after the second, 16 when the
        // job falls back to this server's lines, and 17 when there was no route at all. The next
        // time checked below is 3600 + 2 * 1800 + 3600 = 10800 seconds ahead.
        CHECK(s.errstat == 12);
        // Two pages: 3600 s and 1800 s a page, then the hour of grace.
        CHECK(about(s.nextzeit, now + 3600 + 2 * 1800 + 3600));
        std::string j = job_log(70);
        CHECK(has(j, ": $a_dispatch.cooked_phonenumber:: 0701234 => A0701234\n"));
        CHECK(has(j, ": $a_dispatch.routed_to:: .routing@host2\n"));
        CHECK(has(j, "  $a_dispatch.timeout:: $time "));
        CHECK(logged("(S,70) : routed to .routing@host2, "));
        // The copy travels to host2 as a forward set with its control file.
        CHECK(forward_list_pending());
        // The first pass writes the set into the spool; a second one is made before the list is
        // expected to be empty.
        HandleForwarding();
        std::vector<std::string> koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) {
            std::vector<std::string> l = lines_of(sim::read_file(koms[0]));
            // The first line is the target host, the fourth the order "weiter".
            CHECK(l.size() > 4 && l[0] == "host2" && l[1] == "alpha" && l[3] == "weiter");
        }
        HandleForwarding();
        CHECK(!forward_list_pending());

        // No answer in time: the second route.
        make_due(70);
        TriggerSendJobs(jetzt());
        CHECK(row(70).errstat == 15);
        j = job_log(70);
        CHECK(has(j, ": $a_dispatch.route1_timeout:\n"));
        CHECK(has(j, ": $a_dispatch.routed_to:: .routing@host3\n"));
        while (forward_list_pending())
            HandleForwarding();
        // And again: this server's own lines send it.
        make_due(70);
        TriggerSendJobs(jetzt());
        s = row(70);
        CHECK(s.errstat == 16);
        // A job with ready set is offered to the lines. It is not finished, so its next time is
        // not NEVER.
        CHECK(s.ready);
        CHECK(has(job_log(70), ": $a_dispatch.route2_timeout:\n"));
        CHECK(has(job_log(70), ": $a_dispatch.send_directly:: alphahost\n"));
        CHECK(logged("(S,70) : route2 timeout, send directly, "));
    });
}

TEST_F(Routing, ZonesWithoutRoutesAndJobsThatMustNotBeRouted) {
    run([&] {
        put_user("hans", 0);
        due_job(80, "0801234");
        // Status bit 5 forbids routing. Job 71 lies in zone 7, which has two routes, yet goes
        // straight to the lines and keeps status 0.
        due_job(71, "0701234", "hans", 1 << 5);
        TriggerSendJobs(jetzt());
        a_s_rec_v1 s = row(80);
        CHECK(s.errstat == 17 && s.ready);
        CHECK(logged("(S,80) : route1 undef, route2 undef, send directly, "));
        s = row(71);
        CHECK(s.errstat == 0 && s.ready);
        CHECK(logged("(S,71) : skip routing, "));
        CHECK(has(job_log(71), ": $a_dispatch.skip_routing:\n"));
        CHECK(!forward_list_pending());
    });
    // With ROUTEFORCE the fallback to the own lines is closed, so the same situation as for job 80
    // now ends in status 4 instead of 17.
    ASSERT_TRUE(inst.put_config("ROUTEFORCE", "yes"));
    run([&] {
        put_user("hans", 0);
        due_job(81, "0801234");
        TriggerSendJobs(jetzt());
        a_s_rec_v1 s = row(81);
        CHECK(s.errstat == 4 && !s.ready && s.nextzeit == NEVER);
        CHECK(has(job_log(81), ": $a_dispatch.no_direct_retry:\n"));
        CHECK(logged("(S,81) : route1 undef, route2 undef, no direct retry, "));
    });
}

TEST_F(Routing, TemporaryJobsPassedOnLeaveAndRoutesBackAreCycles) {
    run([&] {
        // Routed here from hostA; host2 takes it on for its routing user.
        due_job(74, "0701234", ".routing");
        // The deadline two hours ahead keeps this job in time to be routed; job 76 below has one
        // that has just passed.
        route_info(74, "hostA", jetzt() + 7200);
        // Routed here from host2: going back there is a cycle, host3 takes it.
        due_job(75, "0701234", ".routing");
        route_info(75, "host2", jetzt() + 7200);
        TriggerSendJobs(jetzt());
        char path[256];
        for (long faxid : {74L, 75L}) {
            a_s_rec_v1 s = row(faxid);
            // Status 4 is no failed delivery here. The next server has taken the job over, so the
            // temporary job on this one is cancelled and its files deleted, while the forward list
            // holds the copy.
            CHECK(s.errstat == 4 && s.nextzeit == NEVER && (s.status & (1 << 6)));
            CHECK(access(make_topf_inf_name(0, faxid, "", path), F_OK) != 0);
        }
        CHECK(logged("(S,74) : routed to .routing@host2, cancel temp job, delete temporary "));
        CHECK(logged("(S,75) : route1 invalid, routed to .routing@host3, cancel temp job, "));
        // Two forwards: to host2 for job 74, to host3 for job 75.
        int passes = 0;
        // The limit of 10 passes turns a list that never empties into a failed check instead of an
        // endless loop.
        while (forward_list_pending() && passes < 10) {
            HandleForwarding();
            passes++;
        }
        std::vector<std::string> koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 2);
        // Past the deadline the job is cancelled, never routed, and the
        // origin is told.
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
        due_job(76, "0701234", ".routing");
        route_info(76, "hostA", jetzt() - 1);
        TriggerSendJobs(jetzt());
        CHECK(!forward_list_pending());
        CHECK(!send_row_exists(76));
        koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) {
            std::string kom = sim::read_file(koms[0]);
            CHECK(kom.rfind("hostA\nalpha\n\nreply_dest\n", 0) == 0);
            std::string base = koms[0].substr(0, koms[0].size() - 4);
            // The timeout is also recorded in the log that travels with the answer, so the origin
            // can see why its job was not sent.
            CHECK(has(sim::read_file(base + ".log"), ": $a_dispatch.route_timeout:\n"));
        }
    });
}

TEST_F(Routing, AForwardServesOneTargetAPassAndTheLastLocalOneKeepsTheCopy) {
    ASSERT_TRUE(inst.put_config("INT_PREFIX", "00"));
    run([&] {
        put_user("c", 0);
        a_p_rec p{};
        p.faxid = 90;
        strcpy(p.userid, "hans");
        p.seiten = 1;
        make_pages(2, 90, 1);
        // Allocated with calloc so that unused fields are zero. After add_a_verteiler the test
        // does not free or use the entry again.
        auto* v = static_cast<a_vert*>(calloc(1, sizeof(a_vert)));
        v->topf = 2;
        v->p = p;
        // The local target is added first but served last: after two passes both sets for h1 are
        // in the spool.
        add_to_verteiler(&v->list, localhostname(), "c");
        add_to_verteiler(&v->list, "h1", "b");
        add_to_verteiler(&v->list, "h1", "a");
        // The two cursors are set after the last add_to_verteiler, because that call gets the
        // address of v->list and may give it a new head.
        v->host = v->list;
        v->member = v->list->users;
        add_a_verteiler(v);
        char path[256];
        // Three targets need three passes, and a fourth clears the finished entry. The list must
        // therefore still be pending at the start of each of the four.
        for (int pass = 1; pass <= 4; pass++) {
            CHECK(forward_list_pending());
            HandleForwarding();
            if (pass == 2) CHECK(files(spool() + "/*.kom").size() == 2);
        }
        CHECK(!forward_list_pending());
        CHECK(logged("HandleForwarding (P,90->a@h1) : s,"));
        CHECK(logged("HandleForwarding (P,90->b@h1) : s,"));
        // The last target is on this host, so nothing is copied: c gets the document under its old
        // number 90. For the two h1 targets the log shows a set in the spool ("s,") instead.
        CHECK(logged("HandleForwarding (P,90->c@alphahost) : P,90"));
        // c took the copy over: its row, and the files where they were.
        a_p_rec got{};
        char msg[256] = "";
        CHECK(get_p_doc_new("c", 90, &got, msg, sizeof msg) == 0);
        CHECK(access(make_topf_inf_name(2, 90, "", path), F_OK) == 0);
        CHECK(access(make_topf_page_name(2, 90, "", 1, 0, path), F_OK) == 0);

        // A send job for the routing user of another server: its number
        // in the form the other server maps again.
        a_s_rec_new job = put_job(91, 1);
        job.a_s_rec_new_u.v1.errstat = 0;
        // With INT_PREFIX "00" the number 0049301 is written as +49301. The plus form does not
        // depend on this host's dialling prefix.
        my_strncpy(job.a_s_rec_new_u.v1.empfnr, "0049301", 30);
        v = static_cast<a_vert*>(calloc(1, sizeof(a_vert)));
        v->topf = 0;
        v->s = job;
        add_to_verteiler(&v->list, "h1", ".routing");
        v->host = v->list;
        v->member = v->list->users;
        add_a_verteiler(v);
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
        HandleForwarding();
        std::vector<std::string> koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) CHECK(has(sim::read_file(koms[0]), "+49301"));
        if (koms.size() == 1) CHECK(!has(sim::read_file(koms[0]), "0049301"));
        HandleForwarding();
        CHECK(!forward_list_pending());
        // The source copy is gone with the last target.
        CHECK(access(make_topf_inf_name(0, 91, "", path), F_OK) != 0);

        // A control file that cannot be made takes the copy with it.
        job = put_job(92, 1);
        v = static_cast<a_vert*>(calloc(1, sizeof(a_vert)));
        v->topf = 0;
        v->s = job;
        add_to_verteiler(&v->list, "h1", "x");
        v->host = v->list;
        v->member = v->list->users;
        add_a_verteiler(v);
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
        // A directory of that name in alpha's working directory makes creating the control file
        // fail. It is removed right after the pass, so later passes can create the file again.
        mkdir("tmp.kom", 0755);
        HandleForwarding();
        rmdir("tmp.kom");
        CHECK(logged("error creating file \"tmp.kom\""));
        // The pages and index already copied for this target must go too: a set without its
        // control file would stay in the spool.
        CHECK(files(spool() + "/*").empty());
        while (forward_list_pending())
            HandleForwarding();
    });
}

TEST_F(Routing, InternalNumbersAreDeliveredThroughTheSpool) {
    ASSERT_TRUE(put_route("r1", "1123", "alphahost", "grete"));
    ASSERT_TRUE(put_route("r2", "1124", "host2", "otto"));
    run([&] {
        put_user("hans", 0);
        put_user("grete", 0);
        // The two TSI texts come back in different places: "Sales" as the empftsi of the sender's
        // job, "Hans Fax" in the control file for the receiver.
        put_usrconf("grete", "TSI", "Sales");
        put_usrconf("hans", "TSI", "Hans Fax");
        // The number dialled lies in a refused zone; mapped to "V1123" it
        // names a user of the system and is delivered all the same.
        CHECK(zone_of(1, "A0999123") == -3);
        // The status 0x180 (bits 7 and 8) is chosen to be recognised in the control file. There it
        // appears as 1c0, which is 0x180 plus 0x40, the bit 6 of a finished job.
        due_job(100, "0999123", "hans", 0x180);
        long now = jetzt();
        TriggerSendJobs(now);
        a_s_rec_v1 s = row(100);
        CHECK(s.errstat == 5 && (s.status & (1 << 6)) && s.nextzeit == NEVER);
        CHECK(strcmp(s.empftsi, "Sales") == 0);
        // Delivery is complete in one step: both pages count as sent and one attempt is used up.
        CHECK(s.seitenok == 2 && s.istrepc == 1);
        CHECK(has(job_log(100), ": $a_dispatch.internal_send:\n"));
        std::vector<std::string> koms = files(spool() + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) {
            std::vector<std::string> l = lines_of(sim::read_file(koms[0]));
            // Twelve lines have fixed contents and are compared one by one; the thirteenth is the
            // time and is compared with some tolerance.
            CHECK(l.size() == 13);
            if (l.size() == 13) {
                std::vector<std::string> want = {
                    "alphahost",          "alpha",    "",  "empfang", "", "1c0", "5", "2",
                    "<<< hans@alphahost", "Hans Fax", "0", "1123"};
                for (size_t i = 0; i < want.size(); i++)
                    CHECK(l[i] == want[i]);
                CHECK(about(atol(l[12].c_str()), now));
            }
            std::string base = koms[0].substr(0, koms[0].size() - 4);
            uint32_t words[INF_MAX_PAGES];
            int n = 0;
            read_inf((base + ".inf").c_str(), words, &n);
            CHECK(n == 2);
            std::vector<std::string> log = lines_of(sim::read_file(base + ".log"));
            CHECK(log.size() == 1 && has(log[0], ": $a_dispatch.internal_send"));
        }
        CHECK(logged("SendInternal (1123) : "));

        // A user on another server: the number in angle brackets.
        due_job(101, "0999124");
        TriggerSendJobs(jetzt());
        // The receiver otto lives on host2, so the job shows the number 1124 instead of a TSI
        // text.
        CHECK(row(101).errstat == 5 && strcmp(row(101).empftsi, "<1124>") == 0);
        CHECK(files(spool() + "/*.kom").size() == 2);

        // No route: cancelled, nothing in the spool.
        for (const std::string& f : files(spool() + "/*"))
            unlink(f.c_str());
        // 0999125 maps to 1125, for which no route was stored. Asking again would not help, so the
        // job ends at once with status 4.
        due_job(102, "0999125");
        TriggerSendJobs(jetzt());
        CHECK(row(102).errstat == 4);
        CHECK(has(job_log(102), ": $a_dispatch.internal_send_failed:\n"));
        CHECK(files(spool() + "/*").empty());

        // A control file that cannot be made: cancelled, the spool empty.
        long next = Nue_Nr() + 1;
        char dir[256], name[128];
        topf_pfad(dir, 3);
        a_long2fn(3, next, name);
        // Nue_Nr() has just drawn a number, so the next delivery will get the one after it. A
        // directory under the temporary name for that number blocks the control file.
        std::string blocked = std::string(dir) + name + ".tmp";
        mkdir(blocked.c_str(), 0755);
        due_job(103, "0999123");
        TriggerSendJobs(jetzt());
        rmdir(blocked.c_str());
        CHECK(row(103).errstat == 4);
        CHECK(logged("cannot create "));
        CHECK(files(spool() + "/*").empty());
    });
}

TEST_F(Routing, WithoutNueAndOmegaJobsWaitInsteadOfBeingCancelled) {
    ASSERT_TRUE(put_route("r1", "1123", "alphahost", "grete"));
    // Stopped before the run, so the body cannot draw a number for the delivery. This is a passing
    // fault, unlike a missing route, and calls for a retry.
    inst.nue.stop();
    run([&] {
        put_user("hans", 0);
        a_s_rec_new r = due_job(104, "0999123");
        // Lowers the limit from the 3 set by put_job to 2, so that the second pass already reaches
        // it.
        r.a_s_rec_new_u.v1.sollrepc = 2;
        db_put_a_s_rec_new(&r);
        TriggerSendJobs(jetzt());
        a_s_rec_v1 s = row(104);
        // One attempt a pass, the next one later.
        CHECK(s.errstat == 1 && s.istrepc == 1 && s.nextzeit > jetzt());
        CHECK(has(job_log(104), ": $a_dispatch.internal_send_failed:\n"));
        CHECK(logged("SendInternal (1123) : nue error, "));
        make_due(104);
        TriggerSendJobs(jetzt());
        s = row(104);
        // The attempts made (2) now equal the attempts allowed (2), so status 3 ends the job.
        // After the first pass, with 1 of 2 used, it was status 1 with a later time.
        CHECK(s.errstat == 3 && s.istrepc == 2 && s.nextzeit == NEVER);
        CHECK(files(spool() + "/*").empty());
    });
    inst.stop_omega();
    run([&] {
        put_user("hans", 0);
        due_job(77, "0701234");
        long now = jetzt();
        TriggerSendJobs(now);
        a_s_rec_v1 s = row(77);
        // Without omega no route can be decided, so the job is left as it was: no status, no
        // finished bit, only a new time one minute ahead. It is tried again rather than lost.
        CHECK(s.errstat == 0 && !(s.status & (1 << 6)));
        CHECK(about(s.nextzeit, now + 60));
        CHECK(logged("deferred (omega unreachable), "));
    });
}

} // namespace
