// a_find_do against a real alpha: its checks, the time windows, the
// journal letters and the actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "actl_spec_env.h"

namespace {

using actltest::Result;

// Runs the installed a_find_do against a test alpha and checks its exit status, output, error text
// and what is left in the baskets. FindDo::SetUp stores a callback in a.tables that writes the
// desktop, outgoing and incoming rows, then lets spectest::Spec start alpha and connect clnt.
// FindDoJobs adds gateway and failed jobs through the more hook, which must be set before
// FindDo::SetUp runs. Tests call the command through find(), which supplies the password, or
// through actl_spec when the login options differ. The constants number the seeded rows that the
// tests look for in the output.
constexpr long POOL_A = 900001, POOL_B = 900002, POOL_C = 900003;
constexpr long SEND_A = 800001, SEND_B = 800002, SEND_C = 800003;
constexpr long RECV_A = 700001;

// The fields a send row of either form needs here: root's one-page job to
// 0815 made 100 seconds ago.
template <class R> R send_row(long id, short errstat, int status, long now) {
    // Value initialisation zeroes the fields not set below, so a row has an empty gateway and mail
    // address unless the caller fills them in. The template works for a_s_rec and a_s_rec_v1
    // because both use the same names for the fields set here.
    R r{};
    r.faxid = static_cast<int>(id);
    strcpy(r.userid, "root");
    r.seiten = 1;
    r.errstat = errstat;
    r.status = status;
    r.crezeit = static_cast<int>(now - 100);
    strcpy(r.empfnr, "0815");
    return r;
}

class FindDo : public spectest::Spec {
  protected:
    // Taken once per test object, so that the ages of all rows and the expectations computed from
    // them refer to the same instant. The command itself runs a little later, which the distances
    // between the ages and the tested limits have to absorb.
    long now = time(nullptr);
    // Further rows of a derived fixture.
    std::function<bool()> more = [] { return true; };
    // The callback must be in place before the base SetUp at the end, since that is what starts
    // alpha.
    void SetUp() override {
        a.tables = [this] {
            // Pool documents made a minute, three hours and a day ago; the
            // last one before today and two hours ago at any time of day.
            struct P {
                long id, age;
                // POOL_A's comment is a shell command substitution on purpose: if a command line
                // built from %c let the shell expand it, a file x would appear in the work folder.
                const char* comment;
            } pool[] = {{POOL_A, 60, "$(touch x)"}, {POOL_B, 3 * 3600, "b"},
                        {POOL_C, 0, "c"}};
            for (const P& p : pool) {
                a_p_rec r{};
                r.faxid = static_cast<int>(p.id);
                strcpy(r.userid, "root");
                r.seiten = 1;
                strcpy(r.comment, p.comment);
                // POOL_C's age of 0 is not used. At 15:00 the minimum is 15:00 yesterday (now -
                // 86400); at 23:30 it is 23:00 yesterday (today_start() - 3600). Taking the
                // earlier one keeps the row at least an hour away from midnight.
                r.crezeit = static_cast<int>(
                    p.id == POOL_C ? std::min(spectest::today_start() - 3600, now - 86400)
                                   : now - p.age);
                if (db_put_a_p_rec(&r) != 0) return false;
            }
            // Send jobs: waiting, finished, and waiting with status flag 6.
            struct S {
                long id;
                short errstat;
                int status;
            } send[] = {{SEND_A, 0, 0}, {SEND_B, 5, 0}, {SEND_C, 0, 1 << 6}};
            for (const S& s : send) {
                a_s_rec r = send_row<a_s_rec>(s.id, s.errstat, s.status, now);
                r.sollzeit = 0x7FFEAE7F; // none: the creation time counts
                if (db_put_a_s_rec(&r) != 0) return false;
            }
            // The record is a versioned union: vers = 1 announces that the v1 member is the one
            // filled in, so the two must be changed together.
            a_e_rec_new e{};
            e.vers = 1;
            e.a_e_rec_new_u.v1.faxid = static_cast<int>(RECV_A);
            strcpy(e.a_e_rec_new_u.v1.userid, "root");
            e.a_e_rec_new_u.v1.errstat = 5;
            e.a_e_rec_new_u.v1.seiten = 1;
            e.a_e_rec_new_u.v1.empfzeit = static_cast<int>(now - 10);
            // more() runs last, and only if the rows above were stored; a false from either side
            // makes the whole callback report failure.
            return db_put_a_e_rec(&e) == 0 && more();
        };
        spectest::Spec::SetUp();
    }
    Result find(std::vector<std::string> args) const {
        // The password goes in front, so a test lists just the options it is about. A test that
        // needs another password or a login number has to call actl_spec itself.
        args.insert(args.begin(), {"-P", "pw"});
        return actl_spec("a_find_do", args);
    }
    // The document numbers of the lines "%f".
    static std::set<long> ids(const std::string& out) {
        // atol reads the leading number and ignores the rest of the line; a line without a number
        // becomes 0 and spoils a comparison with an exact set. Being a set, the result says
        // nothing about order or about a document printed twice.
        std::set<long> s;
        for (const std::string& l : alphatest::lines_of(out))
            s.insert(atol(l.c_str()));
        return s;
    }
};

TEST_F(FindDo, OptionsThatDoNotFitAreRefused) {
    const std::vector<std::string> all = {"-t", "all", "-j", "%f"};
    // Completes a case with a valid time option and action, so that the fault under test is the
    // one left to report: {"-B", "x", "-s", "all"} becomes -B x -s all -t all -j %f. Cases about
    // the time option or the action itself pass false and spell out their own.
    auto with = [&](std::vector<std::string> head, bool time = true) {
        if (time) head.insert(head.end(), all.begin(), all.end());
        return head;
    };
    // The messages are searched for as substrings of the error output, so some of them stop before
    // the end of the line.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {with({"-s", "all"}), "-B option missing or faulty.\n"},
        {with({"-B", "x", "-s", "all"}), "select basket 0,1,2 or o,i,d. \n"},
        {with({"-B", "o", "-s", "nosuch"}), "-s option missing or faulty.\n"},
        {with({"-B", "d", "-s", "error"}), "Use -s all, public, nopublic for desktop.\n"},
        {with({"-B", "o", "-s", "public"}), "-s public, nopublic not for incoming or outgoing"},
        {with({"-B", "i", "-s", "all", "-i", "error"}), "-i error for outgoing documents only.\n"},
        {with({"-B", "o", "-s", "all", "-i", "public"}), "-i public for desktop documents only."},
        {with({"-B", "o", "-s", "all", "-i", "gwcompleted"}), "needs -g '<GW> <mailaddress>'\n"},
        {with({"-B", "o", "-s", "all", "-g", "SMTP"}), "Syntax is: -g '<gw> <mailaddress>'\n"},
        {with({"-B", "o", "-s", "all", "-g", "SMTP a@b"}), "-g '<GW> <mailaddress>' needs -i"},
        {with({"-B", "o", "-s", "all", "-i", "nosuch"}), "unknown index 'nosuch'\n"},
        {with({"-B", "o", "-s", "all", "-n", "-i", "new"}), "Option -n and -i are mutually"},
        {with({"-B", "o", "-s", "all", "-F", "12x"}), "-F <faxid>: 12x invalid\n"},
        {with({"-B", "o", "-s", "all", "-j", "%f"}, false), "-t,a,b option missing.\n"},
        {with({"-B", "o", "-s", "all", "-t", "all"}, false), "No action specified.\n"},
        {with({"-B", "i", "-s", "all", "-x"}), "cancel outgoing documents only.\n"},
        {with({"-B", "d", "-s", "all", "-r"}), "restart outgoing documents only.\n"},
        {with({"-B", "o", "-s", "all", "-t", "D1d", "-j", "%f"}, false), "Timeoption D1d illegal\n"},
        {with({"-B", "o", "-s", "all", "-a", "today", "-j", "%f"}, false),
         "Timeoption today illegal\n"},
        {with({"-B", "o", "-s", "all", "-a", "1:00", "-t", "all", "-j", "%f"}, false),
         "Timeoption all illegal\n"},
        {with({"-B", "o", "-s", "all", "-b", "x1", "-j", "%f"}, false), "Illegal time-format\n"},
    };
    for (const Case& c : cases) {
        Result r = find(c.args);
        // Every refusal has the same shape: status 35, the specific message, the hint at -? and
        // nothing on standard output.
        EXPECT_EQ(r.status, 35) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a_find_do -? displays usage\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    Result r = actl_spec("a_find_do", {"-h", "time"});
    EXPECT_EQ(r.status, 35);
    // rfind with position 0 can match only at the very start, so this demands that the help text
    // comes first, not merely that it occurs.
    EXPECT_EQ(r.err.rfind("\nList of Time-Options", 0), 0u) << r.err;
    r = actl_spec("a_find_do", {"-q"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find(" -B <basket> -s <selection> <timeoption> <action>...\n"), std::string::npos) << r.err;
}

TEST_F(FindDo, TimeWindowsOverThePool) {
    long today = spectest::today_start();
    // Whether POOL_A and POOL_B belong to today depends on when the test runs. At 02:00 POOL_B
    // dates from 23:00 yesterday and only POOL_A is expected; at noon both are. POOL_C never
    // counts, as it was placed before midnight.
    std::set<long> of_today;
    for (long id : {POOL_A, POOL_B})
        if ((id == POOL_A ? now - 60 : now - 3 * 3600) >= today) of_today.insert(id);
    Result r = find({"-B", "d", "-s", "all", "-t", "all", "-j", "%f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids(r.out), (std::set<long>{POOL_A, POOL_B, POOL_C}));
    r = find({"-B", "d", "-s", "all", "-t", "today", "-j", "%f"});
    EXPECT_EQ(ids(r.out), of_today) << r.out;
    // Room for the eight characters of dd.mm.yy and the terminator. The date is that of today's
    // start, so -a with it must select the same documents as -t today.
    char date[16];
    time_t t = today;
    strftime(date, sizeof date, "%d.%m.%y", localtime(&t));
    r = find({"-B", "d", "-s", "all", "-a", date, "-j", "%f"});
    EXPECT_EQ(ids(r.out), of_today) << r.out;
    // The number 2 selects the same basket as the letter d. D2h is a moment two hours back: POOL_B
    // at three hours and POOL_C lie before it, POOL_A at one minute does not.
    r = find({"-B", "2", "-s", "nopublic", "-b", "D2h", "-j", "%f"});
    EXPECT_EQ(ids(r.out), (std::set<long>{POOL_B, POOL_C})) << r.out;
    // A date given to -b takes in that whole day: POOL_A, one minute old, is found although the
    // day began earlier. -a D2h drops POOL_B and POOL_C.
    r = find({"-B", "d", "-s", "all", "-a", "D2h", "-b", date, "-j", "%f"});
    EXPECT_EQ(ids(r.out), std::set<long>{POOL_A}) << r.out;
    // No seeded pool document is public, so the counterpart of the nopublic query above has to
    // come back empty.
    r = find({"-B", "d", "-s", "public", "-t", "all", "-j", "%f"});
    EXPECT_EQ(r.out, "");
    // Send jobs without a scheduled time are judged by their creation time
    // (100 s ago), not by the far "none" value.
    r = find({"-B", "o", "-s", "all", "-b", "D1m", "-j", "%f"});
    EXPECT_EQ(ids(r.out), (std::set<long>{SEND_A, SEND_B, SEND_C})) << r.out;
}

TEST_F(FindDo, CommandsGetEveryValueAsOneWord) {
    // -F narrows the run to one document, so the file f receives exactly one line.
    Result r = find({"-B", "d", "-s", "all", "-t", "all", "-F", std::to_string(POOL_A), "-v", "-c",
                     "echo %c >> f"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The comment arrives letter for letter, and the newline is echo's own. The missing file x
    // then proves that the shell did not run the text as a command.
    EXPECT_EQ(file("f"), "$(touch x)\n");
    EXPECT_FALSE(exists("x"));
    EXPECT_NE(r.out.find(" ok\n"), std::string::npos) << r.out;
    // A command that fails counts as a failed action: no delete after it.
    r = find({"-B", "d", "-s", "all", "-t", "all", "-F", std::to_string(POOL_B), "-c", "false",
              "-d"});
    // A failed command does not fail the run: the status stays 0, and the skipped delete shows
    // only in the listing that follows, where POOL_B is still present.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids(find({"-B", "d", "-s", "all", "-t", "all", "-j", "%f"}).out).count(POOL_B), 1u);
    // A well-formed number that matches no document is not an option error: it gives 25, while a
    // malformed one such as 12x gives 35.
    r = find({"-B", "d", "-s", "all", "-t", "all", "-F", "123", "-j", "%f"});
    EXPECT_EQ(r.status, 25) << r.err;
    // Called directly, because find() would put the right password in front of the wrong one.
    r = actl_spec("a_find_do", {"-P", "wrong", "-B", "d", "-s", "all", "-t", "all", "-j", "%f"});
    EXPECT_EQ(r.status, 98) << r.err;
    EXPECT_EQ(r.out, "");
    // Acting as another user is the administrator's.
    r = find({"-u", "nobody", "-B", "d", "-s", "all", "-t", "all", "-j", "%f"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("change user option for FAXADM only\n"), std::string::npos) << r.err;
    // The verbose line form: the record, then the format's line.
    r = find({"-v", "-B", "d", "-s", "all", "-t", "all", "-F", std::to_string(POOL_C), "-j", "<%f>"});
    // Two newlines mean one line for the record and one for the format. The newline searched for
    // before <900003> below makes sure that the format's line comes second.
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 2u) << r.out;
    EXPECT_NE(r.out.find("\n<" + std::to_string(POOL_C) + ">\n"), std::string::npos) << r.out;
}

TEST_F(FindDo, JournalLettersOfSendAndReceivedDocuments) {
    // The order of these lines matters: the restart stands between the first tics line and the
    // other two, and the expected total depends on it. The third argument 0 is the outgoing
    // basket; the received document's lines below use 1.
    for (const char* line : {"SEND_CP : 4711 bob@otherhost", "$cdr_tics: : 5",
                             "$time 100: $a_restarted_by_user: : root", "$cdr_tics: : 7",
                             "$cdr_tics: : 11"})
        ASSERT_EQ(a_put_log_lib(clnt, "root", 0, SEND_A, line), 0) << line;
    for (const char* line : {"$a_gamma.routed_to: : bob@h1", "$a_gamma.routed_to: : carol@h2"})
        ASSERT_EQ(a_put_log_lib(clnt, "root", 1, RECV_A, line), 0) << line;
    std::string a = std::to_string(SEND_A), b = std::to_string(SEND_B);
    Result r = find({"-O", "-B", "o", "-s", "all", "-t", "all", "-F", a, "-j", "%f:%F:%U:%t"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 4711 and bob come from the SEND_CP line, with the host cut off. The tics are 7 + 11 = 18:
    // the 5 logged before the restart is not counted.
    EXPECT_EQ(r.out, a + ":4711:bob:18\n");
    // In the new form only F comes from the journal; no SEND_CP line gives 0.
    r = find({"-B", "o", "-s", "all", "-t", "all", "-j", "%f %-6F|"});
    EXPECT_NE(r.out.find(a + " 4711  |\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(b + " 0     |\n"), std::string::npos) << r.out;
    // A character between the percent sign and U replaces the separator for a document with
    // several recipients, yet the output uses commas for the plain %U after it too. The next run,
    // with %U alone, separates them by a blank.
    r = find({"-B", "i", "-s", "finished", "-t", "all", "-j", "%,U/%U"});
    EXPECT_EQ(r.out, "bob@h1,carol@h2/bob@h1,carol@h2\n") << "the journal is read once";
    r = find({"-B", "i", "-s", "finished", "-t", "all", "-j", "%U"});
    EXPECT_EQ(r.out, "bob@h1 carol@h2\n");
}

TEST_F(FindDo, CancelBeforeDeleteAndTheExchangeGuard) {
    std::string a = std::to_string(SEND_A), b = std::to_string(SEND_B),
                c = std::to_string(SEND_C);
    // The guard: only the job whose flag 6 was set is acted on, and the flag
    // is taken.
    Result r = find({"-B", "o", "-s", "all", "-t", "all", "-e", "-v", "-j", "%f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(a + " skipped (exc_status false)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + c + "\n"), std::string::npos) << r.out;
    // The same query finds nothing the second time, because the first run took SEND_C's flag.
    // Without -v the skipped jobs leave no trace, so the output is empty.
    r = find({"-B", "o", "-s", "all", "-t", "all", "-e", "-j", "%f"});
    EXPECT_EQ(r.out, "");
    // A waiting job is cancelled and then deleted; a finished one cannot be
    // cancelled and stays.
    r = find({"-B", "o", "-s", "all", "-t", "all", "-x", "-d", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Searching for both lines as one string fixes the order for this job: the delete follows its
    // cancel directly. The 0 after delete is the outgoing basket.
    EXPECT_NE(r.out.find("canceled " + a + "\ndelete 0 " + a + " with journalentry\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("not canceled " + b + "\n"), std::string::npos) << r.out;
    // SEND_B has errstat 5, so its cancel is refused, and the refusal also holds back the delete
    // requested by -d.
    EXPECT_EQ(r.out.find("delete 0 " + b), std::string::npos) << r.out;
    r = find({"-B", "o", "-s", "all", "-t", "all", "-j", "%f"});
    EXPECT_EQ(ids(r.out).count(SEND_A), 0u) << r.out;
    EXPECT_EQ(ids(r.out).count(SEND_B), 1u) << r.out;
}

TEST_F(FindDo, ForwardAndOutputFile) {
    // The seeded rows are bare records without page data, so forwarding needs a document created
    // through alpha with a real page. The 4 after the text is its length in bytes.
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    ASSERT_EQ(a_put_page_data_lib(clnt, "root", doc, 1, 4, "text", 4, 0), 0);
    a_put_comment_i c{};
    strcpy(c.userid, "root");
    // Basket 2 is the desktop, where the new document lies. The comment is set so that the
    // forwarded copy can be recognised in the incoming basket, where it has another number.
    c.topf = 2;
    c.faxid = static_cast<int>(doc);
    strcpy(c.comment, "b");
    ASSERT_TRUE(*a_put_comment_1(&c, clnt));
    std::string id = std::to_string(doc);
    Result r = find({"-B", "d", "-s", "all", "-t", "all", "-F", id, "-v", "-f", "1:root@alphahost",
                     "-o", "out.%Y", "-j", "%f"});
    ASSERT_EQ(r.status, 0) << r.err;
    char year[8];
    time_t t = time(nullptr);
    strftime(year, sizeof year, "%Y", localtime(&t));
    // The tool expands %Y in the output name itself, so in 2030 the file would be out.2030. The
    // test builds the name with the same strftime conversion.
    std::string out = file(std::string("out.") + year);
    // The messages of -v go to the -o file as well, and the journal line is written before the
    // forward is reported.
    EXPECT_NE(out.find(id + "\nforwarded 2 " + id + " to 1 root@alphahost\n"), std::string::npos)
        << out << r.err;
    // The copy waits in the incoming basket beside the received document.
    r = find({"-B", "i", "-s", "all", "-t", "all", "-n", "-j", "%f %c"});
    EXPECT_NE(r.out.find(" b\n"), std::string::npos) << r.out;
    // The 9 before the colon is not accepted, and this is reported as an option error with 35,
    // unlike an action that fails on one document.
    r = find({"-B", "d", "-s", "all", "-t", "all", "-f", "9:root@alphahost"});
    EXPECT_EQ(r.status, 35);
    EXPECT_NE(r.err.find("Error in -f option.\n"), std::string::npos) << r.err;
}

// A login of an earlier a_login: the tool neither logs in nor out.
TEST_F(FindDo, AnEarlierLoginIsUsedAsItIs) {
    int login = a.login("root");
    ASSERT_NE(login, 0);
    // Counted after the test's own login, so that any increase below could only come from the
    // command.
    size_t logins = alphatest::count_of(a.logbuch(), "a_mult_login");
    size_t logouts = alphatest::count_of(a.logbuch(), "a_logout");
    // No -P here: the login number takes the place of the password, which is why find() cannot be
    // used.
    Result r = actl_spec("a_find_do", {"-L", std::to_string(login), "-B", "d", "-s", "all", "-t",
                                       "all", "-j", "%f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids(r.out), (std::set<long>{POOL_A, POOL_B, POOL_C}));
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_mult_login"), logins) << a.logbuch();
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_logout"), logouts) << a.logbuch();
    bool_t* valid = a_check_login_1(&login, clnt);
    EXPECT_TRUE(valid && *valid) << "the login is still there";
    // 0 is a proper number but not a valid login, and 12x has trailing characters; both are
    // refused as option errors.
    for (const char* bad : {"0", "12x"}) {
        r = actl_spec("a_find_do", {"-L", bad, "-B", "d", "-s", "all", "-t", "all", "-j", "%f"});
        EXPECT_EQ(r.status, 35) << bad;
        EXPECT_NE(r.err.find(std::string("-L <loginid>: ") + bad + " invalid\n"),
                  std::string::npos)
            << r.err;
    }
}

// Printing hands the document to the print server: a control file in the
// transfer spool naming the printer and the pages 1 to the last.
TEST_F(FindDo, PrintQueuesTheWholeDocument) {
    ASSERT_TRUE(a.inst.put_printer("P1", "pihost", "lpr -P p1"));
    long doc = 0;
    ASSERT_EQ(a_mk_dok_lib(clnt, "root", &doc), 0);
    // Two pages, so that the last page in the control file differs from the first.
    for (int p = 1; p <= 2; ++p)
        ASSERT_EQ(a_put_page_data_lib(clnt, "root", doc, p, 0, "page", 4, 0), 0);
    std::string id = std::to_string(doc);
    Result r = find({"-B", "d", "-s", "all", "-t", "all", "-F", id, "-v", "-p", "NOPRINTER"});
    EXPECT_NE(r.out.find("not printed 2 " + id + " on NOPRINTER\n"), std::string::npos) << r.out;
    std::string spool = a.inst.root + "/gamma/s";
    // The spool must still be empty after the unknown printer, so that the single control file
    // counted further down belongs to the run with P1.
    EXPECT_TRUE(alphatest::files(spool + "/*.kom").empty());
    r = find({"-B", "d", "-s", "all", "-t", "all", "-F", id, "-v", "-p", "P1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed 2 " + id + " on P1\n");
    std::vector<std::string> koms = alphatest::files(spool + "/*.kom");
    ASSERT_EQ(koms.size(), 1u) << a.logbuch();
    std::vector<std::string> l = alphatest::lines_of(sim::read_file(koms[0]));
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[2], "P1");
    EXPECT_EQ(l[3], "           1");
    EXPECT_EQ(l[4], "           2");
    EXPECT_EQ(l[5], "           1");
}

// Numbered on from SEND_C, because these rows are stored in addition to those of FindDo and must
// not collide with them.
constexpr long FAILED = 800004, GW_DONE = 800005, GW_OPEN = 800006, GW_OTHER = 800007;

// Jobs of a mail gateway, done and open, and one that failed.
class FindDoJobs : public FindDo {
  protected:
    void SetUp() override {
        // Assigned before FindDo::SetUp, whose table callback calls it; set afterwards, the rows
        // would be missing from the running alpha.
        more = [this] {
            struct J {
                long id;
                short errstat;
                int status;
                const char* mail;
            } jobs[] = {{FAILED, 7, 0, ""},
                        {GW_DONE, 5, 1 << 6, "bob@example.org"},
                        {GW_OPEN, 0, 0, "bob@example.org"},
                        {GW_OTHER, 5, 1 << 6, "eve@example.org"}};
            for (const J& j : jobs) {
                // The v1 form is used because these rows also fill gw_type, mailaddr and prio.
                // Unlike the rows of FindDo they have a real scheduled time, 100 seconds ago.
                a_s_rec_v1 r = send_row<a_s_rec_v1>(j.id, j.errstat, j.status, now);
                r.sollzeit = static_cast<int>(now - 100);
                r.prio = 100;
                // FAILED has no mail address and therefore keeps an empty gateway type, so a
                // search by gateway does not find it.
                if (*j.mail) strcpy(r.gw_type, "SMTP");
                strcpy(r.mailaddr, j.mail);
                if (db_put_a_s_rec_v1(&r) != 0) return false;
            }
            return true;
        };
        FindDo::SetUp();
    }
};

TEST_F(FindDoJobs, GatewayJobsByMailAddress) {
    // The cases vary the completion, the address and the gateway type in turn. The X400 case uses
    // an address that does exist under SMTP, so an empty result proves that the type is compared
    // too.
    struct Case {
        const char* index;
        const char* gateway;
        std::set<long> found;
    } cases[] = {
        {"gwcompleted", "SMTP bob@example.org", {GW_DONE}},
        {"gwnotcomp", "SMTP bob@example.org", {GW_OPEN}},
        {"gwcompleted", "SMTP eve@example.org", {GW_OTHER}},
        {"gwcompleted", "X400 bob@example.org", {}},
    };
    for (const Case& c : cases) {
        Result r = find({"-B", "o", "-s", "all", "-t", "all", "-i", c.index, "-g", c.gateway, "-j",
                         "%f"});
        // Finding no job is still a success here, in contrast to an unknown number given with -F,
        // which ends with 25.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ids(r.out), c.found) << c.index << " " << c.gateway << "\n" << r.out;
        std::string gw = c.gateway;
        EXPECT_NE(r.err.find("gw_type=" + gw.substr(0, gw.find(' ')) +
                             ", mailaddr=" + gw.substr(gw.find(' ') + 1) + "\n"),
                  std::string::npos)
            << r.err;
    }
}

// Only a job that failed is restarted: it waits again; a finished or
// waiting one is refused.
TEST_F(FindDoJobs, RestartTakesFailedJobsOnly) {
    // -s failure selects just the row with errstat 7, so the output has to be exactly one line.
    Result r = find({"-B", "o", "-s", "failure", "-t", "all", "-r", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "restarted " + std::to_string(FAILED) + "\n");
    // The restart must move the job from one selection to the other: gone from failure, present in
    // waiting. The waiting list also holds other seeded jobs, hence the count instead of a
    // comparison of sets.
    EXPECT_EQ(ids(find({"-B", "o", "-s", "failure", "-t", "all", "-j", "%f"}).out),
              std::set<long>{});
    EXPECT_EQ(ids(find({"-B", "o", "-s", "waiting", "-t", "all", "-j", "%f"}).out).count(FAILED),
              1u);
    r = find({"-B", "o", "-s", "finished", "-t", "all", "-F", std::to_string(SEND_B), "-r", "-v"});
    EXPECT_EQ(r.out, "not restarted " + std::to_string(SEND_B) + "\n");
}

} // namespace
