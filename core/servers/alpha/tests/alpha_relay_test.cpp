// The directory procedures, print jobs and forwards in this process on
// alpha's own tables and store, against a real omega and nue (and, for the
// conversions, an omega of compatibility 6 standing in).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alpha_env.h"
#include "base/qxutil.h"
#include "datlib/dat_file.h"
#include "procs.h"
#include "routeinfo.h"
#include "server.h"
#include "stdenv/dbopen.h"
#include "stdenv/mvk_crypt.h"
#include "stdenv/pagelist.h"

namespace {

// Failed conditions of a body, one line each. The body runs in a child process, where gtest's own
// bookkeeping would be lost to the parent, so the text is written to a report file and the parent
// expects that file to be empty.
std::string failures;
// Records the line and the condition and goes on, unlike an ASSERT. Whatever must not run after a
// failed condition, such as following a null pointer or indexing a short vector, needs its own
// guard next to it.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) failures += std::to_string(__LINE__) + ": " #cond "\n";                       \
    } while (0)

// Puts the ring of log lines back in order, oldest first. kzg.count is used as a running total and
// line i sits in slot i % KZG_SLOTS, so at most the last KZG_SLOTS lines can be read.
std::string recent_log() {
    std::string text;
    // With count at KZG_SLOTS + 3 the loop starts at 3, the oldest line not yet overwritten. While
    // the ring is not yet full the difference is negative, and max keeps the start at 0.
    for (long i = std::max(0L, kzg.count - KZG_SLOTS); i < kzg.count; i++)
        text += std::string(kzg.lines[i % KZG_SLOTS]) + "\n";
    return text;
}
// Searches the joined recent lines, not just those of the last call. As each line is closed with a
// newline, a text ending in \n also demands that nothing follows it on its line.
bool logged(const std::string& what) {
    return recent_log().find(what) != std::string::npos;
}

using alphatest::files;
using alphatest::lines_of;

// A request as if it came from another host, without a login there.
struct Outsider {
    sockaddr_in addr{};
    SVCXPRT xprt{};
    svc_req req{};
    Outsider() {
        addr.sin_family = AF_INET;
        // This address belongs to a range reserved for documentation, so it is never this host.
        addr.sin_addr.s_addr = inet_addr("192.0.2.7");
        // xprt points at addr and req at xprt, both inside this object. A copy would still point
        // into the original, so pass &outside.req and keep the object alive during the call.
        xprt.xp_rtaddr.buf = &addr;
        xprt.xp_rtaddr.len = sizeof addr;
        xprt.xp_rtaddr.maxlen = sizeof addr;
        req.rq_xprt = &xprt;
    }
};

// Enters a user with the password "pw", encrypted with the user's name and this host's name. The
// record goes into the tables now open, so it is called from within a body.
void add_user(const char* user) {
    a_user_rec u{};
    my_strncpy(u.userid, user, 10);
    mvk_cryptpw(user, localhostname(), "pw", u.password);
    db_put_a_user_rec(&u);
}

// A document of pages each holding a fax image (content type 0).
void make_pages(int topf, long faxid, int pages) {
    // One word per page, each 1: the content type 0 in a form that the tests can find again in the
    // .inf of a print job.
    std::vector<uint32_t> words(pages, 1u);
    char path[256];
    int ok = 0;
    write_inf(make_topf_inf_name(topf, faxid, "hans", path), words.data(), pages, &ok);
    // Pages count from 1 and each file holds its own number, so a test can tell from the text
    // which page was copied where. The names are built for the owner hans.
    for (int p = 1; p <= pages; p++)
        alphatest::write_file(make_topf_page_name(topf, faxid, "hans", p, 0, path),
                              "page " + std::to_string(p));
}

class Relay : public ::testing::Test {
  protected:
    alphatest::Installation inst;
    // A direct connection to omega, past alpha's procedures. Tests use it to stop omega or to ask
    // it what it really holds, also from the child.
    CLIENT* o = nullptr;

    void SetUp() override {
        // Writing to a connection whose server has gone would otherwise end the process with
        // SIGPIPE instead of returning an error that the code can handle.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(inst.start_all(true));
        o = qx_clnt_create("127.0.0.1", OMEGA_PROG_BASE, 1);
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp gave up before the client was made; o is then
        // still null.
        if (o) qx_clnt_destroy(o);
        inst.teardown();
    }
    // An ASSERT in a helper leaves the helper, not the test: the test is marked as failed but goes
    // on with its next line.
    void omega_user(const char* host, const char* user) {
        ASSERT_TRUE(inst.put_o_user(host, user)) << user;
    }
    void omega_member(const char* group, const char* host, const char* user) {
        ASSERT_TRUE(inst.put_o_member(group, host, user));
    }
    // omega's own log, read by the parent once the child is done. It shows what really arrived
    // there, which alpha's answers and log lines cannot prove.
    std::string omega_log() const { return sim::read_file(inst.root + "/omega/logbuch"); }

