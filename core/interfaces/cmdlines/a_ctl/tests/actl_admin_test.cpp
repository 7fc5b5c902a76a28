// a_ctl's user, login, configuration, phone-book, group, reply-address and
// server commands against a real alpha (omega behind its relay), run as
// real processes from the cmdline folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "actl_env.h"

namespace {

using actltest::Filter;
using actltest::Result;

// Fixture for the tests below. gtest builds a new object per test, so each one gets its own
// installation and its own alpha. What a test leaves behind, such as the password "neu" or an
// alpha that has exited, does not reach the next one.
class ActlAdmin : public ::testing::Test {
  protected:
    actltest::Alpha a;
    void SetUp() override {
        // Some commands end without reading the input they are given. With the signal ignored, a
        // write to a pipe whose reader has gone fails with an error instead of ending the whole
        // test program.
        signal(SIGPIPE, SIG_IGN);
        // A fatal failure here skips the test body, but gtest still calls TearDown, so stop() also
        // has to cope with a start that got only part of the way.
        ASSERT_TRUE(a.start()) << a.alpha.err() << a.logbuch();
    }
    void TearDown() override { a.stop(); }

    // The names a_ctl lists when the command is unknown.
    std::vector<std::string> listed() {
        // The list comes on stderr together with the error, one name per line.
        Result r = a.run({"nosuch"});
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> names;
        std::istringstream in(r.err);
        std::string line;
        // A name line is five blanks and the full name: "     a_login" is kept as "a_login". Lines
        // of any other form are passed over.
        while (std::getline(in, line))
            if (line.rfind("     a_", 0) == 0) names.push_back(line.substr(5));
        return names;
    }
    std::string as_daemon_prefix() const { return "setpriv"; }
    // Runs a_ctl under another account of this machine by putting setpriv in front of it. The test
    // process must itself be allowed to change its user id, or setpriv fails before a_ctl starts.
    Result as(const char* os_user, const std::vector<std::string>& args,
              const std::string& input = "") {
        return a.run(
            args, input, {}, "", "",
            {"setpriv", std::string("--reuid=") + os_user, "--regid=nogroup", "--clear-groups"});
    }
    // Starts a_ctl in the background with the arguments.
    sim::Proc spawn(const std::vector<std::string>& args, const std::string& tag) {
        // Unlike run(), this returns while the process is still going, so the caller has to stop
        // what it gets back.
        std::vector<std::string> argv = {a.cmdline()};
        argv.insert(argv.end(), args.begin(), args.end());
        return sim::start(argv, a.inst.env, a.work, tag);
    }
};

// The first German word of a text, empty when there is none: the words
// that the tool family's older texts were made of.
std::string german_word(const std::string& text) {
    // Built once, as the function is called for each command. The match is on whole words and on
    // case: "Zeit" is found, "Zeitung" is not. "die" is in the list too, so a usage text with that
    // English word would count as German.
    static const std::regex words(
        "\\b(bei|beim|der|die|das|und|oder|nicht|kein|keine|fuer|ueber|Fehler|Ein|Aus|Druck|"
        "Empfang|Senden|Topf|SendTopf|Empf|Anzahl|Zeit|Kommentar|gilt|Ausgabe|meldet|moeglich|"
        "Unterschrift|Benutzer|Eintrag|Seiten|SeitenNr)\\b");
    std::smatch m;
    return std::regex_search(text, m, words) ? m.str() : "";
}

std::string proc_cmdline(pid_t pid) {
    // The kernel reads this file from the process's own argument memory, so a program that
    // overwrites an argument changes what is seen here. The arguments are separated by NUL bytes,
    // which become blanks so that the result can be searched and printed as one line. For a
    // process that has ended but is not yet reaped the file is empty.
    std::string s = sim::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

TEST_F(ActlAdmin, TableIsWholeAndEveryUsageComesBeforeAnyConnection) {
    std::vector<std::string> names = listed();
    // The exact size of the command table: adding or removing a command means changing this
    // number.
    ASSERT_EQ(names.size(), 133u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // adjacent_find compares neighbours, which finds every duplicate only because the list is also
    // checked for being sorted.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // Point the tools at a port where nothing answers: "-?" alone still
    // gives the usage and 35, never the connection failure.
    std::vector<std::string> dead = {"QUORIXRPCPORT=" + std::to_string(sim::free_port_base())};
    for (const std::string& n : names) {
        // The listed name loses its "a_", so "a_login" is called as "login".
        Result r = a.run({n.substr(2), "-?"}, "", dead);
        EXPECT_EQ(r.status, 35) << n << "\n" << r.err;
        // "sage" fits both "Usage" and "usage".
        EXPECT_NE(r.err.find("sage"), std::string::npos) << n << "\n" << r.err;
        EXPECT_EQ(german_word(r.err), "") << n << "\n" << r.err;
    }
}

// The steps build on each other in one alpha. The id from the successful login is checked, logged
// out and then found gone. The logout has to come before the login with the new password, because
// a user who is still logged in is turned away with status 4.
TEST_F(ActlAdmin, LoginsPasswordsAndSecretsOutOfTheProcessList) {
    // A refused login says why, ends with its status and prints no login
    // id (a 0 there would read as one).
    Result r = a.run({"login", "wrong"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "wrong password!\n");
    EXPECT_EQ(r.out, "");
    r = a.run({"login", "pw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Drops the newline, so that the id can be passed on as an argument. With empty output the
    // length wraps round to npos, the id stays empty, atol gives 0 and the next line ends the
    // test.
    std::string id = r.out.substr(0, r.out.size() - 1);
    ASSERT_NE(atol(id.c_str()), 0);
    r = a.run({"login", "pw"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "the user is already logged in\n");
    EXPECT_EQ(r.out, "");
    r = a.run({"login", "pw"}, "", {"SETUSER=nosuch"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "unknown user\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(a.run({"che_login", id}).status, 0);
    EXPECT_EQ(a.run({"logout", id}).status, 0);
    r = a.run({"che_login", id});
    EXPECT_EQ(r.status, 4);
    // The message shows the id as an unsigned 32-bit number, hence the cast: an id printed as -5
    // is expected here as 4294967291.
    EXPECT_EQ(r.err,
              "no such login " + std::to_string(static_cast<uint32_t>(atol(id.c_str()))) + "\n");
    EXPECT_EQ(a.run({"logout", "x"}).status, 35);
    r = a.run({"cha_userid", "-s", "1", "5", "bob"});
    EXPECT_EQ(r.status, 23);
    EXPECT_EQ(r.err, "version 1 of cha_userid not supported!\n");
    EXPECT_EQ(a.run({"cha_userid", "5", "bob"}).status, 35);

    // A password change by the user itself, then the new one logs in.
    r = a.run({"cha_pw", "root", "wrong", "neu"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "wrong password!\n");
    r = a.run({"cha_pw", "nosuch", "pw", "neu"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "unknown user\n");
    // "pw" is still the valid old password at this point, which also shows that the refused change
    // above left it alone.
    EXPECT_EQ(a.run({"cha_pw", "root", "pw", "neu"}).status, 0);
    EXPECT_EQ(a.run({"login", "neu"}).status, 0);
    r = a.run({"put_u_perm", "daemon", "wrongadm", "1f", "0"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "wrong password!\n");
    r = a.run({"put_u_perm", "daemon", "adm", "xyz", "0"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "syntax error in parameter!\n");

    // alpha stopped: each command blocks in its first call, and the process
    // list no longer shows the password it was given.
    ASSERT_EQ(kill(a.alpha.pid, SIGSTOP), 0);
    struct Blocked {
        std::vector<std::string> args;
        // The part that must not be visible. For cha_pw it is "4711", the common end of "Alt4711"
        // and "Neu4711", so one search covers the old and the new password.
        std::string secret;
    } runs[] = {{{"login", "Geheim4711"}, "Geheim4711"},
                {{"cha_pw", "root", "Alt4711", "Neu4711"}, "4711"},
                {{"put_u_perm", "daemon", "Adm4711", "1", "0"}, "Adm4711"}};
    int n = 0;
    for (const Blocked& b : runs) {
        sim::Proc p = spawn(b.args, "blocked" + std::to_string(n++));
        // Until the new program has been loaded, the child may still show the command line of the
        // test itself. Seeing the command name means that a_ctl is the one being looked at.
        ASSERT_TRUE(sim::wait_for(
            [&] { return proc_cmdline(p.pid).find(b.args[0]) != std::string::npos; }, 5));
        // Gives a_ctl time to clear its arguments and reach the call. It must still be running
        // afterwards: the empty command line of an ended process would pass the search for the
        // secret without proving anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(p.running()) << b.args[0];
        std::string shown = proc_cmdline(p.pid);
        EXPECT_EQ(shown.find(b.secret), std::string::npos) << shown;
        // Guards against the same empty result from the other side: the command name has to remain
        // readable while the secret is gone.
        EXPECT_NE(shown.find(b.args[0]), std::string::npos) << shown;
        kill(p.pid, SIGKILL);
        p.stop();
    }
    // alpha has to run again before TearDown, which asks it to exit by a call and waits for that.
    kill(a.alpha.pid, SIGCONT);
}

// A user record of the column form (22 lines) with the actions word.
std::string user_lines(const std::string& id, int prio, const std::string& actions, bool words) {
    // Fields are counted by line: id, two empty ones and a 0 make four, the ten zeros fourteen,
    // and the priority is the fifteenth. With a one-line actions value the record comes to 22
    // lines; in words mode the actions take six lines and it grows to 27.
    std::string s = id + "\n\n\n0\n";
    for (int i = 0; i < 10; i++)
        s += "0\n";
    // The actions text must bring its own final newline, or the 0 behind it would become part of
    // its last line.
    s += std::to_string(prio) + "\n" + actions + "0\n0\n0\n\nbob@example.org\n\n";
    (void)words;
    return s;
}

TEST_F(ActlAdmin, UserRecordsAndTheAdministratorRules) {
    ASSERT_TRUE(a.inst.put_o_user("alphahost", "bob", 100));
    // Words mode: On Off Off On off On is bits 0, 3 and 5; so is the same
    // in the words of files written for older versions (Ein, Aus).
    Result r;
    for (const char* words : {"On\nOff\nOff\nOn\noff\nOn\n", "Ein\nAus\nAus\nEin\naus\nEin\n"}) {
        r = a.run({"put_user", "-u"}, user_lines("bob", 300, words, true));
        ASSERT_EQ(r.status, 0) << r.err << a.logbuch();
        r = a.run({"get_user", "bob", ";"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> f;
        std::istringstream in(r.out);
        for (std::string x; std::getline(in, x, ';');)
            f.push_back(x);
        ASSERT_GT(f.size(), 15u) << r.out;
        // Read without "-u", the actions come back as one hexadecimal number: bits 0, 3 and 5 are
        // 1 + 8 + 32 = 41 = 0x29. Index 15 counts from 0 and follows the id, three fields, the ten
        // zeros and the priority.
        EXPECT_EQ(std::stol(f[15], nullptr, 16), 0x29) << words << r.out;
    }

    // The priority words, and 20 blanks where the password would be.
    struct {
        int prio;
        const char* word;
    } prios[] = {{300, ";Very Low;"},
                 {301, ";Low;"},
                 {24000, ";High;"},
                 {24001, ";Extremely High;"},
                 {-5, ";Very Low;"}};
    // The values sit on both sides of the limits: 300 is still Very Low and 301 is Low, 24000 is
    // High and 24001 is Extremely High. A negative priority falls into the lowest class.
    for (const auto& p : prios) {
        // Written as the number 29 and read back with "-u", the reverse of the loop above, so both
        // forms must agree on the order of the bits.
        r = a.run({"put_user"}, user_lines("bob", p.prio, "29\n", false));
        ASSERT_EQ(r.status, 0) << r.err;
        r = a.run({"get_user", "-u", "bob", ";"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(p.word), std::string::npos) << p.prio << " " << r.out;
        EXPECT_NE(r.out.find(std::string(";") + std::string(20, ' ') + ";bob@example.org"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(";On;Off;Off;On;Off;On;"), std::string::npos) << r.out;
    }
    r = a.run({"get_user", "nosuch"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_get_user : user not found!\n");

    // Input that does not convert changes nothing and needs no server.
    std::vector<std::string> dead = {"QUORIXRPCPORT=" + std::to_string(sim::free_port_base())};
    r = a.run({"put_user"}, "bob\n\n\nx\n", dead);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    // Words mode wants six words. After the single "On" the next line is the 0 that follows the
    // actions, which is no such word, and the message differs from the one for a bad number.
    r = a.run({"put_user", "-u"}, user_lines("bob", 1, "On\n", true), dead);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "illegal input syntax2!\n");
    r = a.run({"put_o_user"}, "alphahost\nbob\nBob\n\n\nn\n\nhigh\n", dead);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "illegal input syntax!\n");

    // The directory's user entry through alpha's relay.
    r = a.run({"put_o_user"}, "alphahost\nbob\nBob Builder\n\n\nn\nBC1\n7\n");
    EXPECT_EQ(r.status, 0) << r.err;
    r = a.run({"get_o_user", "alphahost", "bob", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Bob Builder"), std::string::npos) << r.out;
    r = a.run({"get_o_user", "alphahost", "nosuch"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_get_o_user_1 entry not found!\n");
    // The argument is a backslash and an n, two characters. a_ctl itself has to turn them into a
    // newline, which the search for "\nbob" confirms.
    r = a.run({"get_s_u", "\\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nbob"), std::string::npos) << r.out;
    r = a.run({"get_s_ub", "alphahost", "daemon", "1", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(alphatest::count_of(r.out, "alphahost"), 1u) << r.out;
    r = a.run({"che_cycle", "alphahost", "root"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "entry would make a deputy cycle!\n");
    EXPECT_EQ(a.run({"che_cycle", "bob", "alphahost", "daemon"}).status, 0);
    r = a.run({"check_groupl", "nogroup", "alphahost", "root"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "not member\n");

    // Another OS user may not delete bob: refused here, alpha never asked.
    r = as("daemon", {"del_user", "bob"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.err, "only FAXADM may delete other users!\n");
    EXPECT_EQ(a.logbuch().find("a_del_user"), std::string::npos);
    // alpha trusts callers on its own host: the same request sent raw with
    // another identity is carried out, so the rule above is the guard.
    CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
    ASSERT_NE(c, nullptr);
    // The handle comes with credentials of its own; they are released before the pointer to them
    // is overwritten.
    auth_destroy(c->cl_auth);
    c->cl_auth = authunix_create(const_cast<char*>("somehost"), 1, 1, 0, nullptr);
    str10 bob = "bob";
    bool_t* del = a_del_user_1(bob, c);
    // A null result means that the call itself failed; a refusal by alpha would be a valid pointer
    // to false. The two are told apart before the value is read.
    ASSERT_NE(del, nullptr);
    EXPECT_TRUE(*del) << a.logbuch();
    qx_clnt_destroy(c);
    r = a.run({"get_user", "bob"});
    EXPECT_EQ(r.status, 4);
}

TEST_F(ActlAdmin, UserConfigurationWithTheOlderFallBack) {
    // The "ok" goes to stderr, which leaves stdout to the values that get_usrconf prints.
    EXPECT_EQ(a.run({"put_usrconf", "MAIL_SUBJECT_LINE", "Hallo Welt"}).err, "ok\n");
    EXPECT_EQ(a.run({"put_usrconf", "B", "zwei"}).status, 0);
    Result r = a.run({"get_usrconf", "MAIL_SUBJECT_LINE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hallo Welt\n");
    r = a.run({"get_usrconf", "NOSUCH"});
    EXPECT_EQ(r.status, 25) << r.err;
    EXPECT_EQ(r.err, "a_get_usrconf_p : error code 25\n");

    // In blocks of one: every variable, ended by status 25.
    ASSERT_TRUE(a.inst.put_config("JOURNALBLK", "1"));
    r = a.run({"get_uc_ll", "", "0", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One line for each of the two variables put above: crossing from one block to the next
    // neither loses nor repeats an entry.
    EXPECT_EQ(alphatest::count_of(r.out, "\n"), 2u) << r.out;
    EXPECT_EQ(r.out.rfind("root      ;B", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(";MAIL_SUBJECT_LINE             ;Hallo Welt"), std::string::npos) << r.out;
    // The calls above have already logged this procedure, so its absence cannot be asked for. The
    // count must stay the same over the refused command.
    size_t lists = alphatest::count_of(a.logbuch(), "a_get_usrconf_new_ll");
    r = as("daemon", {"get_uc_ll", "-userid", "root", "", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "get_uc_ll: option -userid permitted only for FAXADM!\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(alphatest::count_of(a.logbuch(), "a_get_usrconf_new_ll"), lists);

    EXPECT_EQ(a.run({"del_usrconf", "B"}).err, "ok\n");
    EXPECT_EQ(a.run({"get_usrconf", "B"}).status, 25);

    // An id that alpha has no user of (a gateway user, or a typing error):
    // the entry is kept as alpha keeps it, and the id is named.
    r = a.run({"put_usrconf", "SG_MYDOM", "gw.test"}, "", {"SETUSER=smtpgx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "note: alpha has no user smtpgx; the entry is kept under that name\nok\n");
    EXPECT_EQ(a.run({"get_usrconf", "SG_MYDOM"}, "", {"SETUSER=smtpgx"}).out, "gw.test\n");

    // An older alpha: the newer procedures are unavailable.
    Filter f;
    // The double answers these four procedures as unavailable and passes the rest on to alpha. A
    // command takes this way only when it is run with f.env().
    ASSERT_TRUE(f.start(a, {"-u", "143,144,145,146"}));
    // The older procedures hold names of up to ten characters. ELEVENCHARS has eleven and is
    // refused with status 1; TENCHARSXX has exactly ten and goes through.
    r = a.run({"put_usrconf", "ELEVENCHARS", "x"}, "", f.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ELEVENCHARS too long (old db), not ok\n");
    r = a.run({"put_usrconf", "TENCHARSXX", "alt"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ok\n");
    // The newer procedure 145 is tried first and the older 106 follows directly, with no other
    // call in between.
    EXPECT_NE(f.calls().find("145 filtered\n106\n"), std::string::npos) << f.calls();
    r = a.run({"get_usrconf", "TENCHARSXX"}, "", f.env());
    EXPECT_EQ(r.out, "alt\n") << r.err;
    r = a.run({"get_usrconf", "ELEVENCHARS"}, "", f.env());
    EXPECT_EQ(r.status, 24);
    r = a.run({"get_uc_ll", "", "0"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TENCHARSXX"), std::string::npos) << r.out;
    r = a.run({"get_uc_ll", "ELEVENCHARS", "0"}, "", f.env());
    EXPECT_EQ(r.status, 1);
    r = a.run({"del_usrconf", "TENCHARSXX"}, "", f.env());
    EXPECT_EQ(r.err, "ok\n");
    // Deleting falls back the same way, from 143 to 107.
    EXPECT_NE(f.calls().find("143 filtered\n107\n"), std::string::npos) << f.calls();
    f.stop();

    // A write alpha refuses (a name beginning with '_') ends with 4.
    r = a.run({"put_usrconf", "_HIDDEN", "x"});
    EXPECT_EQ(r.status, 4) << r.err << a.logbuch();
    EXPECT_EQ(r.err, "not ok\n");
}

// A phone book of 21 lines.
std::string book(const std::string& id) {
    // Nine lines here, ten empty ones from the loop and two more at the end make 21. The sixth
    // line holds the owner's rights in hexadecimal, and the three zeros follow it.
    std::string s = id + "\nKunden\nalphahost\nroot\n\n3f\n0\n0\n0\n";
    for (int i = 0; i < 10; i++)
        s += "\n";
    return s + "\n\n";
}

TEST_F(ActlAdmin, PhoneBooksGroupsAndReplyAddresses) {
    std::vector<std::string> dead = {"QUORIXRPCPORT=" + std::to_string(sim::free_port_base())};
    // Without its final newline the last, empty line is missing, so a_ctl finds 20 lines instead
    // of 21.
    std::string twenty = book("kunden").substr(0, book("kunden").size() - 1);
    Result r = a.run({"put_tebu"}, twenty, dead);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "illegal syntax !\n");
    // "zz" in the sixth line is not hexadecimal. The message then quotes the line that would have
    // been read next, which shows how far the reading got.
    r = a.run({"put_tebu"}, "kunden\nKunden\nalphahost\nroot\n\nzz\nnext one\n", dead);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "illegal syntax !\nnext line :\nnext one\n");

    r = a.run({"put_tebu"}, book("kunden"));
    ASSERT_EQ(r.status, 0) << r.err << a.logbuch();
    r = a.run({"get_tebu", "kunden", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Kunden"), std::string::npos) << r.out;
    r = a.run({"get_tebu_ll"});
    EXPECT_NE(r.out.find("kunden"), std::string::npos) << r.out;
    r = a.run({"put_tebul"}, "kunden\nmeier\nHerr Meier\n\n0301234\nn\n1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = a.run({"put_tebul"}, "kunden\nschulz\nFrau Schulz\n\n0305678\nn\n1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The last line has to be a number. The status for bad input depends on the command: 35 here,
    // 2 for put_tebu and 3 for put_user.
    r = a.run({"put_tebul"}, "kunden\nx\n\n\n\nn\nzwei\n", dead);
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    r = a.run({"get_tebul", "kunden", "meier", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0301234"), std::string::npos) << r.out;
    r = a.run({"get_tebul_ll", "kunden", "ff", "", "10", ";"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("meier"), std::string::npos);
    EXPECT_NE(r.out.find("schulz"), std::string::npos) << r.out;
    // This argument is read as a hexadecimal number: "ff" is accepted above, "zz" is not.
    r = a.run({"get_tebul_ll", "kunden", "zz", "", "10"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal syntax\n");
    r = a.run({"query_tebu"}, "kunden\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EXPECT_EQ(r.status, 35);
    // This command writes its complaint to stdout, so r.err would not show it.
    EXPECT_EQ(r.out, "illegal syntax!\n");
    // The book is root's on this host (rights 3f for the owner, none for
    // others): root may read it, daemon may not, FAXADM may everything.
    // a_ctl names this host by the address it reaches alpha at.
    struct Perm {
        std::vector<std::string> args;
        // An empty name means the account the test itself runs under.
        const char* os_user;
        std::vector<std::string> env;
        const char* answer;
    } perms[] = {
        {{"kunden", "0"}, "", {}, "allowed\n"},
        {{"kunden", "5"}, "", {}, "allowed\n"},
        {{"kunden", "0"}, "daemon", {}, "denied\n"},
        {{"kunden", "0"}, "", {"SETUSER=FAXADM"}, "allowed\n"},
        {{"nosuch", "0"}, "", {}, "denied\n"},
        {{"nosuch", "5"}, "daemon", {}, "allowed\n"},
    };
    for (const Perm& p : perms) {
        std::vector<std::string> args = {"check_perm"};
        args.insert(args.end(), p.args.begin(), p.args.end());
        // as() takes no environment, so a row's env has an effect only when its os_user is empty.
        r = *p.os_user ? as(p.os_user, args) : a.run(args, "", p.env);
        // A denial is a normal answer: the status is 0 either way, and the difference is in the
        // printed word.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, p.answer) << p.args[0] << " " << p.args[1] << " " << p.os_user
                                   << "\n" << a.logbuch();
    }
    // The log shows how each answer came about: root and daemon were asked again under the name
    // alphahost, while FAXADM was granted at once under the address.
    for (const char* asked : {"(root@127.0.0.1,kunden,READ_ENTRY) : asked as alphahost, ok",
                              "(FAXADM@127.0.0.1,kunden,READ_ENTRY) : ok",
                              "(daemon@127.0.0.1,kunden,READ_ENTRY) : asked as alphahost, not ok"})
        EXPECT_NE(a.logbuch().find(std::string("a_check_perm ") + asked), std::string::npos)
            << asked;
    // 5 is accepted in the table above; 6 is outside the range and gives the usage status.
    EXPECT_EQ(a.run({"check_perm", "kunden", "6"}).status, 35);
    // Another host's name is asked as sent: root there owns nothing here.
    {
        CLIENT* c = qx_clnt_create("127.0.0.1", ALPHA_PROG_BASE, 1);
        ASSERT_NE(c, nullptr);
        // The braces set to zero whatever is not filled in below, so both questions differ in the
        // host name alone.
        o_check_perm_i q{};
        strcpy(q.userh, "otherhost");
        strcpy(q.useru, "root");
        strcpy(q.tbuchid, "kunden");
        bool_t* allowed = a_check_perm_1(&q, c);
        ASSERT_NE(allowed, nullptr);
        EXPECT_FALSE(*allowed);
        strcpy(q.userh, "alphahost");
        allowed = a_check_perm_1(&q, c);
        ASSERT_NE(allowed, nullptr);
        EXPECT_TRUE(*allowed);
        qx_clnt_destroy(c);
    }

    // Groups and their members.
    r = a.run({"put_tgroup"}, "vertrieb\nVertrieb\nalphahost\nroot\n\n3f\n0\n0\n");
    ASSERT_EQ(r.status, 0) << r.err << a.logbuch();
    r = a.run({"put_tgroup"}, "vertrieb\nVertrieb\n", dead);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "illegal input syntax!\n");
    // A member is named by book and entry, so "meier" must already be in "kunden"; the groups are
    // therefore tested before the book is deleted.
    r = a.run({"put_tgroupl"}, "vertrieb\nkunden\nmeier\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = a.run({"get_tgroup", "vertrieb", ";"});
    EXPECT_NE(r.out.find("Vertrieb"), std::string::npos) << r.out << r.err;
    r = a.run({"get_tgr_ll"});
    EXPECT_NE(r.out.find("vertrieb"), std::string::npos) << r.out;
    r = a.run({"get_tgrl_ll", "vertrieb", ";"});
    EXPECT_NE(r.out.find("meier"), std::string::npos) << r.out;
    r = a.run({"get_tgrl_llb", "vertrieb", "", "", "x"});
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(a.run({"del_tgroupl", "vertrieb", "kunden", "meier"}).status, 0);
    r = a.run({"get_tgrl_ll", "vertrieb"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(a.run({"del_tgroup", "vertrieb"}).status, 0);
    // Deleting what is already gone is reported as a failure with status 2, not passed over in
    // silence.
    r = a.run({"del_tgroup", "vertrieb"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "a_del_tgroup returned : not ok\n");
    r = a.run({"get_tgroup", "vertrieb"});
    EXPECT_EQ(r.status, 4);

    // Reply addresses: an empty user line is sent as read, a set one
    // stands for the caller on this alpha.
    const std::string tsi = "+49 30 1234567";
    // The record names bob at elsewhere, yet it is stored for the caller. The read below therefore
    // has to show root and neither of the two names.
    r = a.run({"put_ra"}, "0\n1\n" + tsi + "\nbob\nelsewhere\n\n030 1234567\ny\n");
    EXPECT_EQ(r.status, 0) << r.err << a.logbuch();
    // Any text in the user line will do: "x" is replaced by the caller just as "bob" was, and
    // finds the same entry.
    r = a.run({"get_ra", ";"}, "0\n1\n" + tsi + "\nx\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("root"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bob"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("elsewhere"), std::string::npos) << r.out;
    // Here the user line is empty, so it is not replaced, and the search for that combination must
    // find nothing.
    r = a.run({"get_ra", ";"}, "0\n1\n" + tsi + "\n\nelsewhere\n");
    EXPECT_NE(r.status, 0) << r.out;
    r = a.run({"get_ra_ll", "2", "1", "0", "", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The count comes on stderr. One entry means that the put above stored a single record.
    EXPECT_EQ(r.err, "entries: 1\n");
    r = a.run({"get_ra"}, "1\n1\n4711\n\n\n");
    EXPECT_EQ(r.status, 35);
    EXPECT_EQ(r.err, "illegal input syntax !\n");
    r = a.run({"get_ra_ll", "4"});
    EXPECT_EQ(r.status, 35);
    // rfind with position 0 looks at the start of the text alone, so this checks how the message
    // begins and leaves the rest of the usage open.
    EXPECT_EQ(r.err.rfind("illegal selection: 4\nusage: ", 0), 0u) << r.err;
    r = a.run({"get_ra_ll"});
    EXPECT_EQ(r.err.rfind("missing selection\n", 0), 0u) << r.err;
    EXPECT_EQ(a.run({"del_ra"}, "0\n1\n" + tsi + "\nx\n\n").status, 0);

    // Deleting the book clears its entries first; "-1" the book alone.
    EXPECT_EQ(a.run({"del_tebu", "kunden", "x"}).status, 35);
    Filter f;
    // Without rules the double turns nothing away and serves as a recorder of the calls.
    ASSERT_TRUE(f.start(a, {}));
    r = a.run({"del_tebu", "kunden"}, "", f.env());
    EXPECT_EQ(r.status, 0) << r.err << a.logbuch();
    std::string calls = f.calls();
    // 84 clears the entries and 80 deletes the book. If 84 were missing, find would give npos, the
    // largest value, and the comparison would fail.
    EXPECT_LT(calls.find("84\n"), calls.find("80\n")) << calls;
    f.stop();
    r = a.run({"get_tebu", "kunden"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_get_tebu : entry not found !\n");
    // The book is already gone, so even the short form has nothing to delete and ends with 2.
    r = a.run({"del_tebu", "kunden", "-1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "a_del_tebu : not ok\n");
}

TEST_F(ActlAdmin, PhoneBookStaysWhenAnEntryIsRefused) {
    // The owner may add entries but not delete them: the clearing fails.
    std::string b = book("privat");
    // Takes the bit 0x10 out of the owner's rights: 3f is 11 1111 and 2f is 10 1111 in binary. The
    // newlines in the search tie it to a whole line.
    b.replace(b.find("\n3f\n"), 4, "\n2f\n");
    ASSERT_EQ(a.run({"put_tebu"}, b).status, 0);
    Result e = a.run({"put_tebul"}, "privat\nmeier\nHerr Meier\n\n0301234\nn\n1\n");
    ASSERT_EQ(e.status, 0) << e.err << a.logbuch();
    Filter f;
    ASSERT_TRUE(f.start(a, {}));
    Result r = a.run({"del_tebu", "privat"}, "", f.env());
    EXPECT_EQ(r.status, 2) << r.err << f.calls() << a.logbuch();
    EXPECT_EQ(r.err, "a_del_tebu : not ok\n");
    EXPECT_NE(f.calls().find("84\n"), std::string::npos) << f.calls();
    // Once the clearing has failed, the call that deletes the book must not be sent at all. The
    // message alone would not show this, as it reads the same as for a book that could not be
    // deleted.
    EXPECT_EQ(f.calls().find("80\n"), std::string::npos) << f.calls();
    f.stop();
    // Both are read back without the double, straight from alpha: the refused command has left the
    // book and its entry in place.
    EXPECT_EQ(a.run({"get_tebu", "privat"}).status, 0);
    EXPECT_EQ(a.run({"get_tebul", "privat", "meier"}).status, 0);
}

TEST_F(ActlAdmin, ServerCommands) {
    std::vector<std::string> dead = {"QUORIXRPCPORT=" + std::to_string(sim::free_port_base())};
    // The commands run with "dead" have to give their answer without a server, so a status for a
    // failed connection would show up here as a wrong value.
    Result r = a.run({"init", "1", "5", "0"}, "", dead);
    EXPECT_EQ(r.status, 23);
    EXPECT_EQ(r.err, "illegal version 1!\n");
    // The time text is read in the local zone; with TZ=UTC this one is the start of the epoch and
    // gives 0. On another zone's clock the result would be shifted by its offset.
    r = a.run({"zeitstring", "-Z"}, "01.01.70 00:00:00\n", {"TZ=UTC", dead[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    r = a.run({"zeitstring", "-z"}, "kein datum\n", dead);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "invalid time string given\n");
    r = a.run({"get_config", "NAME", "x"}, "", dead);
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, "illegal rq_type : x\n");
    r = a.run({"get_board", "rot"}, "", dead);
    EXPECT_EQ(r.status, 3);

    r = a.run({"get_compat"});
    EXPECT_EQ(r.status, 0);
    long low = 0, high = 0;
    EXPECT_EQ(sscanf(r.out.c_str(), "%ld %ld\n", &low, &high), 2) << r.out;
    // The range alpha reports must take in everything from 6 to 12; it may be wider at either end.
    EXPECT_LE(low, 6);
    EXPECT_GE(high, 12);
    r = a.run({"get_jetzt"});
    // Starting the process takes time, so the two clocks may differ by up to five seconds.
    EXPECT_NEAR(atol(r.out.c_str()), time(nullptr), 5) << r.out;
    r = a.run({"zeitstring", "86400"}, "", {"TZ=UTC"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A time such as "02.01.70 00:00:00" has 17 characters, and the newline makes 18. The length
    // is checked here, not the date itself.
    EXPECT_EQ(r.out.size(), 18u) << r.out;
    r = a.run({"str2zeit", "02.01.70 00:00:00"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(a.run({"get_tzenv"}).out.rfind("timezone : ", 0), 0u);
    EXPECT_EQ(a.run({"init", "0", "5", "0"}).err, "ok\n");
    EXPECT_EQ(a.run({"reload_srvconf"}).status, 0);
    EXPECT_EQ(a.run({"write_log", "y"}).status, 0);
    r = a.run({"get_faxl", "noline"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_get_faxl : entry not found!\n");
    r = a.run({"get_pr", "noprinter"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "a_get_printer_1 : entry not found!\n");

    // A board put and read back.
    r = a.run({"put_board", "1", "root", "Wartung heute abend"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = a.run({"get_board", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("root       "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Wartung heute abend\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("last change : "), std::string::npos) << r.out;
    r = a.run({"get_boardl", "1", "deutsch"});
    EXPECT_NE(r.out.find("Wartung heute abend"), std::string::npos) << r.out << r.err;

    // The log: positions without a period; a long line is cut to 78.
    r = a.run({"get_kzg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", next = "), std::string::npos) << r.out;
    // Started before the long line is written, because it is to show lines that are added while it
    // runs.
    sim::Proc watch = sim::start({a.cmdline(), "get_kzg", "1"}, a.inst.env, a.work, "kzg");
    // Gives the watching process time to find its starting position in the log before the next
    // line arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string long_line(100, 'L');
    r = a.run({"a_log", long_line});
    EXPECT_EQ(r.status, 0) << r.err;
    // The watch looks again at intervals, so the line may appear with a delay. 78 characters in a
    // row must arrive; the check for 79 further down shows that the cut is made there.
    EXPECT_TRUE(sim::wait_for(
        [&] {
            return sim::read_file(watch.out_path).find(std::string(78, 'L')) != std::string::npos;
        },
        2.5))
        << sim::read_file(watch.out_path);
    watch.stop();
    // Read again after the watch has been stopped, when the file no longer grows, so the two
    // searches for what must be absent see the whole output.
    std::string shown = sim::read_file(watch.out_path);
    EXPECT_EQ(shown.find(std::string(79, 'L')), std::string::npos);
    EXPECT_EQ(shown.find("first = "), std::string::npos);

    // Stopped through the command name lambda runs.
    r = a.run({}, "", {}, a.cmdline("a_exit"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a_exit_1 called\n");
    // The printed line says that the call was made; this waits up to ten seconds for alpha to end
    // as a result. It has to be the last step, since no command after it would get an answer.
    EXPECT_NE(a.alpha.wait_exit(10), -1);
}

} // namespace