    // The body runs in a child inside alpha's directory with the tables
    // open, the counters read and the users hans, grete and FAXADM.
    void run(const std::function<void()>& body) {
        std::string report = inst.root + "/failures";
        int rc = alphatest::with_tables(inst.root + "/alpha", [&] {
            init_nextXnr();
            init_login_list();
            runlevel = 5;
            omega_version = 13;
            for (const char* u : {"hans", "grete", "FAXADM"})
                add_user(u);
            body();
            // A body may leave early with return. That ends only the body, so the failures
            // gathered up to then are still written here.
            alphatest::write_file(report, failures);
            return true;
        });
        // The exit status is checked as well as the report, since a child that dies inside the
        // body never gets as far as writing its failures.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sim::read_file(report), "");
    }
};

TEST_F(Relay, PhoneBooksAreThisHostsAndIdsAreChecked) {
    omega_user("alphahost", "hans");
    run([&] {
        // A private book of hans at this host.
        o_put_tebu_i put{};
        // The request names another host on purpose. alpha must put its own name in its place
        // before the request goes on, as the book belongs to hans at alphahost.
        strcpy(put.userh, "otherhost");
        strcpy(put.useru, "hans");
        strcpy(put.rec.tbuchid, "TB1");
        strcpy(put.rec.ownerh, "alphahost");
        strcpy(put.rec.owneru, "hans");
        put.rec.perms[0] = PERM_READ;
        // nullptr stands for a call made in this process without a transport. The caller rule that
        // turns the Outsider away below lets it pass.
        CHECK(*static_cast<bool_t*>(alpha::a_put_tebu_1_svc(&put, nullptr)));
        // Asked for another host, the answer is this host's.
        o_get_tebu_ll_i ll{};
        strcpy(ll.userh, "otherhost");
        strcpy(ll.useru, "hans");
        auto* list = static_cast<o_get_tebu_ll_o*>(alpha::a_get_tebu_ll_1_svc(&ll, nullptr));
        CHECK(list->count == 1 && list->list && strcmp(list->list->rec.tbuchid, "TB1") == 0);
        // The log names alphahost although the request said otherhost: the host was replaced
        // before the query was made and logged.
        CHECK(logged("a_get_tebu_ll (hans@alphahost) : 1 entries"));
        o_get_tebu_i one{};
        strcpy(one.userh, "otherhost");
        strcpy(one.useru, "hans");
        strcpy(one.tbuchid, "TB1");
        auto* book = static_cast<o_tebu*>(alpha::a_get_tebu_1_svc(&one, nullptr));
        CHECK(strcmp(book->tbuchid, "TB1") == 0);
        CHECK(logged("a_get_tebu (TB1) : ok"));
        // An id that is not an identifier never reaches omega.
        strcpy(put.rec.tbuchid, "T/B");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_tebu_1_svc(&put, nullptr)));
        CHECK(logged("a_put_tebu (T/B) : illegal id, not ok"));
        o_tele tele{};
        strcpy(tele.telid, "a b");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_tele_1_svc(&tele, nullptr)));
        // Writes from another host act only for a user logged in there.
        Outsider outside;
        // A fresh id: TB1 is already in omega's log from the accepted write, so only a name not
        // used before can show there that this write was held back.
        strcpy(put.rec.tbuchid, "TB2");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_tebu_1_svc(&put, &outside.req)));
        CHECK(logged("a_put_tebu (TB2) : caller not allowed, not ok"));
        o_muser mu{};
        strcpy(mu.mailaddr, "x@example.org");
        CHECK(!*static_cast<bool_t*>(alpha::a_put_muser_1_svc(&mu, &outside.req)));
        o_gwuser gw{};
        // This procedure answers with a code instead of a yes or no: 30 is a caller that is not
        // allowed. The test with the older omega gets 24 from the same procedure for a line id
        // that is too long.
        CHECK(*static_cast<short*>(alpha::a_put_gwuser_1_svc(&gw, &outside.req)) == 30);
        // The zone table is built anew from omega's entries.
        alpha::a_reload_dest_1_svc(nullptr, nullptr);
        // The newline right after the colon demands a log line without any message behind it.
        CHECK(logged("a_reload_dest_1 : \n") && logged("ClearNumberAssignment"));
        // Reads stay open.
        CHECK(static_cast<o_get_tebu_ll_o*>(alpha::a_get_tebu_ll_1_svc(&ll, &outside.req))->count ==
              1);
    });
    std::string log = omega_log();
    // A single mention of otherhost would mean that alpha had passed on the host of a request
    // unchanged. The two ids below are those refused for their form and for their caller.
    EXPECT_EQ(log.find("otherhost"), std::string::npos) << log;
    EXPECT_EQ(log.find("T/B"), std::string::npos);
    EXPECT_EQ(log.find("TB2"), std::string::npos);
    EXPECT_NE(log.find("o_get_tebu_ll (hans@alphahost) : 1 entries"), std::string::npos) << log;
}

TEST_F(Relay, WithOmegaGoneAnswersAreEmptyAndTheAdministratorIsToldOnce) {
    int omega_port = inst.base + 5;
    run([&] {
        o_exit_1(nullptr, o);
        // The exit call can return while omega still accepts connections. Without the wait the
        // first lookups might still be answered and the count of failed attempts below would be
        // off.
        CHECK(sim::wait_for([&] { return !sim::tcp_answers(omega_port); }, 20));
        o_get_tebu_i one{};
        strcpy(one.useru, "hans");
        strcpy(one.tbuchid, "TB1");
        // Calls 1 to 4 fail quietly, call 5 puts the message on the board, and calls 6 and 7 add
        // nothing.
        for (int i = 1; i <= 7; i++) {
            auto* book = static_cast<o_tebu*>(alpha::a_get_tebu_1_svc(&one, nullptr));
            CHECK(book->tbuchid[0] == '\0');
            const BoardLine* lines = nullptr;
            int n = board_lines(0, &lines);
            // Exactly one line must be on the board: n == 1 fails both before the message appears
            // and if a later call posts it again.
            bool told = n == 1 && strcmp(lines[0].user, "FAXADM") == 0 &&
                        strcmp(lines[0].text, "$a_no_omega_connection:") == 0;
            CHECK(told == (i >= 5));
        }
        CHECK(logged("a_get_tebu (TB1) : no omega connection, not ok"));
        // Seven calls were made but the counter stands at 5, so calls 6 and 7 were answered as
        // failures without trying to connect.
        CHECK(omega_err_count == 5); // within the back-off no further attempt
        auto* users = static_cast<a_get_system_userlist_o*>(
            alpha::a_get_system_userlist_1_svc(nullptr, nullptr));
        // A list procedure answers with an empty list, not with a null result, so callers can walk
        // it without a special case.
        CHECK(users->count == 0 && users->list == nullptr);
        CHECK(logged("a_get_system_userlist : no omega connection, 0 entries"));
        o_get_reply_addr_i q{};
        CHECK(
            static_cast<o_get_reply_addr_o*>(alpha::a_get_reply_addr_1_svc(&q, nullptr))->retcode ==
            1);
        o_apply_route_new_i r{};
        // Version 7 is not one that is known here: the code is 23, as for version 2 in the test
        // with the older omega, and not one for the lost connection. The answer is read from the
        // v0 arm whatever version was asked.
        r.vers = 7;
        CHECK(static_cast<o_apply_route_new_o*>(alpha::a_apply_route_new_1_svc(&r, nullptr))
                  ->o_apply_route_new_o_u.v0.retcode == 23);
    });
}

TEST_F(Relay, SystemUsersStayAndOthersGoOnlyWhenOmegaAgrees) {
    omega_user("alphahost", "hans");
    run([&] {
        // The emergency user is protected by this setting rather than by a fixed name, so it must
        // be set before the deletions below.
        strcpy(emergency_user, "notfall");
        add_user("notfall");
        add_user(".winpr");
        add_user(".routing");
        add_user("lonely"); // known to alpha only: omega refuses
        // omega's record of a user; an empty host means this host.
        a_get_o_user_i q{};
        strcpy(q.userid, "hans");
        CHECK(strcmp(static_cast<o_user*>(alpha::a_get_o_user_1_svc(&q, nullptr))->userid,
                     "hans") == 0);
        CHECK(logged("a_get_o_user (alphahost,hans) : ok"));
        strcpy(q.alphaid, "otherhost");
        CHECK(static_cast<o_user*>(alpha::a_get_o_user_1_svc(&q, nullptr))->userid[0] == 0);
        // The lookup went to omega with the host as given, and the reason it gave is part of
        // alpha's log line.
        CHECK(logged("a_get_o_user (otherhost,hans) : unknown user (hans@otherhost), \n"));
        // This host by its address or as localhost is this host.
        for (const char* self : {"127.0.0.1", "localhost", "::1"}) {
            strcpy(q.alphaid, self);
            CHECK(strcmp(static_cast<o_user*>(alpha::a_get_o_user_1_svc(&q, nullptr))->userid,
                         "hans") == 0);
        }
        // The address of some other host is not taken for this one, so hans is not found under it.
        strcpy(q.alphaid, "192.0.2.7");
        CHECK(static_cast<o_user*>(alpha::a_get_o_user_1_svc(&q, nullptr))->userid[0] == 0);
        // want is the answer and text the start of the message in the log. The refusals cover
        // protected names, a user unknown to alpha, and one that omega does not know.
        struct Case {
            const char* user;
            bool want;
            const char* text;
        } cases[] = {
            {"FAXADM", false, "cannot delete system users, "},
            {".winpr", false, "cannot delete system users, "},
            {".routing", false, "cannot delete system users, "},
            {"notfall", false, "cannot delete system users, "},
            {"nobody", false, "not found, "},
            {"lonely", false, "refused by omega, "},
            {"hans", true, "deleted, "},
        };
        for (const Case& c : cases) {
            // The procedure takes a writable array, so the constant name is copied first.
            str10 u;
            strcpy(u, c.user);
            bool got = *static_cast<bool_t*>(alpha::a_del_user_1_svc(u, nullptr));
            CHECK(got == c.want);
            CHECK(logged(std::string("a_del_user (") + c.user + ") : " + c.text));
            // A refused deletion must leave the user in alpha's table: lonely still exists after
            // omega's no. nobody never existed, and hans, the one with want true, must be gone.
            CHECK(user_exists(c.user) == (strcmp(c.user, "nobody") != 0 && !c.want));
        }
    });
    // Asks omega directly after the child has ended: hans must be gone there too, which shows as a
    // record with an empty userid.
    o_get_user_i q{};
    strcpy(q.alphaid, "alphahost");
    strcpy(q.userid, "hans");
    o_user* u = o_get_user_1(&q, o);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->userid, "");
}

TEST_F(Relay, PrintJobsForPi) {
    ASSERT_TRUE(inst.put_printer("P1", "pihost", "lpr -P p1"));
    // The limit counts the pages to be printed, not those of the document: document 51 has 101
    // pages, is refused for 1 to 101 and printed for 1 to 100.
    ASSERT_TRUE(inst.put_config("PR_PAG_LIM", "100"));
    std::string spool = inst.root + "/gamma/s";
    run([&] {
        a_p_rec p{};
        p.faxid = 50;
        strcpy(p.userid, "hans");
        p.seiten = 10;
        db_put_a_p_rec(&p);
        make_pages(2, 50, 10);
        p.faxid = 51;
        p.seiten = 101;
        db_put_a_p_rec(&p);
        make_pages(2, 51, 101);
        // Prints as hans with 2 copies, a number that comes back in the control file below. The
        // store defaults to 2, the pool where the documents were made.
        auto print = [](long faxid, int first, int last, const char* printer, int topf = 2) {
            a_print_dok_i in{};
            strcpy(in.userid, "hans");
            in.topf = static_cast<short>(topf);
            in.faxid = static_cast<int>(faxid);
            in.firstpage = static_cast<short>(first);
            in.lastpage = static_cast<short>(last);
            strcpy(in.printid, printer);
            in.copies = 2;
            return *static_cast<bool_t*>(alpha::a_print_dok_1_svc(&in, nullptr)) != 0;
        };
        // Each row breaks one condition: a reversed range, an unknown printer, a store that cannot
        // be printed from, 101 pages against a limit of 100, and a document without a record.
        struct Refused {
            long faxid;
            int first, last;
            const char* printer;
            int topf;
            const char* text;
        } refused[] = {
            {50, 5, 3, "P1", 2, "empty region 5-3"},
            {50, 1, 2, "NOPRINTER", 2, "unknown printer -> NOPRINTER, "},
            {50, 1, 2, "P1", 3, "illegal store, "},
            {51, 1, 101, "P1", 2, "limit of 100 pages exeeded, print job rejected, "},
            {99, 1, 1, "P1", 2, "not ok"},
        };
        for (const Refused& r : refused) {
            CHECK(!print(r.faxid, r.first, r.last, r.printer, r.topf));
            CHECK(logged(r.text));
            // A refusal must leave no trace, neither pages in the spool nor a half-made control
            // file in alpha's directory.
            CHECK(files(spool + "/*").empty());
            CHECK(access("kom.tmp", F_OK) != 0);
        }
        // A control file that cannot be written: the pages copied so far
        // leave the spool again.
        mkdir("kom.tmp", 0755);
        CHECK(!print(50, 1, 10, "P1"));
        CHECK(logged("error writing kom.tmp, "));
        CHECK(files(spool + "/*").empty());
        rmdir("kom.tmp");
        // 100 pages pass the limit of 100.
        CHECK(print(51, 1, 100, "P1"));
        std::vector<std::string> koms = files(spool + "/*.kom");
        CHECK(koms.size() == 1);
        // The page files carry the page number in their suffix: the last page of the range is
        // there and the one after it is not.
        CHECK(files(spool + "/*.100a").size() == 1 && files(spool + "/*.101a").empty());
        // Empties the spool so that the single control file expected next belongs to the next job.
        for (const std::string& f : files(spool + "/*"))
            unlink(f.c_str());

        // Pages 0 to 20 of a 10-page document print pages 1 to 10.
        CHECK(print(50, 0, 20, "P1"));
        koms = files(spool + "/*.kom");
        CHECK(koms.size() == 1);
        if (koms.size() == 1) {
            std::vector<std::string> l = lines_of(sim::read_file(koms[0]));
            CHECK(l.size() == 9 + 7);
            // CHECK does not stop on a short file, so the lines are indexed only when at least 10
            // exist.
            if (l.size() >= 10) {
                CHECK(l[0] == "pihost" && l[1] == "pi" && l[2] == "P1");
                CHECK(l[3] == "           1" && l[4] == "          10" && l[5] == "           2");
                CHECK(l[6] == "lpr -P p1" && l[7] == "alphahost" && l[8] == "2");
                CHECK(l[9] == "        50");
            }
            // Drops the four characters of ".kom". The page list and the page files of a job share
            // this base name.
            std::string base = koms[0].substr(0, koms[0].size() - 4);
            uint32_t words[INF_MAX_PAGES];
            int n = 0;
            read_inf((base + ".inf").c_str(), words, &n);
            // n starts at 0, so if nothing is read the first comparison fails and the words, which
            // are not initialised, are not looked at.
            CHECK(n == 10 && words[0] == 1u && words[9] == 1u);
            CHECK(sim::read_file(base + ".10a") == "page 10");
        }
    });
}

TEST_F(Relay, ForwardsQueueOneJobForTheListAndLogEveryRecipient) {
    // Three members of one group on two hosts, so that a single forward has to build a list with
    // more than one host and more than one user at a host.
    for (auto [h, u] : {std::pair{"alphahost", "u1"}, std::pair{"alphahost", "u2"},
                        std::pair{"otherhost", "u3"}}) {
        omega_user(h, u);
        omega_member("G", h, u);
    }
    omega_user("alphahost", "hans");
    run([&] {
        a_s_rec s{};
        s.faxid = 7;
        strcpy(s.userid, "hans");
        s.seiten = 2;
        // Low bits that the copy must lose and one higher bit, 0x100, that it must keep; see the
        // check of t.status below.
        s.status = 0x3f | 0x100;
        strcpy(s.empfnr, "0301234");
        db_put_a_s_rec_init(&s);
        make_pages(0, 7, 2);
        a_e_rec_new e{};
        e.vers = 1;
        e.a_e_rec_new_u.v1.faxid = 3;
        strcpy(e.a_e_rec_new_u.v1.userid, "hans");
        db_put_a_e_rec(&e);
        a_p_rec p{};
        p.faxid = 4;
        // A pool document of another user: hans may not pass it on, which gives the "illegal user"
        // refusal.
        strcpy(p.userid, "grete");
        db_put_a_p_rec(&p);
        auto forward = [](int topf, long faxid, const char* host, const char* user,
                          const char* group, int desttopf) {
            a_forward_i in{};
            strcpy(in.userid, "hans");
            in.topf = static_cast<short>(topf);
            in.faxid = static_cast<int>(faxid);
            strcpy(in.desthost, host);
            strcpy(in.destuser, user);
            strcpy(in.groupid, group);
            in.desttopf = static_cast<short>(desttopf);
            return *static_cast<bool_t*>(alpha::a_forward_1_svc(&in, nullptr)) != 0;
        };
        // The counts before any attempt. A refused forward must leave both stores at the same
        // number of files, whether it never copied or cleaned up after itself.
        size_t send_files = files("s/*").size(), pool_files = files("p/*").size();
        // In the log the stores 0, 1 and 2 appear as S, E and P. The last row passes the store
        // rules but omega finds no recipient for it.
        struct Refused {
            int topf;
            long faxid;
            const char* user;
            const char* group;
            int desttopf;
            const char* text;
        } refused[] = {
            {1, 3, "u1", "", 0, "illegal : E -> S, "},
            {2, 4, "u1", "", 0, "illegal : P -> S, "},
            {2, 4, "u1", "", 2, "illegal user"},
            {0, 7, "nobody", "", 0, "empty list of recipients, "},
        };
        for (const Refused& r : refused) {
            CHECK(!forward(r.topf, r.faxid, "alphahost", r.user, r.group, r.desttopf));
            CHECK(logged(r.text));
            CHECK(!forward_list_pending());
            CHECK(files("s/*").size() == send_files);
            CHECK(files("p/*").size() == pool_files);
        }

        // From another host without a login there: refused by the caller rule.
        Outsider outside;
        a_forward_i from_outside{};
        // The request carries the name of a real user and a valid job; it is the address of the
        // caller that decides.
        strcpy(from_outside.userid, "hans");
        from_outside.faxid = 7;
        strcpy(from_outside.groupid, "G");
        CHECK(!*static_cast<bool_t*>(alpha::a_forward_1_svc(&from_outside, &outside.req)));
        CHECK(logged("caller 192.0.2.7 not allowed") && !forward_list_pending());

        CHECK(forward(0, 7, "", "", "G", 0));
        a_vert* job = forward_list_head();
        // Three recipients, but a single job with no successor: the recipients hang in its list.
        CHECK(job && job->next == nullptr);
        // Leaves the body only; the failure recorded by the CHECK above still reaches the report.
        if (!job) return;
        std::vector<std::pair<std::string, std::string>> got;
        for (const o_verteiler_alpha* h = job->list; h; h = h->next)
            for (const str10_ll* m = h->users; m; m = m->next)
                got.emplace_back(h->alphaid, m->id);
        // New hosts and members go to the front: the hand-out runs in the
        // reverse of omega's order.
        o_make_verteiler_i q{};
        strcpy(q.groupid, "G");
        o_make_verteiler_o* answer = o_make_verteiler_1(&q, o);
        // Without an answer the list stays empty, and the check for three recipients fails instead
        // of a null pointer being followed.
        std::vector<std::pair<std::string, std::string>> want;
        for (const o_verteiler_alpha* h = answer ? answer->list : nullptr; h; h = h->next)
            for (const str10_ll* m = h->users; m; m = m->next)
                want.emplace_back(h->alphaid, m->id);
        // Inserting at the front on both levels equals reversing the flat list: hosts A with 1, 2
        // and B with 3 read A1 A2 B3 and become B3 A2 A1.
        std::vector<std::pair<std::string, std::string>> reversed(want.rbegin(), want.rend());
        CHECK(want.size() == 3 && got == reversed);
        // A copy for the record: finished, never ready, never due.
        const a_s_rec_v1& t = job->s.a_s_rec_new_u.v1;
        CHECK(job->topf == 0 && job->s.vers == 1);
        CHECK(t.errstat == 5 && !t.ready && t.nextzeit == NEVER);
        // The source had 0x13f. The low six bits are cleared, 0x100 is kept and bit 30 is added,
        // which gives 0x40000100.
        CHECK(static_cast<unsigned>(t.status) == (0x100u | 1u << 30));
        CHECK(t.seiten == 2 && strcmp(t.empfnr, "0301234") == 0 && t.faxid != 7);
        char path[256];
        // The page is found under the copy's new number with the text of the source's page 2, so
        // the files were copied along with the record.
        CHECK(sim::read_file(make_topf_page_name(0, t.faxid, "hans", 2, 0, path)) == "page 2");
        // The journal of the source job 7 gets one line per recipient, though a single copy was
        // made.
        std::string journal = sim::read_file(make_topf_log_name(0, 7, "hans", path));
        CHECK(alphatest::count_of(journal, "  $a_copy_to: : ") == 3);
        CHECK(journal.find("  $a_copy_to: : u3@otherhost\n") != std::string::npos);
        CHECK(journal.find("$a_forward.from: : hans@alphahost") != std::string::npos);
        CHECK(logged("a_forward (S,7->S,,G) : S,"));
        // The head of the list must go before the next forward, or forward_list_head would still
        // return this job.
        remove_first_forward();

        // Received into the pool of the group: a pool template.
        CHECK(forward(1, 3, "alphahost", "u1", "", 2));
        job = forward_list_head();
        CHECK(job && job->topf == 2 && job->p.public_ == FALSE && job->p.crezeit > 0);
        remove_first_forward();
    });
}

// A send job forwarded to the routing user of another host: the copy is sent
// again and carries its route; a job that came by routing keeps its origin
// and gets this host appended; a route back to a host it passed is refused.
TEST_F(Relay, RoutedCopiesCarryTheirRouteAndACycleIsRefused) {
    omega_user("alphahost", "hans");
    // Every host that is named as a target has a routing user in omega, this one included. The
    // refusals at the end then come from the cycle check and not from an unknown recipient.
    for (const char* h : {"alphahost", "otherhost", "midhost", "thirdhost"})
        omega_user(h, ".routing");
    run([&] {
        add_user(".routing");
        // hans's job 7, still waiting; job 9 of .routing came here from
        // otherhost by way of midhost.
        for (auto [nr, owner] : {std::pair{7L, "hans"}, std::pair{9L, ".routing"}}) {
            a_s_rec s{};
            s.faxid = static_cast<int>(nr);
            strcpy(s.userid, owner);
            s.seiten = 1;
            // Times and the night flag are set to values other than zero so that it shows when the
            // copy starts without them.
            s.sollzeit = 1000;
            s.istzeit = 1000;
            s.nachtkz = TRUE;
            db_put_a_s_rec_init(&s);
            make_pages(0, nr, 1);
        }
        char path[256];
        RouteInfo came;
        came.origin = "otherhost";
        came.user = "fritz";
        came.source = 33;
        came.timeout = jetzt() + 3600;
        came.middle = {"TSI", "HEAD", "CPI", "PIN"};
        // The list holds hosts passed on the way. The origin is not repeated in it, so the cycle
        // check has to look at both.
        came.hosts = {"midhost"};
        CHECK(write_route_info(route_info_name(0, 9, "", path), came));
        // The flag in the page word marks a job that carries route information; the copies are
        // checked for the same bit.
        uint32_t word = 1u | BIT_ROUTE;
        int ok = 0;
        write_inf(make_topf_inf_name(0, 9, "", path), &word, 1, &ok);
        CHECK(ok);
        // A text to recognise: the journal of the routed copy must begin with it.
        alphatest::write_file(make_topf_log_name(0, 9, "", path), "arrived\n");

        auto forward = [](const char* user, long faxid, const char* host, const char* target,
                          const char* group) {
            a_forward_i in{};
            strcpy(in.userid, user);
            in.faxid = static_cast<int>(faxid);
            strcpy(in.desthost, host);
            strcpy(in.destuser, target);
            strcpy(in.groupid, group);
            return *static_cast<bool_t*>(alpha::a_forward_1_svc(&in, nullptr)) != 0;
        };
        // The route of the copy that the last forward queued.
        auto queued_route = [&](RouteInfo* info) -> const a_s_rec_v1* {
            a_vert* job = forward_list_head();
            CHECK(job && job->next == nullptr && job->topf == 0);
            if (!job) return nullptr;
            const a_s_rec_v1& t = job->s.a_s_rec_new_u.v1;
            CHECK(job->list && strcmp(job->list->users->id, ".routing") == 0);
            uint32_t words[INF_MAX_PAGES];
            int n = 0;
            read_inf(make_topf_inf_name(0, t.faxid, "", path), words, &n);
            CHECK(n == 1 && (words[0] & BIT_ROUTE));
            CHECK(read_route_info(route_info_name(0, t.faxid, "", path), info));
            return &t;
        };

        // To the routing user, named as user or as group: a new route from here.
        for (auto [target, group] : {std::pair{".routing", ""}, std::pair{"", ".routing"}}) {
            CHECK(forward("hans", 7, "otherhost", target, group));
            RouteInfo info;
            const a_s_rec_v1* t = queued_route(&info);
            if (!t) return;
            // Unlike the finished copy made for a group, this one is to be sent: no error state,
            // and the source's times of 1000 and its night flag are reset.
            CHECK(t->errstat == 0 && t->sollzeit == 0 && t->istzeit == 0 && !t->nachtkz);
            CHECK(t->faxid != 7 && strcmp(t->userid, "hans") == 0);
            CHECK(strcmp(forward_list_head()->list->alphaid, "otherhost") == 0);
            CHECK(info.origin == "alphahost" && info.user == "hans" && info.source == 7);
            // A new route starts with an empty list: this host is already named as the origin.
            CHECK(info.hosts.empty());
            // The copy's journal starts afresh, the source's stays untouched.
            CHECK(access(make_topf_log_name(0, t->faxid, "", path), F_OK) != 0);
            // A routed forward leaves no note in the source's journal, whereas the forward to a
            // group writes a line there for each recipient.
            CHECK(sim::read_file(make_topf_log_name(0, 7, "", path)).find("$a_forward") ==
                  std::string::npos);
            remove_first_forward();
        }

        // Passed on by this host: the origin stays, this host joins the list.
        CHECK(forward(".routing", 9, "thirdhost", ".routing", ""));
        RouteInfo info;
        const a_s_rec_v1* t = queued_route(&info);
        if (!t) return;
        // The source number stays 33, the job's number at its origin, although the job is number 9
        // here.
        CHECK(info.origin == "otherhost" && info.user == "fritz" && info.source == 33);
        // This host is appended at the end, so the list reads in the order in which the hosts were
        // passed.
        CHECK(info.hosts == (std::vector<std::string>{"midhost", "alphahost"}));
        std::string journal = sim::read_file(make_topf_log_name(0, t->faxid, "", path));
        // Position 0 means that the journal of the source was taken over from its start, with the
        // new entry added behind it.
        CHECK(journal.find("arrived\n") == 0);
        CHECK(journal.find("$a_dispatch.routed_to: : thirdhost") != std::string::npos);
        remove_first_forward();

        // Back to the origin, to a host it passed, or to this host: a cycle.
        // The send store with or without its buckets.
        auto store = [] { return files("s/*").size() + files("s/*/*").size(); };
        size_t send_files = store();
        // One host for each way to close a circle: the recorded origin, an entry of the host list,
        // and this host itself.
        for (const char* host : {"otherhost", "midhost", "alphahost"}) {
            CHECK(!forward(".routing", 9, host, ".routing", ""));
            CHECK(logged(std::string("cycle detected, host=") + host));
            CHECK(!forward_list_pending());
            CHECK(store() == send_files);
        }
        RouteInfo kept;
        CHECK(read_route_info(route_info_name(0, 9, "", path), &kept));
        // The source still lists midhost alone: the accepted forward added this host to the copy's
        // route only, and the refused ones changed nothing.
        CHECK(kept.hosts == came.hosts);
    });
}

} // namespace

namespace {

// An omega of compatibility 6 standing in: it takes the older requests
// only, and records what it gets.
TEST(OlderOmega, NewerRequestsAreConvertedOrRefused) {
    std::string root = alphatest::tables_root();
    ASSERT_FALSE(root.empty());
    int base = sim::free_port_base();
    setenv("QUORIXRPCPORT", std::to_string(base).c_str(), 1);
    setenv("LOCALHOSTNAME", "alphahost", 1);
    sim::Proc omega = sim::start({QX_STANDIN, "omega6", std::to_string(base + 5),
                                  getenv("QUORIXRPCOFFSET"), root + "/calls"},
                                 {}, root, "standin");
    ASSERT_TRUE(sim::wait_for_tcp(base + 5, 10));
    std::string report = root + "/failures";
    int rc = alphatest::with_tables(root + "/alpha", [&] {
        omega_version = 6;
        // Fills the arm that belongs to the version. For version 2 the v1 arm is filled, which
        // does not matter as the request is refused by its version. The answer is read from v0 in
        // each case.
        auto route = [](int vers, const char* line) {
            o_apply_route_new_i in{};
            in.vers = vers;
            if (vers == 0) {
                strcpy(in.o_apply_route_new_i_u.v0.lineid, line);
                strcpy(in.o_apply_route_new_i_u.v0.tsi, "0301234");
            } else {
                strcpy(in.o_apply_route_new_i_u.v1.lineid, line);
                strcpy(in.o_apply_route_new_i_u.v1.tsi, "0301234");
            }
            auto* r =
                static_cast<o_apply_route_new_o*>(alpha::a_apply_route_new_1_svc(&in, nullptr));
            return r->o_apply_route_new_o_u.v0;
        };
        o_apply_route_new_o_v0 r = route(1, "LINE0001");
        CHECK(r.retcode == 0 && strcmp(r.alphaid, "routehost") == 0);
        CHECK(logged("a_apply_route_new (1,LINE0001,0301234) mapped to (0,LINE0001,0301234) : "
                     "ruser@rout"));
        // A line id of 8 characters can be passed on in the older form, one of 12 cannot. It is
        // refused with 25 instead of being cut, as a shortened id could name another line.
        CHECK(route(1, "LINE00000012").retcode == 25);
        CHECK(logged("(1,LINE00000012,0301234) unsupported long lineid (old omega)"));
        CHECK(route(0, "L0").retcode == 0);
        CHECK(route(2, "L0").retcode == 23);

        // Version 2 looks up by line id and version 3 by mail address. For another version no arm
        // is filled, as the version alone leads to 23.
        auto gwuser = [](int vers, const char* key) {
            o_get_gwuser_i in{};
            in.vers = vers;
            auto& u = in.o_get_gwuser_i_u;
            if (vers == 2) {
                strcpy(u.v2.gw_type, "smtp");
                strcpy(u.v2.lineid, key);
            } else if (vers == 3) {
                strcpy(u.v3.gw_type, "smtp");
                strcpy(u.v3.mailaddr, key);
            }
            return static_cast<o_get_gwuser_o*>(alpha::a_get_gwuser_1_svc(&in, nullptr))->retcode;
        };
        CHECK(gwuser(2, "LINE00000012") == 25);
        CHECK(gwuser(2, "LINE0001") == 0);
        CHECK(gwuser(3, "someone@example.org") == 0);
        CHECK(gwuser(4, "x") == 23);
        o_gwuser put{};
        put.vers = 1;
        strcpy(put.o_gwuser_u.v1.lineid, "LINE00000012");
        // Storing has its own code for a line id that is too long: 24, where the lookups above
        // give 25.
        CHECK(*static_cast<short*>(alpha::a_put_gwuser_1_svc(&put, nullptr)) == 24);
        alphatest::write_file(report, failures);
        return true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sim::read_file(report), "");
    // What arrived: the older versions only, and nothing for the refusals.
    EXPECT_EQ(sim::read_file(root + "/calls"),
              "94 0 LINE0001 0301234\n94 0 L0 0301234\n112 1 smtp LINE0001\n"
              "112 0 smtp someone@example.org\n");
    omega.stop();
    sim::remove_tree(root);
}

} // namespace
